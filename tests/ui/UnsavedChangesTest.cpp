// Closing the window, Open and Refresh ask before unsaved changes are lost.

#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "FormFixture.h"
#include "Registry.h"
#include "RowSort.h"
#include "UiTestSupport.h"
#include "Unit1.h"

using namespace tablitsa;
namespace test = tablitsa::test;

namespace {

const std::string kFirst = "--Name (Age)--\r\nAnn (30)\r\nBob (4)\r\n";
const std::string kSecond = "--Key (Value)--\r\nk (v)\r\n";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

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

struct SeenQuestion {
    bool seen = false;
    QString title, text, defaultButton, escapeButton;
    QStringList buttons;
};

bool IsQuestion(QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    return box != nullptr && box->icon() == QMessageBox::Question;
}

bool IsFileDialog(QWidget* modal) {
    return qobject_cast<QFileDialog*>(modal) != nullptr;
}

bool IsErrorBox(QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    return box != nullptr && box->icon() == QMessageBox::Critical;
}

class UnsavedChanges : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(hive.isValid() && files.isValid());
        std::filesystem::create_directories(std::filesystem::path(hive.path().toStdString()) /
                                            "HKEY_LOCAL_MACHINE" / "SOFTWARE");
        test::ResetProgramState();
        QApplication::setQuitOnLastWindowClosed(false);
        first = files.filePath("first.txt").toStdString();
        second = files.filePath("second.txt").toStdString();
        WriteFile(first, kFirst);
        WriteFile(second, kSecond);
    }
    void TearDown() override { form.reset(); }

    // The window as a start with `first` remembered shows it.
    void StartWithFirstTable() {
        Registry settings(hive.path().toStdString());
        ASSERT_TRUE(settings.OpenKey("SOFTWARE\\Mervex", true));
        settings.WriteString("BaseFilePath", first);
        settings.WriteInteger("countRows", 10);
        settings.WriteInteger("countColumns", 8);
        settings.CloseKey();
        test::ShowForm(form, hive.path().toStdString());
        ASSERT_EQ(Table().Cell(0, 1), "Ann");
    }
    StringGrid& Table() { return form->StringGrid1->Table(); }

    // Answers the question about unsaved changes as a user does: Return for
    // «Сохранить», Escape for «Отмена», a click for «Не сохранять».
    std::unique_ptr<test::ModalHandler> AnswerQuestion(Answer answer, SeenQuestion& seen) {
        return std::make_unique<test::ModalHandler>(
            [answer, &seen](QWidget* modal) {
                auto* box = static_cast<QMessageBox*>(modal);
                seen.seen = true;
                seen.title = box->windowTitle();
                seen.text = box->text();
                for (QAbstractButton* button : box->buttons()) {
                    seen.buttons << button->text();
                }
                seen.buttons.sort();
                seen.defaultButton = box->defaultButton() ? box->defaultButton()->text() : "";
                seen.escapeButton = box->escapeButton() ? box->escapeButton()->text() : "";
                switch (answer) {
                    case Answer::Save:
                        QTest::keyClick(box, Qt::Key_Return);
                        break;
                    case Answer::Cancel:
                        QTest::keyClick(box, Qt::Key_Escape);
                        break;
                    case Answer::Discard:
                        for (QAbstractButton* button : box->buttons()) {
                            if (button->text() == QStringLiteral("Не сохранять")) {
                                button->click();
                            }
                        }
                        break;
                }
            },
            5000, IsQuestion);
    }
    // Answers the next file dialog with `path`, or cancels it when empty.
    std::unique_ptr<test::ModalHandler> AnswerFileDialog(const std::string& path, bool& asked) {
        return std::make_unique<test::ModalHandler>(
            [path, &asked](QWidget* modal) {
                asked = true;
                auto* dialog = static_cast<QFileDialog*>(modal);
                if (path.empty()) {
                    dialog->reject();
                    return;
                }
                test::TypeFileName(dialog, QString::fromStdString(path));
                QMetaObject::invokeMethod(dialog, "accept");
            },
            5000, IsFileDialog);
    }

    QTemporaryDir hive;
    QTemporaryDir files;
    std::string first, second;
    std::unique_ptr<TForm1> form;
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
             auto dialog = t->AnswerFileDialog(t->second, asked);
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
            test::ResetProgramState();
            WriteFile(first, kFirst);
            StartWithFirstTable();
            Table().SetCell(1, 1, "31");
            ASSERT_TRUE(form->Document().HasUnsavedChanges());

            SeenQuestion seen;
            auto question = AnswerQuestion(answer, seen);
            const bool wentOn = command.run(this);

            ASSERT_TRUE(seen.seen);
            EXPECT_EQ(seen.title, QStringLiteral("Таблица"));
            EXPECT_EQ(seen.text, QStringLiteral("Сохранить изменения в таблице?"));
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
    test::ShowForm(form, hive.path().toStdString());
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
        auto dialog = AnswerFileDialog(files.filePath("copy.txt").toStdString(), asked);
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
    test::ShowForm(form, hive.path().toStdString());
    Table().SetCell(0, 1, "typed");
    {
        SeenQuestion seen;
        bool asked = false;
        auto question = AnswerQuestion(Answer::Save, seen);
        auto dialog = AnswerFileDialog("", asked);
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
    test::ModalHandler changed(
        [](QWidget* modal) {
            for (QAbstractButton* button : static_cast<QMessageBox*>(modal)->buttons()) {
                if (button->text() == QStringLiteral("Записать")) {
                    button->click();
                }
            }
        },
        5000,
        [](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            return box != nullptr && box->icon() == QMessageBox::Warning;
        });
    test::ModalHandler errorBox(test::RecordAndOk(error), 5000, IsErrorBox);
    form->N3->trigger();
    EXPECT_TRUE(seen.seen);
    EXPECT_TRUE(changed.Seen());
    EXPECT_TRUE(errorBox.Seen());
    EXPECT_TRUE(error.text.contains(QString::fromStdString(first))) << error.text.toStdString();
    EXPECT_EQ(Table().Cell(1, 1), "31") << "Refresh did not run";
    EXPECT_TRUE(form->Document().HasUnsavedChanges());
}

}  // namespace
