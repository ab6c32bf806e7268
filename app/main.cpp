#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <csignal>
#include <cstdlib>

#include "Unit1.h"

namespace {
// The window icon's pictures, as the icon theme gets them too.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
}  // namespace

int main(int argc, char** argv) {
    // Past a file-size limit a save must fail with its error box, not end the
    // program and lose the table on screen.
    std::signal(SIGXFSZ, SIG_IGN);
    // The program reads no command line, and Qt would take options of its own
    // from it (-geometry, -reverse, -style...): Qt gets the program's name
    // alone.
    char programName[] = "tablitsa";
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 ? argv[0] : programName, nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("tablitsa"));
    QApplication::setApplicationDisplayName(QStringLiteral("Таблица"));
    // Wayland shells match the window to its desktop entry by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral("tablitsa"));
    QIcon icon;
    for (const int size : kIconSizes) {
        icon.addFile(QStringLiteral(":/icons/tablitsa-%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
    // The interface is Russian whatever the user's locale, Qt's own file
    // dialogs and buttons included: numbers, dates and file types too.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_ru"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }

    // TABLITSA_HIVE lets a test run the installed program on a hive of its
    // own; a set-user-ID copy ignores it.
    const char* hive = ::secure_getenv("TABLITSA_HIVE");
    tablitsa::TForm1 Form1(hive != nullptr && *hive != '\0' ? hive : TABLITSA_SETTINGS_HIVE);
    Form1.show();
    // Without a window manager a shown window is not active until asked.
    Form1.activateWindow();
    return application.exec();
}
