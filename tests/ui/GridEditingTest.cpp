/*
 * Drives the form's grid with simulated keys, clicks and clipboard pastes, then compares the text
 * in the open cell editor, the bytes stored in the table and the state of the view. Input goes
 * from the editor through its validator into the table, and program writes to the table come back
 * into the open editor. Table coordinates count the title row as row 0, while the view's model
 * starts at the first data row. Typing relies on keyboard focus, so a test makes a cell current
 * before it types.
 */
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolTip>

#include <functional>

#include "FormFixture.h"
#include "ui/base/TextCodec.h"
#include "ui/grid/CellTextValidator.h"

using namespace tablitsa;
using tablitsa::test::FormTest;

namespace {

class GridEditing : public FormTest {
public:
    GridView* Grid() { return form->StringGrid1; }
    // Takes table coordinates, column first, and gives the model index, which wants the row first
    // and has no title row: ViewCell(1, 2) is index(1, 1). The row must be at least 1.
    QModelIndex ViewCell(int col, int row) { return Grid()->model()->index(row - 1, col); }
    // The focus is set as well because test::TypeText names no target widget.
    void MakeCurrent(int col, int row) {
        Grid()->setFocus();
        Grid()->setCurrentIndex(ViewCell(col, row));
    }
    // Gives nullptr while no editor is open. Tests ask again after each step instead of keeping
    // the pointer, since an editor goes away when it closes.
    QLineEdit* Editor() { return Grid()->OpenCellEditor(); }
    // The point is in viewport coordinates, so a click on it must be sent to the grid's viewport,
    // not to the grid.
    QPoint CenterOf(int col, int row) { return Grid()->visualRect(ViewCell(col, row)).center(); }
};

TEST_F(GridEditing, TypingReplacesTheTextAndWritesEveryKeystrokeAtOnce) {
    Table().SetCell(1, 2, "old text");
    MakeCurrent(1, 2);
    // The key goes to the grid, not to an editor: it opens the editor and at the same time
    // replaces "old text", so the cell holds just "a".
    QTest::keyClick(Grid(), Qt::Key_A);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Table().Cell(1, 2), "a");
    test::TypeText(QStringLiteral("bЖ"));
    EXPECT_EQ(Editor()->text(), QStringLiteral("abЖ"));
    // The editor holds Unicode while the table holds encoded bytes: in Windows-1251 the letter Ж
    // is the single byte C6.
    EXPECT_EQ(Table().Cell(1, 2), "ab\xC6") << "written while the editor is still open";
    QTest::keyClick(Editor(), Qt::Key_Return);
    QApplication::processEvents();  // the delegate closes it from the event loop
    EXPECT_EQ(Editor(), nullptr) << "Enter closes the editor";
    EXPECT_EQ(Table().Cell(1, 2), "ab\xC6");
}

TEST_F(GridEditing, WaysToOpenTheEditor) {
    struct Case {
        const char* what;
        std::function<void(GridEditing*)> open;
        QString editorText;  // right after opening
        bool allSelected;
    } cases[] = {
        {"F2", [](GridEditing* t) { QTest::keyClick(t->Grid(), Qt::Key_F2); },
         QStringLiteral("keep"), true},
        {"Enter", [](GridEditing* t) { QTest::keyClick(t->Grid(), Qt::Key_Return); },
         QStringLiteral("keep"), true},
        {"Backspace", [](GridEditing* t) { QTest::keyClick(t->Grid(), Qt::Key_Backspace); },
         QString(), false},
        {"a second click",
         [](GridEditing* t) {
             // MakeCurrent has already made this cell current, so a single click here counts as
             // the second one.
             QTest::mouseClick(t->Grid()->viewport(), Qt::LeftButton, {}, t->CenterOf(2, 3));
             // The view waits out the double-click time before it edits.
             QTest::qWait(QApplication::doubleClickInterval() + 100);
         },
         QStringLiteral("keep"), true},
    };
    for (const auto& c : cases) {
        // Written anew in each round because the Backspace case leaves the cell empty for the one
        // after it.
        Table().SetCell(2, 3, "keep");
        MakeCurrent(2, 3);
        EXPECT_EQ(Editor(), nullptr) << c.what;
        c.open(this);
        QLineEdit* editor = Editor();
        ASSERT_NE(editor, nullptr) << c.what;
        EXPECT_EQ(editor->text(), c.editorText) << c.what;
        // The check for a selection is needed for the Backspace case: there the text and the
        // selected text are both empty, and comparing them alone would report everything as
        // selected.
        EXPECT_EQ(editor->hasSelectedText() && editor->selectedText() == editor->text(),
                  c.allSelected)
            << c.what;
        // Opening with F2, Enter or a click leaves the stored text as it was, while Backspace
        // empties the cell at once, before the editor closes.
        EXPECT_EQ(Table().Cell(2, 3), c.editorText.toStdString()) << c.what;
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }
}

