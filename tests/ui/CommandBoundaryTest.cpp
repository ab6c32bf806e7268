/*
 * Runs small commands through RunCommand and checks what the user would see: an exception with a
 * message ends in a modal error box, while SilentAbort ends the command without one. Where a box
 * is expected, the ModalHandler is made before the command starts, so that it is in place to
 * answer when the box opens.
 */
#include "ui/work/CommandBoundary.h"

#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

#include "UiTestSupport.h"

using namespace tablitsa;
using tablitsa::test::ModalHandler;
using tablitsa::test::RecordAndOk;
using tablitsa::test::SeenMessageBox;

TEST(CommandBoundary, AFailureShowsTheErrorBoxAndKeepsWhatWasDone) {
    QWidget window;
    window.show();
    SeenMessageBox seen;
    ModalHandler handler(RecordAndOk(seen));
    int stepsDone = 0;
    bool returned = false;
    RunCommand(&window, [&] {
        ++stepsDone;
        throw std::runtime_error("Не удалось открыть файл «a.txt»");
        ++stepsDone;
    });
    // Reached only if the exception stopped inside RunCommand.
    returned = true;
    ASSERT_TRUE(handler.Seen());
    EXPECT_TRUE(returned);
    EXPECT_EQ(stepsDone, 1);
    EXPECT_EQ(seen.title, QStringLiteral("Таблица"));
    EXPECT_EQ(seen.text, QStringLiteral("Не удалось открыть файл «a.txt»"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons.size(), 1);
    EXPECT_TRUE(seen.okButton);
}

TEST(CommandBoundary, SilentAbortShowsNothing) {
    QWidget window;
    window.show();
    SeenMessageBox seen;
    ModalHandler handler(RecordAndOk(seen), 200);
    int stepsDone = 0;
    RunCommand(&window, [&] {
        ++stepsDone;
        throw SilentAbort();
    });
    // Give a box, had there been one, time to appear.
    QElapsedTimer waited;
    waited.start();
    // Events are processed in slices until 300 ms have passed, since a box opened from a queued
    // event would otherwise go unnoticed.
    while (waited.elapsed() < 300) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_FALSE(handler.Seen());
    EXPECT_EQ(stepsDone, 1);
}

TEST(CommandBoundary, TheProgramGoesOnAfterAFailure) {
    QWidget window;
    window.show();
    SeenMessageBox first, second;
    {
        ModalHandler handler(RecordAndOk(first));
        RunCommand(&window, [] { throw std::runtime_error("первая"); });
    }
    int ran = 0;
    // No handler is alive here, as a command that succeeds has no box to answer.
    RunCommand(&window, [&] { ++ran; });
    {
        ModalHandler handler(RecordAndOk(second));
        // out_of_range is not a runtime_error, so reporting must cover more than that one branch
        // of exceptions.
        RunCommand(&window, [] { throw std::out_of_range("вторая"); });
    }
    EXPECT_EQ(first.text, QStringLiteral("первая"));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(second.text, QStringLiteral("вторая"));
}
