#include <QApplication>
#include <QIcon>

#include "Unit1.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tablitsa"));
    QApplication::setApplicationDisplayName(QStringLiteral("Таблица"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tablitsa.png")));

    tablitsa::TForm1 Form1(TABLITSA_SETTINGS_HIVE);
    Form1.show();
    // Without a window manager a shown window is not active until asked.
    Form1.activateWindow();
    return application.exec();
}