TEST_F(GridEditing, ACharacterOutsideWindows1251IsRefusedAtInput) {
    MakeCurrent(0, 1);
    // Both letters exist in Windows-1251, as the bytes E4 and E0; the two characters typed next
    // have no byte there.
    test::TypeText(QStringLiteral("да"));
    ASSERT_NE(Editor(), nullptr);
    test::TypeText(QStringLiteral("✓日"));
    EXPECT_EQ(Editor()->text(), QStringLiteral("да"));
    EXPECT_EQ(Table().Cell(0, 1), "\xE4\xE0");
    // A paste of such text is refused whole.
    Editor()->insert(QStringLiteral("x✓y"));
    EXPECT_EQ(Table().Cell(0, 1), "\xE4\xE0");
    // The model refuses it too, whoever asks.
    EXPECT_FALSE(Grid()->model()->setData(ViewCell(3, 2), QStringLiteral("Ω"), Qt::EditRole));
    EXPECT_EQ(Table().Cell(3, 2), "");
}

// What the file cannot carry never enters a cell or a column name: a typed
// separator is refused with a tool tip that says why; a paste drops those
// characters and keeps the rest.
TEST_F(GridEditing, SeparatorsAndControlCharactersAreKeptOutAtInput) {
    // Runs the same checks on both inputs. `open` must leave "ab" in the field with the cursor at
    // its end, and `stored` is called last, because for a column name it also submits the field.
    struct Field {
        const char* what;
        std::function<QLineEdit*()> open;
        std::function<std::string()> stored;  // what reaches the table
    } fields[] = {
        {"cell editor",
         [this] {
             MakeCurrent(1, 1);
             test::TypeText(QStringLiteral("ab"));
             return Editor();
         },
         [this] { return std::string(Table().Cell(1, 1)); }},
        {"column name",
         [this] {
             form->N1->trigger();
             form->Edit1->setFocus();
             test::TypeText(QStringLiteral("ab"));
             return form->Edit1;
         },
         [this] {
             // The name reaches the table only with this click, which appends the column; its
             // title is therefore in row 0 of the last column.
             form->Button1->click();
             return std::string(Table().Cell(Table().ColCount() - 1, 0));
         }},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.what);
        QLineEdit* edit = field.open();
        ASSERT_NE(edit, nullptr);
        auto* validator = const_cast<CellTextValidator*>(
            qobject_cast<const CellTextValidator*>(edit->validator()));
        // The cast gives null if the field has a validator of another type, so this also checks
        // that both fields use CellTextValidator.
        ASSERT_NE(validator, nullptr);
        QSignalSpy refusals(validator, &CellTextValidator::Refused);
        // Counts one refusal per keystroke or paste, not per dropped character: four typed
        // separators make 4, the mixed paste 5 and the paste of separators alone 6.
        int expectedRefusals = 0;
        for (const QString& typed :
             {QStringLiteral(" "), QStringLiteral(","), QStringLiteral("("), QStringLiteral(")")}) {
            test::TypeText(typed);
            EXPECT_EQ(edit->text(), QStringLiteral("ab")) << typed.toStdString();
            EXPECT_EQ(refusals.count(), ++expectedRefusals) << "once per refusal";
        }
        EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Пробелы, запятые, скобки")))
            << QToolTip::text().toStdString();
        // Eight characters are dropped here (space, comma, two brackets, tab, CR, LF and the 01
        // byte) and seven letters stay, so "ab" grows to nine characters with the cursor at 9.
        QApplication::clipboard()->setText(QStringLiteral("c d,e(f)\tg\r\nh\x01i"));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit->text(), QStringLiteral("abcdefghi"));
        EXPECT_EQ(edit->cursorPosition(), 9);
        EXPECT_EQ(refusals.count(), ++expectedRefusals);
        // A paste of nothing but separators changes nothing.
        QApplication::clipboard()->setText(QStringLiteral(" \r\n"));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit->text(), QStringLiteral("abcdefghi"));
        EXPECT_EQ(refusals.count(), ++expectedRefusals);
        EXPECT_EQ(field.stored(), "abcdefghi");
    }
}

