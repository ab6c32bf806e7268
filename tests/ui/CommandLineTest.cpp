/*
 * Follows a table's name from the command line to the open window. The first tests give plain
 * values to ParseCommandLine, HelpText, VersionText and AbsolutePath and compare what comes back.
 * The last one builds the main window on a scratch settings folder with a path given, and checks
 * the grid, the error box and the stored settings together. Its cases share that folder, so each
 * one resets it before it starts.
 */
#include <QMessageBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScratchFiles.h"
#include "SettingsHive.h"
#include "TableFileFixture.h"
#include "UiTestSupport.h"
#include "settings/Registry.h"
#include "ui/window/CommandLine.h"
#include "ui/window/Unit1.h"

using namespace tablitsa;
using tablitsa::test::ModalHandler;
using tablitsa::test::ReadFile;
using tablitsa::test::RecordAndOk;
using tablitsa::test::SeenMessageBox;
using tablitsa::test::WriteFile;

namespace {

// Each row gives the arguments without the program's name. They are judged from left to right, and
// the first one that settles the matter decides: "--help" after a good path prints the help, but
// after "-x" it comes too late.
TEST(CommandLineParse, TakesOnePathAndRefusesTheRest) {
    using Action = CommandLine::Action;
    // The table is compared only where the window is to open; the message is compared in every row
    // and is empty unless the line is refused.
    const struct Case {
        std::vector<std::string> arguments;
        Action action;
        std::optional<std::string> table;
        std::string message;
    } cases[] = {
        {{}, Action::OpenWindow, std::nullopt, ""},
        {{"people.txt"}, Action::OpenWindow, "people.txt", ""},
        {{"/tmp/a b.txt"}, Action::OpenWindow, "/tmp/a b.txt", ""},
        {{"-"}, Action::OpenWindow, "-", ""},
        {{"--"}, Action::OpenWindow, std::nullopt, ""},
        {{"--", "-file"}, Action::OpenWindow, "-file", ""},
        {{"--", "--help"}, Action::OpenWindow, "--help", ""},
        {{"--", "--"}, Action::OpenWindow, "--", ""},
        {{"people.txt", "--"}, Action::OpenWindow, "people.txt", ""},
        {{"a.txt", "b.txt"}, Action::Refuse, std::nullopt, "tablitsa: лишний аргумент \"b.txt\""},
        {{"--", "a.txt", "-b"}, Action::Refuse, std::nullopt, "tablitsa: лишний аргумент \"-b\""},
        {{"-x"}, Action::Refuse, std::nullopt, "tablitsa: неизвестный параметр \"-x\""},
        {{"--frob"}, Action::Refuse, std::nullopt, "tablitsa: неизвестный параметр \"--frob\""},
        // Qt's own options are no longer passed over in silence.
        {{"-geometry", "600x400"},
         Action::Refuse,
         std::nullopt,
         "tablitsa: неизвестный параметр \"-geometry\""},
        // The first argument that does not fit is the one named.
        {{"a.txt", "-x", "b.txt"},
         Action::Refuse,
         std::nullopt,
         "tablitsa: неизвестный параметр \"-x\""},
        {{"a.txt", "b.txt", "-x"},
         Action::Refuse,
         std::nullopt,
         "tablitsa: лишний аргумент \"b.txt\""},
        // --help and --version answer as soon as they are met, whatever
        // follows; what comes before them must fit.
        {{"--help"}, Action::PrintHelp, std::nullopt, ""},
        {{"--version"}, Action::PrintVersion, std::nullopt, ""},
        {{"a.txt", "--help", "b.txt", "-x"}, Action::PrintHelp, std::nullopt, ""},
        {{"--version", "--help"}, Action::PrintVersion, std::nullopt, ""},
        {{"--help", "--version"}, Action::PrintHelp, std::nullopt, ""},
        {{"-x", "--help"}, Action::Refuse, std::nullopt, "tablitsa: неизвестный параметр \"-x\""},
        {{"a.txt", "b.txt", "--version"},
         Action::Refuse,
         std::nullopt,
         "tablitsa: лишний аргумент \"b.txt\""},
        {{"--", "--version"}, Action::OpenWindow, "--version", ""},
        // Only the whole option: no abbreviation, no short form.
        {{"--hel"}, Action::Refuse, std::nullopt, "tablitsa: неизвестный параметр \"--hel\""},
        {{"-h"}, Action::Refuse, std::nullopt, "tablitsa: неизвестный параметр \"-h\""},
        {{"--help=all"},
         Action::Refuse,
         std::nullopt,
         "tablitsa: неизвестный параметр \"--help=all\""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) {
            // The brackets show where each argument begins and ends, so that one path with a space
            // does not look like two arguments.
            shown += "[" + argument + "]";
        }
        SCOPED_TRACE(shown);
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.action, c.action);
        if (c.action == Action::OpenWindow) {
            EXPECT_EQ(line.table, c.table);
        }
        EXPECT_EQ(line.message, c.message);
    }
}

