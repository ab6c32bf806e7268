// Closing the window, Open and Refresh ask before unsaved changes are lost.

#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "FormFixture.h"
#include "ScratchFiles.h"
#include "TableFileFixture.h"
#include "UiTestSupport.h"
#include "table/store/RowSort.h"
#include "ui/window/Unit1.h"

using namespace tablitsa;
namespace test = tablitsa::test;

namespace {

const std::string kFirst = "--Name (Age)--\r\nAnn (30)\r\nBob (4)\r\n";
const std::string kSecond = "--Key (Value)--\r\nk (v)\r\n";

using test::ReadFile;
using test::WriteFile;

enum class Answer { Save, Discard, Cancel };

const char* Named(Answer answer) {
    switch (answer) {
        case Answer::Save:
            return "Сохранить";
        case Answer::Discard:
            return "Не сохранять";
        case Answer::Cancel:
            return "Отмена";
    }
    return "";
}

using SeenQuestion = test::SeenMessageBox;

class UnsavedChanges : public test::WindowHiveTest {
public:
    // The commands below reach the window through a pointer to this class.
    using test::WindowHiveTest::form;
    using test::WindowHiveTest::Table;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test::WindowHiveTest::SetUp());
        QApplication::setQuitOnLastWindowClosed(false);
        first = files.filePath("first.txt").toStdString();
        second = files.filePath("second.txt").toStdString();
        WriteFile(first, kFirst);
        WriteFile(second, kSecond);
    }

    // The window as a start with `first` remembered shows it.
    void StartWithFirstTable() {
        ASSERT_NO_FATAL_FAILURE(StartWithRememberedTable(first));
        ASSERT_EQ(Table().Cell(0, 1), "Ann");
    }

    // Answers the question about unsaved changes as a user does: Return for
    // «Сохранить», Escape for «Отмена», a click for «Не сохранять».
    static std::unique_ptr<test::ModalHandler> AnswerQuestion(Answer answer, SeenQuestion& seen) {
        const test::BoxAnswer give = answer == Answer::Save ? test::PressKey(Qt::Key_Return)
                                     : answer == Answer::Cancel
                                         ? test::PressKey(Qt::Key_Escape)
                                         : test::ClickButton(QString::fromUtf8(Named(answer)));
        return test::AnswerBox(QMessageBox::Question, give, seen);
    }

    std::string first, second;
};

// Each command that would drop the table, with each answer.
TEST_F(UnsavedChanges, CloseOpenAndRefreshAskWithEachAnswer) {
    struct Command {
        const char* what;
        // Runs the command; tells whether it went on.
        std::function<bool(UnsavedChanges*)> run;
    } commands[] = {
        {"close", [](UnsavedChanges* t) { return t->form->close() && !t->form->isVisible(); }},
        {"Open",
         [](UnsavedChanges* t) {
             bool asked = false;
             auto dialog = test::AnswerFileDialog(t->second, &asked);
             t->form->N8->trigger();
             return asked && t->Table().Cell(0, 1) == "k";
         }},
        {"Refresh",
         [](UnsavedChanges* t) {
             t->Table().SetCell(5, 1, "hidden");  // a load empties the whole store
             t->form->N3->trigger();
             return t->Table().Cell(5, 1).empty();
         }},
    };
    for (const Command& command : commands) {
        for (Answer answer : {Answer::Save, Answer::Discard, Answer::Cancel}) {
            SCOPED_TRACE(std::string(command.what) + ", " + Named(answer));
            form.reset();
            WriteFile(first, kFirst);
            StartWithFirstTable();
            Table().SetCell(1, 1, "31");
            ASSERT_TRUE(form->Document().HasUnsavedChanges());

            SeenQuestion seen;
            auto question = AnswerQuestion(answer, seen);
            const bool wentOn = command.run(this);

            EXPECT_TRUE(seen.seen);
            EXPECT_EQ(seen.title, QStringLiteral("Таблица"));
            EXPECT_EQ(seen.text, QStringLiteral("Сохранить изменения в таблице \"first.txt\"?"));
            EXPECT_EQ(seen.buttons, QStringList({"Не сохранять", "Отмена", "Сохранить"}));
            EXPECT_EQ(seen.defaultButton, QStringLiteral("Сохранить"));
            EXPECT_EQ(seen.escapeButton, QStringLiteral("Отмена"));
            EXPECT_EQ(wentOn, answer != Answer::Cancel);
            if (answer == Answer::Save) {
                EXPECT_EQ(ReadFile(first), "--Name (Age)--\r\nAnn (31)\r\nBob (4)\r\n");
            } else {
                EXPECT_EQ(ReadFile(first), kFirst);
            }
            if (answer == Answer::Cancel) {
                EXPECT_EQ(Table().Cell(1, 1), "31") << "everything as it was";
                EXPECT_TRUE(form->isVisible());
                EXPECT_TRUE(form->Document().HasUnsavedChanges());
            }
        }
    }
}