// A cell that already holds a control character (a tab inside a value of a
// loaded file) keeps it when the user edits the rest of the cell.
TEST_F(GridEditing, TheCellsOwnTextIsNeverRefused) {
    Table().SetCell(2, 2, "a\tb");
    MakeCurrent(2, 2);
    // F2 opens the editor on the existing text; typing straight into the grid would replace it,
    // and the tab with it.
    QTest::keyClick(Grid(), Qt::Key_F2);
    ASSERT_NE(Editor(), nullptr);
    auto* validator = const_cast<CellTextValidator*>(
        qobject_cast<const CellTextValidator*>(Editor()->validator()));
    QSignalSpy refusals(validator, &CellTextValidator::Refused);
    // F2 selects the whole text, so the selection is dropped first; otherwise the typed letter
    // would replace everything.
    Editor()->end(false);
    test::TypeText(QStringLiteral("c"));
    EXPECT_EQ(Table().Cell(2, 2), "a\tbc");
    EXPECT_EQ(refusals.count(), 0);
}

// A long text is laid out without shaping, which is many times faster, only
// when shaping would leave every character as it is: joined letters,
// combining marks and emoji sequences are shaped at any length, and a paste
// of them into a long text brings shaping back.
TEST_F(GridEditing, ALongTextGoesUnshapedOnlyWhereShapingChangesNothing) {
    // The Arabic and emoji cases have no Windows-1251 form, and toStdString() gives UTF-8, so the
    // table must use that encoding for the bytes to match.
    Grid()->Model().SetCodec(CodecFor(TextEncoding::Utf8));
    const QString plain = QStringLiteral("Жx").repeated(10000);
    // Reads the font of the editor open at that moment, so it may be called only while there is
    // one.
    const auto unshaped = [this] {
        return (Editor()->font().styleStrategy() & QFont::PreferNoShaping) != 0;
    };
    const struct Case {
        const char* what;
        QString text;
        bool unshaped;
    } cases[] = {
        {"long Cyrillic and Latin", plain, true},
        {"short", QStringLiteral("Жx"), false},
        {"a combining accent", plain + QStringLiteral("е\u0301"), false},
        {"Arabic", QStringLiteral("سلام") + plain, false},
        {"an emoji sequence", plain + QStringLiteral("👍🏽"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table().SetCell(1, 2, c.text.toStdString());
        MakeCurrent(1, 2);
        QTest::keyClick(Grid(), Qt::Key_F2);
        ASSERT_NE(Editor(), nullptr);
        EXPECT_EQ(Editor()->text(), c.text);
        EXPECT_EQ(unshaped(), c.unshaped);
        // Closes the editor so that the next case opens one on its own text.
        QTest::keyClick(Editor(), Qt::Key_Escape);
        QApplication::processEvents();
    }

    Table().SetCell(1, 2, plain.toStdString());
    MakeCurrent(1, 2);
    QTest::keyClick(Grid(), Qt::Key_F2);
    ASSERT_NE(Editor(), nullptr);
    Editor()->end(false);
    test::TypeText(QStringLiteral("ب"));
    EXPECT_FALSE(unshaped()) << "an Arabic letter typed at the end";
    // With the one Arabic letter gone the text is plain again, so the choice follows each edit and
    // is not fixed when the editor opens.
    QTest::keyClick(Editor(), Qt::Key_Backspace);
    EXPECT_TRUE(unshaped());
    EXPECT_EQ(Table().Cell(1, 2), plain.toStdString());
}

TEST_F(GridEditing, MovingAwayClosesTheEditorAndTheCellKeepsItsText) {
    MakeCurrent(1, 1);
    test::TypeText(QStringLiteral("typed"));
    ASSERT_NE(Editor(), nullptr);
    // The key is sent to the editor, which closes and passes the move on: the current cell goes
    // from row 1 to row 2 in the same column.
    QTest::keyClick(Editor(), Qt::Key_Down);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(Table().Cell(1, 1), "typed");
    EXPECT_EQ(Table().Col(), 1);
    EXPECT_EQ(Table().Row(), 2);
}

TEST_F(GridEditing, AProgramWriteToTheCurrentCellShowsInTheOpenEditor) {
    MakeCurrent(1, 2);
    test::TypeText(QStringLiteral("abc"));
    ASSERT_NE(Editor(), nullptr);
    Table().SetCell(1, 2, "from program");
    EXPECT_EQ(Editor()->text(), QStringLiteral("from program"));
    // A write over many cells at once (a row copy) shows too.
    Table().SetCell(1, 3, "row three");
    // Copies row 3 over row 2, so the cell being edited, column 1 of row 2, becomes "row three".
    Table().Rows(2) = Table().Rows(3);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), QStringLiteral("row three"));
    // A write elsewhere leaves the editor's text and cursor alone.
    Editor()->setCursorPosition(3);
    Table().SetCell(4, 4, "elsewhere");
    EXPECT_EQ(Editor()->text(), QStringLiteral("row three"));
    // Setting the editor's text again would put the cursor at the end, at 9, so a cursor still at
    // 3 shows that the editor was not touched.
    EXPECT_EQ(Editor()->cursorPosition(), 3);
}