TEST(CommandLineParse, HelpNamesTheKeysTheFilesAndTheEnvironmentInItsSections) {
    // The folder passed in must turn up in the text, as the first name looked for under the files
    // section.
    const std::string help = HelpText("/srv/hive-x");
    EXPECT_TRUE(help.starts_with("Использование: tablitsa [--] [ПУТЬ]\n")) << help;
    EXPECT_TRUE(help.ends_with("\n"));
    // The sections in their order, each followed by what it must name.
    const struct Section {
        // The spaces and line ends around the names are part of the check. "  HOME " is not
        // satisfied by the XDG_CONFIG_HOME entry, nor the state folder's line by the longer one
        // that ends in copies/.
        const char* title;
        std::vector<const char*> names;
    } sections[] = {
        {"Параметры:\n", {"--help", "--version", "--"}},
        {"Клавиши:\n", {"  Ctrl+O ", "  Ctrl+Z ", "  Ctrl+Y, Ctrl+Shift+Z ", "  Shift+F3 "}},
        {"Файлы:\n",
         {"  /srv/hive-x\n", "  ${XDG_CONFIG_HOME:-$HOME/.config}/tablitsa/\n",
          "  ${XDG_STATE_HOME:-$HOME/.local/state}/tablitsa/\n",
          "  ${XDG_STATE_HOME:-$HOME/.local/state}/tablitsa/copies/\n"}},
        {"Окружение:\n",
         {"  TABLITSA_HIVE ", "  XDG_CONFIG_HOME ", "  XDG_STATE_HOME ", "  HOME "}},
    };
    // Each title is searched for only after the previous one, so sections in the wrong order fail.
    std::size_t at = 0;
    for (const Section& section : sections) {
        SCOPED_TRACE(section.title);
        const std::size_t title = help.find(section.title, at);
        ASSERT_NE(title, std::string::npos) << help;
        // A section runs to the next blank line. If none follows, npos as the length takes the
        // rest of the text.
        const std::size_t end = help.find("\n\n", title);
        const std::string body = help.substr(title, end == std::string::npos ? end : end - title);
        for (const char* name : section.names) {
            EXPECT_NE(body.find(name), std::string::npos) << name << " in:\n" << body;
        }
        at = title + 1;
    }
    EXPECT_EQ(VersionText("1.2.3"), "tablitsa 1.2.3\n");
}

// A relative path is joined to the folder, and "." parts and doubled slashes are dropped:
// "data//./people.txt" in "/home/ann/" becomes "/home/ann/data/people.txt". An empty path stays
// empty and does not turn into the folder.
TEST(CommandLineParse, PathsBecomeFullAsTheFileDialogGivesThem) {
    const struct Case {
        const char* path;
        const char* folder;
        const char* full;
    } cases[] = {
        {"people.txt", "/home/ann", "/home/ann/people.txt"},
        {"./people.txt", "/home/ann", "/home/ann/people.txt"},
        {"data//./people.txt", "/home/ann/", "/home/ann/data/people.txt"},
        {"people.txt", "/", "/people.txt"},
        {"-", "/home/ann", "/home/ann/-"},
        // ".." is left to the file system, which follows links.
        {"../people.txt", "/home/ann/link", "/home/ann/link/../people.txt"},
        {"/srv//tables/./people.txt", "/home/ann", "/srv/tables/people.txt"},
        // A folder stays one: never the file of that name.
        {"people.txt/", "/home/ann", "/home/ann/people.txt/"},
        {".", "/home/ann", "/home/ann/"},
        {"/", "/home/ann", "/"},
        {"", "/home/ann", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AbsolutePath(c.path, c.folder), c.full) << c.path << " in " << c.folder;
    }
}

// The window started with a table named on the command line.
class NamedTable : public test::WindowHiveTest {
protected:
    std::string File(const char* name) const { return files.filePath(name).toStdString(); }
    // The settings key's parts are folders on disk, with the values in one file in the innermost.
    // Reading that file directly shows whether a start changed anything, without going through
    // Registry.
    std::filesystem::path ValuesFile() const {
        return HivePath() / "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "Mervex" / "values.reg";
    }
};

