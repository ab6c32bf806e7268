#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ui/window/CommandLine.h"
#include "ui/window/Unit1.h"

namespace {
// The window icon's pictures, as the icon theme gets them too.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
// The table named on the command line as a full path, as the file dialog
// gives it; with no current folder to go by, as given.
std::optional<std::string> TableToOpen(const tablitsa::CommandLine& line) {
    if (!line.table) {
        return std::nullopt;
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (error) {
        return line.table;
    }
    return tablitsa::AbsolutePath(*line.table, folder.native());
}

// Writes `text` on standard output: exit code 0, or 1 when it could not be
// written whole (a full disk, /dev/full), said on standard error.
int PrintAnswer(const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) != 0 || !written) {
        std::perror("tablitsa: standard output");
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else: a refused line, --help and --version need no
    // display, window or settings.
    const tablitsa::CommandLine line = tablitsa::ParseCommandLine(
        std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    switch (line.action) {
        case tablitsa::CommandLine::Action::Refuse:
            std::fprintf(stderr, "%s\n", line.message.c_str());
            return tablitsa::kUsageErrorExit;
        case tablitsa::CommandLine::Action::PrintHelp:
            return PrintAnswer(tablitsa::HelpText(TABLITSA_SETTINGS_HIVE));
        case tablitsa::CommandLine::Action::PrintVersion:
            return PrintAnswer(tablitsa::VersionText(TABLITSA_VERSION));
        case tablitsa::CommandLine::Action::OpenWindow:
            break;
    }
    // Past a file-size limit a save must fail with its error box, not end the
    // program and lose the table on screen.
    std::signal(SIGXFSZ, SIG_IGN);
    // Qt would take options of its own from the command line (-geometry,
    // -reverse, -style...): Qt gets the program's name alone.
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
    tablitsa::TForm1 Form1(hive != nullptr && *hive != '\0' ? hive : TABLITSA_SETTINGS_HIVE,
                           TableToOpen(line));
    Form1.show();
    // Without a window manager a shown window is not active until asked.
    Form1.activateWindow();
    return application.exec();
}