TEST_F(GridEditing, TheTitleRowCannotBeSelectedOrEdited) {
    Table().SetCell(1, 0, "Title");
    EXPECT_EQ(Grid()->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Title"));
    MakeCurrent(2, 2);
    const QHeaderView* header = Grid()->horizontalHeader();
    // Clicks five pixels inside the title of column 1 while the current cell is in column 2, so a
    // click that selected anything would change Col().
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, 5));
    EXPECT_EQ(Table().Col(), 2);
    EXPECT_EQ(Table().Row(), 2);
    EXPECT_EQ(Editor(), nullptr);
    // The arrow keys stop at the first data row.
    MakeCurrent(0, 1);
    QTest::keyClick(Grid(), Qt::Key_Up);
    QTest::keyClick(Grid(), Qt::Key_PageUp);
    EXPECT_EQ(Table().Row(), 1);
    EXPECT_EQ(Table().Cell(1, 0), "Title");
}

TEST_F(GridEditing, ShiftSelectsARangeAndTabLeavesTheGrid) {
    MakeCurrent(1, 1);
    QTest::keyClick(Grid(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(Grid(), Qt::Key_Down, Qt::ShiftModifier);
    // From (1, 1) to (2, 2) the range is two columns by two rows, and the current cell is its far
    // corner.
    EXPECT_EQ(Grid()->selectionModel()->selectedIndexes().size(), 4);
    EXPECT_EQ(Table().Col(), 2);
    EXPECT_EQ(Table().Row(), 2);

    // A hidden widget cannot take the focus, so the field is shown to give Tab somewhere to go.
    form->Edit1->show();
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->Edit1);
}

TEST_F(GridEditing, NoDraggingOfSizesOrPlaces) {
    const QHeaderView* columns = Grid()->horizontalHeader();
    EXPECT_EQ(columns->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_FALSE(columns->sectionsMovable());
    EXPECT_FALSE(columns->sectionsClickable());
    EXPECT_EQ(Grid()->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_FALSE(Grid()->dragEnabled());
}

TEST_F(GridEditing, CountsAndWidthsReachTheView) {
    Table().SetColCount(8);
    Table().SetRowCount(30);
    EXPECT_EQ(Grid()->model()->columnCount(), 8);
    // The table's 30 rows include the title row, which the model leaves out.
    EXPECT_EQ(Grid()->model()->rowCount(), 29);
    EXPECT_EQ(Grid()->columnWidth(7), 71);
    Table().SetDefaultColWidth(100);
    for (int c = 0; c < 8; ++c) {
        // The view's column is one pixel wider than the width set in the table: 100 gives 101.
        EXPECT_EQ(Grid()->columnWidth(c), 101) << c;
    }
    Table().SetColCount(9);
    EXPECT_EQ(Grid()->columnWidth(8), 101);
    QApplication::processEvents();
    EXPECT_TRUE(Grid()->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(Grid()->verticalScrollBar()->isVisible());
    // Shrinking below the current cell moves it to the last one in view.
    MakeCurrent(8, 29);
    Table().SetColCount(3);
    Table().SetRowCount(4);
    // Three columns leave 2 as the last one and four rows leave 3, so the current cell goes from
    // (8, 29) to (2, 3).
    EXPECT_EQ(Grid()->currentIndex(), ViewCell(2, 3));
}

}  // namespace
