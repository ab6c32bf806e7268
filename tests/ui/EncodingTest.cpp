// The window shows, takes and saves each table's text in the encoding its
// file was found in.

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TableFileFixture.h"
#include "document/TableDocument.h"
#include "ui/window/WindowChanges.h"

using namespace tablitsa;
using tablitsa::test::ReadFile;
using tablitsa::test::TableFileTest;

namespace {

const std::string kUtf8Title =
    "--\xD0\x98\xD0\xBC\xD1\x8F (\xD0\x93\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB4)--";  // Имя (Город)
const std::string kUtf8Row =
    "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 (\xD0\x9E\xD1\x81\xD0\xBB\xD0\xBE)";  // Анна (Осло)
const std::string kCp1251Title = "--\xC8\xEC\xFF (\xC3\xEE\xF0\xEE\xE4)--";
const std::string kCp1251Row = "\xC0\xED\xED\xE0 (\xCE\xF1\xEB\xEE)";
const std::string kBom = "\xEF\xBB\xBF";

class Encoding : public TableFileTest {
public:
    // Saves with Ctrl+S's command; no box may come up on the way.
    void Save() {
        test::SeenMessageBox seen;
        test::ModalHandler box(test::RecordAndOk(seen), 300, test::IsMessageBox);
        form->N12->trigger();
        EXPECT_FALSE(box.Seen()) << seen.text.toStdString();
    }
    // Opens the editor on a data cell by typing `text` into it.
    void TypeIntoCell(int col, int row, const QString& text) {
        form->StringGrid1->setFocus();
        form->StringGrid1->setCurrentIndex(ViewCell(col, row));
        test::TypeText(text);
    }
};

// Load, an edit of one cell through the model, Save: the file keeps its
// encoding (and its byte-order mark), and the grid shows the letters.
TEST_F(Encoding, EachFileIsShownAndSavedInItsOwnEncoding) {
    const struct Case {
        const char* what;
        std::string bytes;
        QString title;  // the first column's name as the grid shows it
        QString key;    // Cells[0, 1] as shown
        QString value;  // Cells[1, 1] as shown
        QString edit;   // typed into Cells[1, 1]
        std::string saved;
    } cases[] = {
        {"UTF-8 Cyrillic", kUtf8Title + "\r\n" + kUtf8Row + "\r\n", QStringLiteral("Имя"),
         QStringLiteral("Анна"), QStringLiteral("Осло"), QStringLiteral("Рим"),
         kUtf8Title + "\r\n\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 (\xD0\xA0\xD0\xB8\xD0\xBC)\r\n"},
        {"Windows-1251 Cyrillic", kCp1251Title + "\r\n" + kCp1251Row + "\r\n",
         QStringLiteral("Имя"), QStringLiteral("Анна"), QStringLiteral("Осло"),
         QStringLiteral("Рим"), kCp1251Title + "\r\n\xC0\xED\xED\xE0 (\xD0\xE8\xEC)\r\n"},
        {"pure ASCII, so Windows-1251", "--Name (City)--\r\nAnn (Oslo)\r\n", QStringLiteral("Name"),
         QStringLiteral("Ann"), QStringLiteral("Oslo"), QStringLiteral("Рим"),
         "--Name (City)--\r\nAnn (\xD0\xE8\xEC)\r\n"},
        {"invalid UTF-8 with high bytes, so Windows-1251", "--Name (City)--\r\nx (\xFF\xD0)\r\n",
         QStringLiteral("Name"), QStringLiteral("x"), QStringLiteral("яР"), QStringLiteral("Ю"),
         "--Name (City)--\r\nx (\xDE)\r\n"},
        {"UTF-8 with a byte-order mark", kBom + kUtf8Title + "\r\n" + kUtf8Row + "\r\n",
         QStringLiteral("Имя"), QStringLiteral("Анна"), QStringLiteral("Осло"),
         QStringLiteral("Рим"),
         kBom + kUtf8Title + "\r\n\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 (\xD0\xA0\xD0\xB8\xD0\xBC)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartWith(c.bytes);
        EXPECT_EQ(Model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), c.title);
        EXPECT_EQ(Model().data(ViewCell(0, 1), Qt::DisplayRole).toString(), c.key);
        EXPECT_EQ(Model().data(ViewCell(1, 1), Qt::DisplayRole).toString(), c.value);
        EXPECT_EQ(form->SortItems.empty() ? QString() : form->SortItems[0]->text(), c.title)
            << "the sort entries speak the table's encoding";

        Save();
        EXPECT_EQ(ReadFile(table), c.bytes) << "an untouched table saves byte for byte";
        EXPECT_TRUE(Model().setData(ViewCell(1, 1), c.edit, Qt::EditRole));
        Save();
        EXPECT_EQ(ReadFile(table), c.saved);
    }
}

// Input refuses only what the table's own encoding cannot carry: a check mark
// and Chinese are refused in a Windows-1251 table and taken, as UTF-8, in a
// UTF-8 one; in the cell editor and in the add-column field alike.
TEST_F(Encoding, InputRefusesOnlyWhatTheTablesEncodingCannotCarry) {
    const QString typed = QStringLiteral("✓日");
    const struct Case {
        const char* what;
        std::string bytes;
        QString taken;       // what the field holds after `typed`
        std::string stored;  // the cell or name it makes
    } cases[] = {
        {"Windows-1251", kCp1251Title + "\r\n" + kCp1251Row + "\r\n", QString(), ""},
        {"UTF-8", kUtf8Title + "\r\n" + kUtf8Row + "\r\n", typed, "\xE2\x9C\x93\xE6\x97\xA5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartWith(c.bytes);
        TypeIntoCell(1, 1, QStringLiteral("Ж"));  // the first key opens the editor
        QLineEdit* editor = form->StringGrid1->OpenCellEditor();
        ASSERT_NE(editor, nullptr);
        test::TypeText(typed);
        EXPECT_EQ(editor->text(), QStringLiteral("Ж") + c.taken);
        EXPECT_EQ(Table().Cell(1, 1),
                  Model().Codec().Encode(QStringLiteral("Ж")).value() + c.stored);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();

        form->N1->trigger();
        form->Edit1->setFocus();
        test::TypeText(typed);
        EXPECT_EQ(form->Edit1->text(), c.taken);
        const int columns = Table().ColCount();
        form->Button1->click();
        ASSERT_EQ(Table().ColCount(), columns + 1);
        EXPECT_EQ(Table().Cell(columns, 0), c.stored.empty() ? " " : c.stored);
    }
}

// «Т°C» typed into an ASCII table is D2 B0 43 in Windows-1251, which reads
// back as UTF-8. The read-back warning then offers «Сохранить в UTF-8»: the
// file is written in UTF-8 without the byte-order mark, the table is kept in
// UTF-8 from then on (hidden cells too), the undo history starts afresh, and
// the next save asks nothing.
TEST_F(Encoding, TextOnlyTheEncodingWouldChangeIsKeptBySavingInUtf8) {
    StartWith("--Name (Unit)--\r\nt (x)\r\n");
    TypeIntoCell(1, 1, QStringLiteral("Т°C"));
    QLineEdit* editor = form->StringGrid1->OpenCellEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(Table().Cell(1, 1),
              "\xD2\xB0"
              "C");
    Table().SetCell(3, 1, "\xB0");  // past the last column, kept hidden
    ASSERT_NE(form->Document().History().NextUndo(), nullptr);

    test::SeenMessageBox seen;
    {
        auto warning = test::AnswerBox(
            QMessageBox::Warning, test::ClickButton(QStringLiteral("Сохранить в UTF-8")), seen);
        form->N12->trigger();
    }
    EXPECT_EQ(seen.buttons, QStringList({"Отмена", "Сохранить", "Сохранить в UTF-8"}));
    EXPECT_EQ(seen.defaultButton, QStringLiteral("Сохранить"));
    EXPECT_EQ(seen.escapeButton, QStringLiteral("Отмена"));
    EXPECT_EQ(ReadFile(table),
              "--Name (Unit)--\r\nt (\xD0\xA2\xC2\xB0"
              "C)\r\n");
    EXPECT_EQ(form->Document().Text(), (TableTextOptions{TextEncoding::Utf8, false}));
    EXPECT_FALSE(form->Document().HasUnsavedChanges());
    EXPECT_EQ(Table().Cell(1, 1),
              "\xD0\xA2\xC2\xB0"
              "C");
    EXPECT_EQ(Table().Cell(3, 1), "\xC2\xB0");
    EXPECT_EQ(Model().data(ViewCell(1, 1), Qt::DisplayRole).toString(), QStringLiteral("Т°C"));
    EXPECT_EQ(form->Document().History().NextUndo(), nullptr) << "the history starts afresh";

    ASSERT_TRUE(Model().setData(ViewCell(0, 1), QStringLiteral("Ж"), Qt::EditRole));
    Save();
    EXPECT_EQ(ReadFile(table),
              "--Name (Unit)--\r\n\xD0\x96 (\xD0\xA2\xC2\xB0"
              "C)\r\n");
    form->N3->trigger();
    EXPECT_EQ(form->Document().Text().encoding, TextEncoding::Utf8) << "it loads as UTF-8";
    EXPECT_EQ(Model().data(ViewCell(1, 1), Qt::DisplayRole).toString(), QStringLiteral("Т°C"));
}

// The button is offered only when the encoding is the one reason, in a
// Windows-1251 table; a write that fails leaves the table in its encoding.
TEST_F(Encoding, SavingInUtf8IsOfferedOnlyForTheEncodingAlone) {
    const std::string degrees =
        "\xD2\xB0"
        "C";
    const struct Case {
        const char* what;
        std::string file;
        std::string cell;  // written into Cells[1, 1]
    } cases[] = {
        {"a cell that would split as well", "--Name (Unit)--\r\nt (x)\r\n", degrees + " x"},
        {"a UTF-8 table with bytes that are not UTF-8", kUtf8Title + "\r\n" + kUtf8Row + "\r\n",
         "\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartWith(c.file);
        Table().SetCell(1, 1, c.cell);
        test::SeenMessageBox seen;
        auto warning = test::AnswerBox(QMessageBox::Warning, test::PressKey(Qt::Key_Escape), seen);
        form->N12->trigger();
        EXPECT_EQ(seen.buttons, QStringList({"Отмена", "Сохранить"})) << seen.text.toStdString();
    }

    // A folder in the file's place: the write fails after the recoding.
    StartWith("--Name (Unit)--\r\nt (x)\r\n");
    Table().SetCell(1, 1, degrees);
    std::filesystem::remove(table);
    std::filesystem::create_directory(table);
    QStringList answered;
    auto boxes = test::ModalHandler::EveryTime(
        [&answered](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                answered << QStringLiteral("error");
                ok->click();
                return;
            }
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QStringLiteral("Сохранить в UTF-8") ||
                    button->text() == QStringLiteral("Записать")) {
                    answered << button->text();
                    button->click();
                    return;
                }
            }
            box->reject();
        },
        test::IsMessageBox);
    form->N12->trigger();
    boxes.reset();
    EXPECT_EQ(answered, QStringList({"Сохранить в UTF-8", "Записать", "error"}));
    EXPECT_EQ(form->Document().Text().encoding, TextEncoding::Windows1251);
    EXPECT_EQ(Table().Cell(1, 1), degrees);
    EXPECT_TRUE(form->Document().HasUnsavedChanges());
    std::filesystem::remove(table);
}

}  // namespace