// The order of the cases matters: the last one remembers a table and then fails to load another,
// and the start after the loop relies on the settings it leaves.
TEST_F(NamedTable, OpensInsteadOfTheRememberedTableAndIsRememberedOnlyOnceLoaded) {
    const std::string remembered = File("remembered.txt"), named = File("named.txt"),
                      notTable = File("notes.txt"), missing = File("gone.txt");
    WriteFile(remembered, "--Key (Value)--\r\nold (1)\r\n");
    WriteFile(named, "--Name (Age, City)--\r\nAnn (30, Oslo)\r\nBob (4, Rome)\r\n");
    // The first line lacks the "--Name (...)--" form of the other two files, which is what the
    // error box must mention.
    WriteFile(notTable, "shopping list\r\nmilk\r\n");
    const struct Case {
        const char* what;
        bool rememberFirst;
        std::string path;
        bool loads;
        QString mentions;  // in the error box when the load fails
    } cases[] = {
        {"a table, with no settings yet", false, named, true, {}},
        {"a missing file, with no settings yet", false, missing, false,
         QString::fromStdString(missing)},
        {"a table, over a remembered one", true, named, true, {}},
        {"a missing file", true, missing, false, QString::fromStdString(missing)},
        {"a file that is no table", true, notTable, false, QStringLiteral("первая строка")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigning a new form over the old one would build the new window first and destroy the
        // old one after it. The reset keeps the previous case's window from living on into this
        // one.
        form.reset();
        // Removes the folder and not only the file, so that a case without settings starts with
        // neither. A folder that is not there is no error.
        std::filesystem::remove_all(ValuesFile().parent_path());
        if (c.rememberFirst) {
            // A fatal failure inside a helper returns only from the helper; the wrapper makes it
            // end this test too.
            ASSERT_NO_FATAL_FAILURE(test::RememberTable(HivePath(), remembered, 7, 5));
        }
        // Taken before the window starts, for comparison after a failed load.
        const std::string valuesBefore = ReadFile(ValuesFile());

        SeenMessageBox seen;
        // Must exist before the window is built: the load runs during construction, and its error
        // box waits there for an answer.
        ModalHandler handler(RecordAndOk(seen), 5000, test::IsMessageBox);
        form = std::make_unique<TForm1>(HivePath(), c.path);
        EXPECT_EQ(handler.Seen(), !c.loads);
        // 7 and 5 are the sizes stored by RememberTable above; 10 and 8 are what the window uses
        // when nothing is stored.
        const int expectRows = c.rememberFirst ? 7 : 10;
        const int expectColumns = c.rememberFirst ? 5 : 8;
        EXPECT_EQ(form->countRows, expectRows);
        EXPECT_EQ(form->countColumns, expectColumns);
        if (c.loads) {
            // Row 0 is the heading, so Bob, the second record, is in row 2.
            EXPECT_EQ(Table().Cell(0, 2), "Bob");
            // One sort item for each column of the heading: Name, Age and City.
            EXPECT_EQ(form->SortItems.size(), 3u);
            EXPECT_TRUE(form->Document().IsFile(c.path));
            EXPECT_EQ(form->TablePath, c.path);
            // Reads the settings back through a Registry of its own, so the check does not rest on
            // the form's fields.
            Registry settings(HivePath());
            ASSERT_TRUE(settings.OpenKey("SOFTWARE\\Mervex", false));
            EXPECT_EQ(settings.ReadString("BaseFilePath"), c.path);
            EXPECT_EQ(settings.ReadInteger("countRows"), expectRows);
            EXPECT_EQ(settings.ReadInteger("countColumns"), expectColumns);
        } else {
            EXPECT_EQ(seen.title, QStringLiteral("Таблица"));
            EXPECT_EQ(seen.icon, QMessageBox::Critical);
            EXPECT_TRUE(seen.text.contains(c.mentions)) << seen.text.toStdString();
            // With no settings countColumns is 8, yet the grid has 5 columns: a failed load does
            // not apply that size to the grid.
            EXPECT_EQ(Table().ColCount(), 5) << "the start-up grid";
            EXPECT_TRUE(form->SortItems.empty());
            EXPECT_FALSE(form->Document().File().has_value());
            // The remembered path stays in place, and the name that failed does not replace it.
            EXPECT_EQ(form->TablePath, c.rememberFirst ? remembered : "");
            EXPECT_EQ(ReadFile(ValuesFile()), valuesBefore) << "the settings stay as they were";
            // Where there were no settings before, a failed start must not even create their
            // folder.
            EXPECT_EQ(std::filesystem::exists(ValuesFile().parent_path()), c.rememberFirst);
        }
    }
    // The next start without a name loads the remembered table, which the
    // failed names left alone.
    form.reset();
    SeenMessageBox seen;
    ModalHandler handler(RecordAndOk(seen), 5000, test::IsMessageBox);
    // Built without a path, so the table can only come from the settings. "old" is the first
    // record of remembered.txt.
    MakeForm();
    EXPECT_FALSE(handler.Seen()) << seen.text.toStdString();
    EXPECT_EQ(Table().Cell(0, 1), "old");
}

}  // namespace
