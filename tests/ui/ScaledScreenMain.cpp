#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// The offscreen screen of 800 x 800 pixels at scale factor 2: 400 x 400
// logical pixels, less than the window and Qt's file dialogs take at scale 1.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_SCALE_FACTOR", "2", 1);
    QApplication application(argc, argv);
    // The windows' recovery journals: never in the user's own state folder.
    QTemporaryDir state;
    if (!state.isValid()) {
        return 1;
    }
    setenv("XDG_STATE_HOME", state.path().toLocal8Bit().constData(), 1);
    QApplication::setApplicationDisplayName(QStringLiteral("Таблица"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
