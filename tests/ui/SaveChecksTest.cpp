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

#include "FileIdentity.h"
#include "TableDocument.h"
#include "TableFileFixture.h"
#include "TableFileWriter.h"

using namespace tablitsa;
using tablitsa::test::ReadBytes;
using tablitsa::test::TableFileTest;
using tablitsa::test::WriteBytes;

namespace {

const std::string kTable = "--Name (City)--\r\nAnn (Oslo)\r\nBob (Rome)\r\n";

bool IsBoxWithIcon(QWidget* modal, QMessageBox::Icon icon) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    return box != nullptr && box->icon() == icon;
}

struct SeenBox {
    bool seen = false;
    QString title, text, defaultButton, escapeButton;
    QStringList buttons;
};

enum class Key { Return, Escape };

// Answers the next message box with `icon` by a key, recording it.
std::unique_ptr<test::ModalHandler> AnswerBox(QMessageBox::Icon icon, Key key, SeenBox& seen) {
    return std::make_unique<test::ModalHandler>(
        [key, &seen](QWidget* modal) {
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
            QTest::keyClick(box, key == Key::Return ? Qt::Key_Return : Qt::Key_Escape);
        },
        5000, [icon](QWidget* modal) { return IsBoxWithIcon(modal, icon); });
}

class SaveChecks : public TableFileTest {
public:
    // Answers the next file dialog with `path`.
    std::unique_ptr<test::ModalHandler> AnswerFileDialog(const std::string& path) {
        return std::make_unique<test::ModalHandler>(
            [path](QWidget* modal) {
                auto* dialog = static_cast<QFileDialog*>(modal);
                test::TypeFileName(dialog, QString::fromStdString(path));
                QMetaObject::invokeMethod(dialog, "accept");
            },
            5000, [](QWidget* modal) { return qobject_cast<QFileDialog*>(modal) != nullptr; });
    }
};

