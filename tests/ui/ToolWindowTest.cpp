// The window stays a tool window of its own size whatever state the window
// system or a title bar asks for. Also run under a Wayland compositor by the
// end-to-end tests, where a maximised window that draws at another size ends
// the connection.

#include <QWindow>

#include "FormFixture.h"
#include "ui/work/CommandBoundary.h"

using namespace tablitsa;
using tablitsa::test::FormTest;

namespace {

class ToolWindow : public FormTest {
protected:
    // Time for a compositor to send the state asked for, before the test
    // looks whether the window went back.
    static constexpr int kRoundTrip = 300;

    // Waits until the window is back in the normal state at `size`: under a
    // compositor that takes a round trip or two.
    bool BackTo(QSize size) {
        QTest::qWait(kRoundTrip);
        return QTest::qWaitFor(
            [&] {
                return form->size() == size &&
                       !(form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
            },
            5000);
    }
};

TEST_F(ToolWindow, OffersTheCloseButtonOnly) {
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowFullscreenButtonHint);
}

// Maximise and full screen, asked of the platform window as a title bar's
// button or the window system asks, leave it in the normal state at its own
// size; the commands' sizes still apply afterwards.
class ToolWindowState : public ToolWindow, public ::testing::WithParamInterface<Qt::WindowState> {};

TEST_P(ToolWindowState, ARequestLeavesItsOwnSize) {
    const QSize own = form->size();
    form->windowHandle()->setWindowStates(GetParam());
    EXPECT_TRUE(BackTo(own)) << form->width() << "x" << form->height();
    form->update();  // a repaint at the window's own size after the request
    QTest::qWait(100);
    RunCommand(form.get(), [this] { form->N5Click(); });
    EXPECT_TRUE(BackTo(own + QSize(0, 50)));
    EXPECT_EQ(form->Button2->y(), form->height() - 47)
        << "the About panel keeps to the bottom edge";
}

INSTANTIATE_TEST_SUITE_P(States, ToolWindowState,
                         ::testing::Values(Qt::WindowMaximized, Qt::WindowFullScreen),
                         [](const ::testing::TestParamInfo<Qt::WindowState>& info) {
                             return info.param == Qt::WindowMaximized ? "Maximised" : "FullScreen";
                         });

}  // namespace
