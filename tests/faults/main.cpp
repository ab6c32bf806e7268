/*
 * Runs the registered GoogleTest cases inside one Qt application, offscreen by default.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // Window tests never need a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt reads QT_QPA_PLATFORM here, so it must be set before.
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Таблица"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