TEST_F(UnsavedChanges, NothingIsAskedWithoutUnsavedChanges) {
    SeenQuestion seen;
    auto question = AnswerQuestion(Answer::Cancel, seen);
    // The start-up grid, untouched.
    MakeForm();
    EXPECT_FALSE(form->Document().HasUnsavedChanges());
    EXPECT_TRUE(form->close());
    form.reset();

    StartWithFirstTable();
    // A sort that moves no row, and widening, change nothing Save would write.
    SortRowsByColumn(Table(), 0);
    form->N7->trigger();
    EXPECT_FALSE(form->Document().HasUnsavedChanges());
    form->N3->trigger();
    // An edit that Save writes, and one that Save as writes.
    Table().SetCell(1, 1, "31");
    form->N12->trigger();
    EXPECT_EQ(ReadFile(first), "--Name (Age)--\r\nAnn (31)\r\nBob (4)\r\n");
    Table().SetCell(1, 1, "32");
    bool asked = false;
    {
        auto dialog = test::AnswerFileDialog(files.filePath("copy.txt").toStdString(), &asked);
        form->N4->trigger();
    }
    EXPECT_TRUE(asked);
    EXPECT_FALSE(form->Document().HasUnsavedChanges());
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(seen.seen);
}

// «Сохранить» goes on only when the file was written: a cancelled Save as
// and a failed write keep the window and the table.
TEST_F(UnsavedChanges, ASaveThatWritesNothingStopsTheCommand) {
    MakeForm();
    Table().SetCell(0, 1, "typed");
    {
        SeenQuestion seen;
        bool asked = false;
        auto question = AnswerQuestion(Answer::Save, seen);
        auto dialog = test::AnswerFileDialog("", &asked);
        EXPECT_FALSE(form->close());
        EXPECT_TRUE(seen.seen);
        EXPECT_TRUE(asked) << "the start-up grid has no file: Save as";
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->Document().HasUnsavedChanges());
    }
    form.reset();

    StartWithFirstTable();
    Table().SetCell(1, 1, "31");
    std::filesystem::remove(first);
    std::filesystem::create_directory(first);  // no file can be written there now
    SeenQuestion seen;
    test::SeenMessageBox error;
    auto question = AnswerQuestion(Answer::Save, seen);
    // A folder in the file's place is another program's change: write anyway.
    test::SeenMessageBox overwrite;
    auto changed = test::AnswerBox(QMessageBox::Warning,
                                   test::ClickButton(QStringLiteral("Записать")), overwrite);
    test::ModalHandler errorBox(test::RecordAndOk(error), 5000,
                                test::IsBoxWithIcon(QMessageBox::Critical));
    form->N3->trigger();
    EXPECT_TRUE(seen.seen);
    EXPECT_TRUE(overwrite.seen);
    EXPECT_TRUE(errorBox.Seen());
    EXPECT_TRUE(error.text.contains(QString::fromStdString(first))) << error.text.toStdString();
    EXPECT_EQ(Table().Cell(1, 1), "31") << "Refresh did not run";
    EXPECT_TRUE(form->Document().HasUnsavedChanges());
}

}  // namespace