// A cell that would split on the next load: the box names it and why, with
// «Сохранить» on Return and «Отмена» on Escape; Escape writes nothing, for
// Save and for Save as.
TEST_F(SaveChecks, AWarningComesBeforeATableThatWouldNotLoadBackIsWritten) {
    const std::string copy = files.filePath("copy.txt").toStdString();
    const std::string saved = "--Name (City)--\r\nAnn (New York)\r\nBob (Rome)\r\n";
    const struct Case {
        const char* what;
        Key key;
        bool saveAs;
    } cases[] = {
        {"Save, Escape", Key::Escape, false},
        {"Save, Return", Key::Return, false},
        {"Save as, Escape", Key::Escape, true},
        {"Save as, Return", Key::Return, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(copy);
        StartWith(kTable);
        Table().SetCell(1, 1, "New York");  // a program's write is not checked at input

        SeenBox seen;
        auto warning = AnswerBox(QMessageBox::Warning, c.key, seen);
        std::unique_ptr<test::ModalHandler> dialog;
        if (c.saveAs) {
            dialog = AnswerFileDialog(copy);
            form->N4->trigger();
        } else {
            form->N12->trigger();
        }

        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.title, QStringLiteral("Таблица"));
        EXPECT_TRUE(seen.text.contains(QStringLiteral(
            "Строка 1, столбец «City»: пробел, запятая или скобка при загрузке разделит значение "
            "или пропадёт")))
            << seen.text.toStdString();
        EXPECT_EQ(seen.buttons, QStringList({"Отмена", "Сохранить"}));
        EXPECT_EQ(seen.defaultButton, QStringLiteral("Сохранить"));
        EXPECT_EQ(seen.escapeButton, QStringLiteral("Отмена"));
        const bool written = c.key == Key::Return;
        const std::string target = c.saveAs ? copy : table;
        EXPECT_EQ(std::filesystem::exists(target) ? ReadBytes(target) : "",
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
    SeenBox seen;
    auto warning = AnswerBox(QMessageBox::Warning, Key::Escape, seen);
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
    SeenBox single;
    auto again = AnswerBox(QMessageBox::Warning, Key::Escape, single);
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
    SeenBox question, warning;
    auto asked = AnswerBox(QMessageBox::Question, Key::Return, question);
    auto warned = AnswerBox(QMessageBox::Warning, Key::Escape, warning);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(question.seen);
    EXPECT_TRUE(warning.seen);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(ReadBytes(table), kTable);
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
        {"an editor writing in place", [&](const std::string& path) { WriteBytes(path, theirs); }},
    };
    enum class Answer { Write, Escape, Return };
    for (const Change& change : changes) {
        for (Answer answer : {Answer::Write, Answer::Escape, Answer::Return}) {
            SCOPED_TRACE(std::string(change.what) + ", answer " +
                         std::to_string(static_cast<int>(answer)));
            StartWith(kTable);
            Table().SetCell(1, 1, "Nice");
            change.make(table);

            SeenBox seen;
            auto question = std::make_unique<test::ModalHandler>(
                [answer, &seen](QWidget* modal) {
                    auto* box = static_cast<QMessageBox*>(modal);
                    seen.seen = true;
                    seen.title = box->windowTitle();
                    seen.text = box->text();
                    for (QAbstractButton* button : box->buttons()) {
                        seen.buttons << button->text();
                    }
                    seen.buttons.sort();
                    seen.escapeButton = box->escapeButton() ? box->escapeButton()->text() : "";
                    if (answer == Answer::Write) {
                        for (QAbstractButton* button : box->buttons()) {
                            if (button->text() == QStringLiteral("Записать")) {
                                button->click();
                            }
                        }
                    } else {
                        QTest::keyClick(box,
                                        answer == Answer::Return ? Qt::Key_Return : Qt::Key_Escape);
                    }
                },
                5000, [](QWidget* modal) { return IsBoxWithIcon(modal, QMessageBox::Warning); });
            form->N12->trigger();

            ASSERT_TRUE(seen.seen);
            EXPECT_EQ(seen.title, QStringLiteral("Таблица"));
            EXPECT_EQ(seen.text, QStringLiteral("Файл \"%1\" изменён другой программой после "
                                                "загрузки. Записать поверх?")
                                     .arg(QString::fromStdString(table)));
            EXPECT_EQ(seen.buttons, QStringList({"Записать", "Отмена"}));
            EXPECT_EQ(seen.escapeButton, QStringLiteral("Отмена"));
            const bool written = answer == Answer::Write;
            EXPECT_EQ(ReadBytes(table), written ? ours : theirs);
            EXPECT_EQ(form->Document().HasUnsavedChanges(), !written);
        }
    }
}

// What is not another program's change is not asked about: the program's own
// saves, and a file that is gone (nothing of anyone's is overwritten).
TEST_F(SaveChecks, OwnSavesAndAVanishedFileAreWrittenWithoutAsking) {
    StartWith(kTable);
    SeenBox seen;
    auto box = AnswerBox(QMessageBox::Warning, Key::Escape, seen);
    Table().SetCell(1, 1, "Nice");
    form->N12->trigger();
    Table().SetCell(1, 1, "Pisa");
    form->N12->trigger();
    EXPECT_EQ(ReadBytes(table), "--Name (City)--\r\nAnn (Pisa)\r\nBob (Rome)\r\n");
    std::filesystem::remove(table);
    Table().SetCell(1, 1, "Roma");
    form->N12->trigger();
    EXPECT_EQ(ReadBytes(table), "--Name (City)--\r\nAnn (Roma)\r\nBob (Rome)\r\n");
    EXPECT_FALSE(seen.seen) << seen.text.toStdString();
}

// A write to the grid's file under another name (a symbolic link) is the
// program's own too; a write to another file leaves the grid's file as it was
// remembered.
TEST_F(SaveChecks, AWriteUnderAnotherNameOfTheFileCountsAsOwn) {
    const std::string link = files.filePath("link.txt").toStdString();
    const std::string other = files.filePath("other.txt").toStdString();
    std::filesystem::create_symlink(table, link);
    WriteBytes(table, kTable);
    TableDocument document;
    document.Loaded(table, IdentityOf(table).value(), {});
    EXPECT_FALSE(document.FileChangedElsewhere());

    const std::string edited = "--Name (City)--\r\nAnn (Nice)\r\nBob (Rome)\r\n";
    document.Written(link, WriteTableFile(link, edited));
    EXPECT_EQ(ReadBytes(table), edited);
    EXPECT_FALSE(document.FileChangedElsewhere());

    document.Written(other, WriteTableFile(other, kTable));
    EXPECT_FALSE(document.FileChangedElsewhere());
    WriteTableFile(table, kTable);
    EXPECT_TRUE(document.FileChangedElsewhere());
}

}  // namespace
