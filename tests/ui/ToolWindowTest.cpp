// The window stays a tool window of its own size whatever state the window
// system or a title bar asks for. Also run under a Wayland compositor by the
// end-to-end tests, where a maximised window that draws at another size ends
// the connection.

#include <QWindow>

#include "CommandBoundary.h"
#include "FormFixture.h"

using namespace tablitsa;
using tablitsa::test::FormTest;

namespace {

class ToolWindow : public FormTest {
protected:
    void Settle() {
        for (int i = 0; i < 10; ++i) {
            QTest::qWait(20);
        }
    }
};

TEST_F(ToolWindow, OffersTheCloseButtonOnly) {
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowFullscreenButtonHint);
}

// Maximise and full screen, asked of the window as a title bar's button or
// the window system asks, leave it in the normal state at its own size; the
// commands' sizes still apply afterwards.
TEST_F(ToolWindow, MaximiseAndFullScreenRequestsLeaveItsOwnSize) {
    const QSize own = form->size();
    for (Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        SCOPED_TRACE(state == Qt::WindowMaximized ? "maximised" : "full screen");
        form->windowHandle()->setWindowStates(state);
        Settle();
        EXPECT_EQ(form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen),
                  Qt::WindowStates());
        EXPECT_EQ(form->size(), own);
        form->showMaximized();
        Settle();
        EXPECT_EQ(form->size(), own);
    }
    RunCommand(form.get(), [this] { form->N5Click(); });
    Settle();
    EXPECT_EQ(form->size(), own + QSize(0, 50));
    EXPECT_EQ(form->Button2->y(), form->height() - 47)
        << "the About panel keeps to the bottom edge";
}

}  // namespace
