// Before Save writes: a warning when the table would not load back as shown,
// and a question when another program has changed the file since.

#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "FileReference.h"
#include "TableFileFixture.h"
#include "TableReference.h"
#include "document/TableDocument.h"
#include "fileio/FileIdentity.h"
#include "table/format/TableFileWriter.h"
#include "table/store/StringGrid.h"
#include "ui/dialogs/SaveQuestions.h"

using namespace tablitsa;
using tablitsa::test::ReadFile;
using tablitsa::test::TableFileTest;
using tablitsa::test::WriteFile;

namespace {

const std::string kTable = "--Name (City)--\r\nAnn (Oslo)\r\nBob (Rome)\r\n";

using test::AnswerBox;
using test::AnswerFileDialog;
using test::SeenMessageBox;

constexpr Qt::Key kEscape = Qt::Key_Escape;
constexpr Qt::Key kReturn = Qt::Key_Return;

using SaveChecks = TableFileTest;

// A cell that would split on the next load: the box names it and why, with
// «Сохранить» on Return and «Отмена» on Escape; Escape writes nothing, for
// Save and for Save as.
TEST_F(SaveChecks, AWarningComesBeforeATableThatWouldNotLoadBackIsWritten) {
    const std::string copy = files.filePath("copy.txt").toStdString();
    const std::string saved = "--Name (City)--\r\nAnn (New York)\r\nBob (Rome)\r\n";
    const struct Case {
        const char* what;
        Qt::Key key;
        bool saveAs;
    } cases[] = {
        {"Save, Escape", kEscape, false},
        {"Save, Return", kReturn, false},
        {"Save as, Escape", kEscape, true},
        {"Save as, Return", kReturn, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(copy);
        StartWith(kTable);
        Table().SetCell(1, 1, "New York");  // a program's write is not checked at input

        SeenMessageBox seen;
        auto warning = AnswerBox(QMessageBox::Warning, test::PressKey(c.key), seen);
        std::unique_ptr<test::ModalHandler> dialog;
        if (c.saveAs) {
            dialog = AnswerFileDialog(copy);
            form->N4->trigger();
        } else {
            form->N12->trigger();
        }

        EXPECT_TRUE(seen.seen);
        EXPECT_EQ(seen.title, QStringLiteral("Таблица"));
        EXPECT_TRUE(seen.text.contains(QStringLiteral(
            "Строка 1, столбец «City»: пробел, запятая или скобка при загрузке разделит значение "
            "или пропадёт")))
            << seen.text.toStdString();
        EXPECT_EQ(seen.buttons, QStringList({"Отмена", "Сохранить"}));
        EXPECT_EQ(seen.defaultButton, QStringLiteral("Сохранить"));
        EXPECT_EQ(seen.escapeButton, QStringLiteral("Отмена"));
        const bool written = c.key == kReturn;
        const std::string target = c.saveAs ? copy : table;
        EXPECT_EQ(std::filesystem::exists(target) ? ReadFile(target) : "",
                  written ? saved : (c.saveAs ? "" : kTable));
        EXPECT_EQ(form->Document().HasUnsavedChanges(), !written);
    }
}

// The title row is named as such, the first few cells alone, and the table's
// own faults without a cell.
TEST_F(SaveChecks, TheWarningNamesTheTitleRowTheFirstCellsAndTheTablesOwnFaults) {
    StartWith("--Name (City)--\r\na (1)\r\nb (2)\r\nc (3)\r\nd (4)\r\ne (5)\r\nf (6)\r\n");
    Table().SetCell(1, 0, "Ci-ty");
    for (int row = 1; row <= 6; ++row) {
        Table().SetCell(1, row, "x y");
    }
    SeenMessageBox seen;
    auto warning = AnswerBox(QMessageBox::Warning, test::PressKey(kEscape), seen);
    form->N12->trigger();
    ASSERT_TRUE(seen.seen);
    EXPECT_TRUE(seen.text.contains(QStringLiteral(
        "Заголовок, столбец 2: при загрузке название последнего столбца обрежется на дефисе")))
        << seen.text.toStdString();
    EXPECT_TRUE(seen.text.contains(QStringLiteral("Строка 4, столбец «Ci-ty»")));
    EXPECT_FALSE(seen.text.contains(QStringLiteral("Строка 5,"))) << "five cells are named";
    EXPECT_TRUE(seen.text.contains(QStringLiteral("и другие ячейки")));

    StartWith("--Name (City)--\r\na (1)\r\n");
    Table().SetColCount(1);
    SeenMessageBox single;
    auto again = AnswerBox(QMessageBox::Warning, test::PressKey(kEscape), single);
    form->N12->trigger();
    ASSERT_TRUE(single.seen);
    EXPECT_TRUE(single.text.contains(
        QStringLiteral("• В таблице один столбец: при загрузке к нему добавится второй, пустой")))
        << single.text.toStdString();
}

// «Отмена» in the warning is a Save that wrote nothing: closing the window
// with unsaved changes, answered «Сохранить», does not go on.
TEST_F(SaveChecks, ACancelledWarningKeepsTheWindowOpen) {
    QApplication::setQuitOnLastWindowClosed(false);
    StartWith(kTable);
    Table().SetCell(1, 1, "New York");
    SeenMessageBox question, warning;
    auto asked = AnswerBox(QMessageBox::Question, test::PressKey(kReturn), question);
    auto warned = AnswerBox(QMessageBox::Warning, test::PressKey(kEscape), warning);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(question.seen);
    EXPECT_TRUE(warning.seen);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(ReadFile(table), kTable);
}

// Another program's write between load and Save: Save asks before writing
// over it. «Записать» writes; «Отмена» (Escape, and Return, its default)
// keeps the other program's text and the unsaved changes.
TEST_F(SaveChecks, AFileChangedByAnotherProgramIsNotOverwrittenUnasked) {
    const std::string theirs = "--Name (City)--\r\nAnn (Oslo)\r\nEve (Kyiv)\r\n";
    const std::string ours = "--Name (City)--\r\nAnn (Nice)\r\nBob (Rome)\r\n";
    const struct Change {
        const char* what;
        std::function<void(const std::string&)> make;
    } changes[] = {
        {"another copy's save", [&](const std::string& path) { WriteTableFile(path, theirs); }},
        {"an editor writing in place", [&](const std::string& path) { WriteFile(path, theirs); }},
    };
    const struct Answer {
        const char* what;
        test::BoxAnswer give;
        bool written;
    } answers[] = {
        {"Записать", test::ClickButton(QStringLiteral("Записать")), true},
        {"Escape", test::PressKey(kEscape), false},
        {"Return", test::PressKey(kReturn), false},
    };
    for (const Change& change : changes) {
        for (const Answer& answer : answers) {
            SCOPED_TRACE(std::string(change.what) + ", answer " + answer.what);
            StartWith(kTable);
            Table().SetCell(1, 1, "Nice");
            change.make(table);

            SeenMessageBox seen;
            auto question = AnswerBox(QMessageBox::Warning, answer.give, seen);
            form->N12->trigger();

            EXPECT_TRUE(seen.seen);
            EXPECT_EQ(seen.title, QStringLiteral("Таблица"));
            EXPECT_EQ(seen.text, QStringLiteral("Файл \"%1\" изменён другой программой после "
                                                "загрузки. Записать поверх?")
                                     .arg(QString::fromStdString(table)));
            EXPECT_EQ(seen.buttons, QStringList({"Записать", "Отмена", "Сохранить как…"}));
            EXPECT_EQ(seen.escapeButton, QStringLiteral("Отмена"));
            EXPECT_EQ(ReadFile(table), answer.written ? ours : theirs);
            EXPECT_EQ(form->Document().HasUnsavedChanges(), !answer.written);
        }
    }
}

// What is not another program's change is not asked about: the program's own
// saves, and a file that is gone (nothing of anyone's is overwritten).
TEST_F(SaveChecks, OwnSavesAndAVanishedFileAreWrittenWithoutAsking) {
    StartWith(kTable);
    SeenMessageBox seen;
    auto box = AnswerBox(QMessageBox::Warning, test::PressKey(kEscape), seen);
    Table().SetCell(1, 1, "Nice");
    form->N12->trigger();
    Table().SetCell(1, 1, "Pisa");
    form->N12->trigger();
    EXPECT_EQ(ReadFile(table), "--Name (City)--\r\nAnn (Pisa)\r\nBob (Rome)\r\n");
    std::filesystem::remove(table);
    Table().SetCell(1, 1, "Roma");
    form->N12->trigger();
    EXPECT_EQ(ReadFile(table), "--Name (City)--\r\nAnn (Roma)\r\nBob (Rome)\r\n");
    EXPECT_FALSE(seen.seen) << seen.text.toStdString();
}

// A write to the grid's file under another name (a symbolic link) is the
// program's own too; a write to another file leaves the grid's file as it was
// remembered.
TEST_F(SaveChecks, AWriteUnderAnotherNameOfTheFileCountsAsOwn) {
    const std::string link = files.filePath("link.txt").toStdString();
    const std::string other = files.filePath("other.txt").toStdString();
    std::filesystem::create_symlink(table, link);
    WriteFile(table, kTable);
    StringGrid grid;
    TableDocument document(grid, "");
    document.Loaded(table, IdentityOf(table).value(), {});
    EXPECT_FALSE(document.FileChangedElsewhere());

    const std::string edited = "--Name (City)--\r\nAnn (Nice)\r\nBob (Rome)\r\n";
    EXPECT_TRUE(document.Written(link, WriteTableFile(link, edited)));
    EXPECT_EQ(ReadFile(table), edited);
    EXPECT_FALSE(document.FileChangedElsewhere());

    EXPECT_FALSE(document.Written(other, WriteTableFile(other, kTable)));
    EXPECT_FALSE(document.FileChangedElsewhere());
    WriteTableFile(table, kTable);
    EXPECT_TRUE(document.FileChangedElsewhere());
}

}  // namespace

// The texts that say what to do: the changed-file box's «Сохранить как…» runs
// Save as; a Save that another place would avoid says where to go; the
// question about unsaved changes names the table; a settings value that
// cannot be read names its values file and what to do with it.
TEST_F(SaveChecks, MessagesSayWhatToDo) {
    const std::string other = files.filePath("other.txt").toStdString();
    const std::string theirs = "--Name (City)--\r\nAnn (Oslo)\r\nEve (Kyiv)\r\n";
    StartWith(kTable);
    Table().SetCell(1, 1, "Nice");
    WriteFile(table, theirs);
    {
        SeenMessageBox seen;
        auto question = AnswerBox(QMessageBox::Warning,
                                  test::ClickButton(QStringLiteral("Сохранить как…")), seen);
        auto dialog = AnswerFileDialog(other);
        form->N12->trigger();
        EXPECT_TRUE(seen.seen);
    }
    EXPECT_EQ(ReadFile(other), "--Name (City)--\r\nAnn (Nice)\r\nBob (Rome)\r\n");
    EXPECT_EQ(ReadFile(table), theirs) << "the other program's text stays";

    // A folder where the file was: the box ends by saying where to go.
    StartWith(kTable);
    Table().SetCell(1, 1, "Pisa");
    std::filesystem::remove(table);
    std::filesystem::create_directory(table);
    SeenMessageBox error;
    {
        auto overwrite =
            AnswerBox(QMessageBox::Warning, test::ClickButton(QStringLiteral("Записать")), error);
        auto box = AnswerBox(QMessageBox::Critical, test::PressKey(kReturn), error);
        form->N12->trigger();
    }
    EXPECT_TRUE(error.text.endsWith(QStringLiteral(
        "Сохраните таблицу в другом месте: «Сохранить таблицу как...» (Ctrl+Alt+S).")))
        << error.text.toStdString();
    std::filesystem::remove(table);

    const struct Text {
        QString shown, expected;
    } texts[] = {
        {UnsavedChangesQuestion(QStringLiteral("t.txt")),
         QStringLiteral("Сохранить изменения в таблице \"t.txt\"?")},
        {UnsavedChangesQuestion({}), QStringLiteral("Сохранить изменения в новой таблице?")},
    };
    for (const Text& t : texts) {
        EXPECT_EQ(t.shown, t.expected);
    }

    // A damaged values file: the message names it and says what to do.
    const std::filesystem::path key = std::filesystem::path(hive.path().toStdString()) /
                                      "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "Mervex";
    const std::string values = (key / "values.reg").string();
    WriteFile(values, "garbage\n");
    Registry settings(hive.path().toStdString());
    ASSERT_TRUE(settings.OpenKey("SOFTWARE\\Mervex", false));
    try {
        settings.ReadInteger("countRows");
        ADD_FAILURE() << "no error";
    } catch (const SettingsError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("(файл «" + values + "»)"), std::string::npos) << message;
        EXPECT_NE(message.find("Исправьте или удалите файл \"" + values + "\""), std::string::npos)
            << message;
    }
}
