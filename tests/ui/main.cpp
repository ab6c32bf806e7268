#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // Widget tests never need a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    // Every window keeps its recovery journal under the state folder: never
    // the user's own. Tests of the journal set one of their own.
    QTemporaryDir state;
    if (!state.isValid()) {
        return 1;
    }
    setenv("XDG_STATE_HOME", state.path().toLocal8Bit().constData(), 1);
    QApplication::setApplicationDisplayName(QStringLiteral("Таблица"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
