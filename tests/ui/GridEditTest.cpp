// The grid's keys for the selection: copy, paste, cut, clear, rows and
// columns deleted and inserted. Each change compared whole (cells hidden
// ones included, counts, window sizes, sort entries), undone and done again.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "TableFileFixture.h"
#include "UiTestSupport.h"
#include "ui/window/GridEditCommands.h"
#include "ui/window/Unit1.h"
#include "ui/window/WindowChanges.h"
#include "ui/work/LongWork.h"

using namespace tablitsa;
namespace test = tablitsa::test;

namespace {

// Bob's row holds a value past the last column.
const std::string kTable =
    "--Name (Age, City)--\r\n"
    "Ann (30, Oslo)\r\n"
    "Bob (25, Rome, x2)\r\n"
    "Cy (41, Kyiv)\r\n";

constexpr int kAreaCols = 6;
constexpr int kAreaRows = 8;
// An added row within the threshold, and an added column of the load's width.
constexpr int kRow = 25;
constexpr int kCol = 101;

using Rows = std::vector<std::vector<std::string>>;

struct Sizes {
    int formWidth, formHeight, gridWidth, gridHeight;
    bool operator==(const Sizes&) const = default;
};

// Every cell over an area wider and taller than the counts (a title of one
// space, as an empty name is kept, counted as empty), the counts, the four
// sizes and the sort entries.
struct State {
    Rows cells;
    int cols = 0, rows = 0;
    Sizes sizes{};
    QStringList sortItems;
    bool operator==(const State&) const = default;
};

void PrintTo(const State& s, std::ostream* out) {
    *out << s.cols << "x" << s.rows << " window " << s.sizes.formWidth << "x" << s.sizes.formHeight
         << " grid " << s.sizes.gridWidth << "x" << s.sizes.gridHeight << " entries "
         << s.sortItems.join(QLatin1Char('|')).toStdString() << "\n";
    for (const auto& row : s.cells) {
        for (const auto& cell : row) {
            *out << "[" << cell << "]";
        }
        *out << "\n";
    }
}

Rows Padded(Rows rows) {
    rows.resize(kAreaRows);
    for (auto& row : rows) {
        row.resize(kAreaCols);
    }
    return rows;
}

class GridEdit : public test::TableFileTest {
public:
    using test::TableFileTest::form;
    using test::TableFileTest::Table;

    GridView* Grid() { return form->StringGrid1; }

    // The table, with a hidden cell below the last row too.
    void Start() {
        test::SeenMessageBox seen;
        test::ModalHandler box(test::RecordAndOk(seen), 5000, test::IsMessageBox);
        StartWith(kTable);
        Table().SetCell(1, 5, "below");
        Grid()->setFocus();
    }

    State Now() {
        State s;
        for (int r = 0; r < kAreaRows; ++r) {
            auto& row = s.cells.emplace_back();
            for (int c = 0; c < kAreaCols; ++c) {
                std::string cell(Table().Cell(c, r));
                row.push_back(r == 0 && cell == " " ? std::string() : cell);
            }
        }
        s.cols = Table().ColCount();
        s.rows = Table().RowCount();
        s.sizes = {form->OuterWidth(), form->OuterHeight(), Grid()->OuterWidth(),
                   Grid()->OuterHeight()};
        for (QAction* entry : form->SortItems) {
            s.sortItems << entry->text().trimmed();
        }
        return s;
    }

    void Select(int col, int row, int cols, int rows) {
        Table().SetCurrentCell(col, row);
        Grid()->SelectRange({col, row, cols, rows});
    }
    void SelectColumns(int col, int cols) {
        Grid()->SelectRange({col, 1, cols, Table().RowCount() - 1}, true);
    }
    void Key(int key, Qt::KeyboardModifiers modifiers) {
        Grid()->setFocus();
        QTest::keyClick(Grid(), Qt::Key(key), modifiers);
    }
    // An error box where none is expected fails the test instead of waiting.
    static std::unique_ptr<test::ModalHandler> FailOnErrorBox() {
        return test::ModalHandler::EveryTime(
            [](QWidget* modal) {
                auto* box = static_cast<QMessageBox*>(modal);
                ADD_FAILURE() << "error box: " << box->text().toStdString();
                box->reject();
            },
            test::IsBoxWithIcon(QMessageBox::Critical));
    }
    void Paste(const QString& text) {
        QApplication::clipboard()->setText(text);
        Key(Qt::Key_V, Qt::ControlModifier);
    }
};

TEST_F(GridEdit, EachCommandGivesTheExpectedTableAndSizesAndIsUndoneWhole) {
    const auto unexpected = FailOnErrorBox();
    const Rows start = {{"Name", "Age", "City"},
                        {"Ann", "30", "Oslo"},
                        {"Bob", "25", "Rome", "x2"},
                        {"Cy", "41", "Kyiv"},
                        {},
                        {"", "below"}};
    const QStringList entries{"Name", "Age", "City"};
    const struct Case {
        const char* what;
        std::function<void(GridEdit*)> command;
        Rows cells;
        int cols, rows;
        Sizes grown;  // added to the sizes at the start
        QStringList sortItems;
        QString clipboard;  // null: not looked at
    } cases[] = {
        {"paste inside",
         [](GridEdit* t) {
             t->Select(1, 1, 1, 1);
             t->Paste(QStringLiteral("7\t8\r\n9\t10\r\n"));
         },
         {{"Name", "Age", "City"},
          {"Ann", "7", "8"},
          {"Bob", "9", "10", "x2"},
          {"Cy", "41", "Kyiv"},
          {},
          {"", "below"}},
         3,
         4,
         {0, 0, 0, 0},
         entries,
         {}},
        {"paste growing a row and a column, the hidden value comes into view",
         [](GridEdit* t) {
             t->Select(2, 3, 1, 1);
             t->Paste(QStringLiteral("a\tb\nc\td\n"));
         },
         {{"Name", "Age", "City"},
          {"Ann", "30", "Oslo"},
          {"Bob", "25", "Rome", "x2"},
          {"Cy", "41", "a", "b"},
          {"", "", "c", "d"},
          {"", "below"}},
         4,
         5,
         {kCol, kRow, kCol, kRow},
         entries,
         {}},
        {"quoted and ragged lines",
         [](GridEdit* t) {
             t->Select(0, 2, 1, 1);
             t->Paste(QStringLiteral("\"5\"\"\"\tq\tz\nk\n"));
         },
         {{"Name", "Age", "City"},
          {"Ann", "30", "Oslo"},
          {"5\"", "q", "z", "x2"},
          {"k", "41", "Kyiv"},
          {},
          {"", "below"}},
         3,
         4,
         {0, 0, 0, 0},
         entries,
         {}},
        {"paste from the top left of a block selected",
         [](GridEdit* t) {
             t->Select(1, 2, 2, 2);
             QApplication::clipboard()->setText(QStringLiteral("u"));
             t->Key(Qt::Key_Insert, Qt::ShiftModifier);
         },
         {{"Name", "Age", "City"},
          {"Ann", "30", "Oslo"},
          {"Bob", "u", "Rome", "x2"},
          {"Cy", "41", "Kyiv"},
          {},
          {"", "below"}},
         3,
         4,
         {0, 0, 0, 0},
         entries,
         {}},
        {"copy (Ctrl+Insert)",
         [](GridEdit* t) {
             t->Select(0, 1, 2, 2);
             t->Key(Qt::Key_Insert, Qt::ControlModifier);
         },
         start,
         3,
         4,
         {0, 0, 0, 0},
         entries,
         QStringLiteral("Ann\t30\nBob\t25\n")},
        {"cut (Ctrl+X)",
         [](GridEdit* t) {
             t->Select(1, 2, 2, 2);
             t->Key(Qt::Key_X, Qt::ControlModifier);
         },
         {{"Name", "Age", "City"},
          {"Ann", "30", "Oslo"},
          {"Bob", "", "", "x2"},
          {"Cy", "", ""},
          {},
          {"", "below"}},
         3,
         4,
         {0, 0, 0, 0},
         entries,
         QStringLiteral("25\tRome\n41\tKyiv\n")},
        {"clear (Delete) of whole columns",
         [](GridEdit* t) {
             t->SelectColumns(0, 2);
             t->Key(Qt::Key_Delete, Qt::NoModifier);
         },
         {{"Name", "Age", "City"},
          {"", "", "Oslo"},
          {"", "", "Rome", "x2"},
          {"", "", "Kyiv"},
          {},
          {"", "below"}},
         3,
         4,
         {0, 0, 0, 0},
         entries,
         {}},
        {"delete rows (Ctrl+minus): the rows below move up, hidden cells too",
         [](GridEdit* t) {
             t->Select(1, 1, 1, 2);
             t->Key(Qt::Key_Minus, Qt::ControlModifier);
         },
         {{"Name", "Age", "City"}, {"Cy", "41", "Kyiv"}, {}, {"", "below"}},
         3,
         2,
         {0, -2 * kRow, 0, -2 * kRow},
         entries,
         {}},
        {"delete every data row: the last one stays",
         [](GridEdit* t) {
             t->Select(0, 1, 1, 3);
             t->Key(Qt::Key_Minus, Qt::ControlModifier);
         },
         {{"Name", "Age", "City"}, {"Cy", "41", "Kyiv"}, {}, {"", "below"}},
         3,
         2,
         {0, -2 * kRow, 0, -2 * kRow},
         entries,
         {}},
        {"delete column 0: column 1 becomes the key column",
         [](GridEdit* t) {
             t->SelectColumns(0, 1);
             t->Key(Qt::Key_Minus, Qt::ControlModifier);
         },
         {{"Age", "City"}, {"30", "Oslo"}, {"25", "Rome", "x2"}, {"41", "Kyiv"}, {}, {"below"}},
         2,
         4,
         {-kCol, 0, -kCol, 0},
         {"Age", "City"},
         {}},
        {"delete the last two columns",
         [](GridEdit* t) {
             t->SelectColumns(1, 2);
             t->Key(Qt::Key_Minus, Qt::ControlModifier);
         },
         {{"Name"}, {"Ann"}, {"Bob", "x2"}, {"Cy"}, {}, {}},
         1,
         4,
         {-2 * kCol, 0, -2 * kCol, 0},
         {"Name"},
         {}},
        {"insert a row (Ctrl+Shift+=) above the current row",
         [](GridEdit* t) {
             t->Select(2, 2, 1, 1);
             t->Key(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
         },
         {{"Name", "Age", "City"},
          {"Ann", "30", "Oslo"},
          {},
          {"Bob", "25", "Rome", "x2"},
          {"Cy", "41", "Kyiv"},
          {},
          {"", "below"}},
         3,
         5,
         {0, kRow, 0, kRow},
         entries,
         {}},
        {"insert a column (the keypad's plus) before the columns selected",
         [](GridEdit* t) {
             t->SelectColumns(1, 2);
             t->Key(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
         },
         {{"Name", "", "Age", "City"},
          {"Ann", "", "30", "Oslo"},
          {"Bob", "", "25", "Rome", "x2"},
          {"Cy", "", "41", "Kyiv"},
          {},
          {"", "", "below"}},
         4,
         4,
         {kCol, 0, kCol, 0},
         {"Name", "", "Age", "City"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        const State before = Now();
        ASSERT_EQ(before.cells, Padded(start));
        QApplication::clipboard()->setText(QStringLiteral("before"));
        c.command(this);
        State expected{Padded(c.cells),
                       c.cols,
                       c.rows,
                       {before.sizes.formWidth + c.grown.formWidth,
                        before.sizes.formHeight + c.grown.formHeight,
                        before.sizes.gridWidth + c.grown.gridWidth,
                        before.sizes.gridHeight + c.grown.gridHeight},
                       c.sortItems};
        const State after = Now();
        EXPECT_EQ(after, expected);
        if (!c.clipboard.isNull()) {
            EXPECT_EQ(QApplication::clipboard()->text(), c.clipboard);
        }
        if (after == before) {
            continue;  // a copy: nothing to undo
        }
        EXPECT_EQ(form->Document().History().Count(), 1u) << "one change";
        Key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(Now(), before) << "undone";
        Key(Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(Now(), after) << "done again";
    }
}

// Rows added past the threshold: the grid stops growing and the window makes
// room for the scroll bar once; deleting them takes off only what the rows
// within the threshold added, the room stays.
TEST_F(GridEdit, RowsPastTheThresholdAndBackGrowAndShrinkAsAddRowDoes) {
    const auto unexpected = FailOnErrorBox();
    Start();
    form->countRows = 5;
    const State start = Now();
    Select(0, 3, 1, 1);
    Paste(QStringLiteral("a\nb\nc\nd\n"));  // rows 3 to 6: the table grows to 7 rows
    State s = Now();
    EXPECT_EQ(s.rows, 7);
    // Rows 5 and 6 are added at counts 4 and 5 (within 5); the 7th past it.
    EXPECT_EQ(s.sizes, (Sizes{start.sizes.formWidth + 13, start.sizes.formHeight + 2 * kRow,
                              start.sizes.gridWidth + 20, start.sizes.gridHeight + 2 * kRow}));
    EXPECT_FALSE(form->VertScrollRoomPending);
    Select(0, 1, 1, 5);
    Key(Qt::Key_Minus, Qt::ControlModifier);
    s = Now();
    EXPECT_EQ(s.rows, 2);
    EXPECT_EQ(s.sizes, (Sizes{start.sizes.formWidth + 13, start.sizes.formHeight - 2 * kRow,
                              start.sizes.gridWidth + 20, start.sizes.gridHeight - 2 * kRow}));
    EXPECT_FALSE(form->VertScrollRoomPending) << "the room is never given back";
    Key(Qt::Key_Z, Qt::ControlModifier);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Now(), start);
    EXPECT_TRUE(form->VertScrollRoomPending) << "undo puts back what was there";
}

TEST_F(GridEdit, PastedValuesAreCleanedAndTheUserToldOnce) {
    const auto unexpected = FailOnErrorBox();
    Start();
    Select(1, 1, 1, 1);
    test::SeenMessageBox seen;
    auto box = test::AnswerBox(QMessageBox::Information, test::PressKey(Qt::Key_Return), seen);
    Paste(QStringLiteral("ok\t1, 5\nx (y)\tfine\n"));
    EXPECT_EQ(Table().Cell(1, 1), "ok");
    EXPECT_EQ(Table().Cell(2, 1), "15");
    EXPECT_EQ(Table().Cell(1, 2), "xy");
    EXPECT_EQ(Table().Cell(2, 2), "fine");
    EXPECT_EQ(seen.text,
              QStringLiteral("Из вставленных значений убраны пробелы, запятые, скобки и "
                             "управляющие символы, которых таблица не может хранить: 2 значений "
                             "(первое — строка 1, столбец 3)."));
    EXPECT_EQ(form->Document().History().Count(), 1u);
}

TEST_F(GridEdit, AValueOutsideTheEncodingRefusesThePasteWhole) {
    Start();  // a Windows-1251 table
    const State before = Now();
    Select(0, 1, 1, 1);
    test::SeenMessageBox seen;
    auto box = test::AnswerBox(QMessageBox::Critical, test::PressKey(Qt::Key_Return), seen);
    Paste(QStringLiteral("Жук\tok\nfine\t日本\n"));
    EXPECT_EQ(seen.text,
              QStringLiteral("Вставка не сделана: значение «日本» (строка 2, столбец 2) содержит "
                             "знаки, которых нет в кодировке Windows-1251, в которой хранится "
                             "таблица. Таблица не изменилась."));
    EXPECT_EQ(Now(), before);
    EXPECT_EQ(form->Document().History().Count(), 0u);
    EXPECT_FALSE(form->Document().HasUnsavedChanges());
}

TEST_F(GridEdit, CyrillicTextIsCopiedAndPastedInTheTablesEncoding) {
    const auto unexpected = FailOnErrorBox();
    Start();
    Select(0, 1, 1, 1);
    Paste(QStringLiteral("Жук\t«№»\n"));
    EXPECT_EQ(Table().Cell(0, 1), "\xC6\xF3\xEA");
    EXPECT_EQ(Table().Cell(1, 1), "\xAB\xB9\xBB");
    QApplication::clipboard()->clear();
    Select(0, 1, 2, 1);
    Key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Жук\t«№»\n"));
}

// What Qt gives for the keys under a Russian layout: with Ctrl the Latin key
// of the X keymap's other group, or where there is none, the Cyrillic letter
// on that key; the text is the Cyrillic letter either way.
TEST_F(GridEdit, TheKeysWorkUnderARussianLayout) {
    struct Press {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        GridEditCommands::Command command;
    } presses[] = {
        {Qt::Key_V, Qt::ControlModifier, QStringLiteral("м"), GridEditCommands::Command::Paste},
        {u'М', Qt::ControlModifier, QStringLiteral("м"), GridEditCommands::Command::Paste},
        {u'Ч', Qt::ControlModifier, QStringLiteral("ч"), GridEditCommands::Command::Cut},
        {u'С', Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("С"),
         GridEditCommands::Command::Copy},
        {Qt::Key_Minus, Qt::ControlModifier, QStringLiteral("-"),
         GridEditCommands::Command::DeleteLines},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("+"),
         GridEditCommands::Command::InsertLines},
    };
    for (const Press& p : presses) {
        const QKeyEvent event(QEvent::KeyPress, p.key, p.modifiers, p.text);
        EXPECT_EQ(GridEditCommands::CommandOf(event), p.command) << p.text.toStdString();
    }
    // Ctrl with a letter of no command, and Ctrl+C (Add column), are none.
    EXPECT_EQ(GridEditCommands::CommandOf(
                  QKeyEvent(QEvent::KeyPress, u'С', Qt::ControlModifier, QStringLiteral("с"))),
              std::nullopt);
    EXPECT_EQ(GridEditCommands::CommandOf(
                  QKeyEvent(QEvent::KeyPress, u'Ф', Qt::ControlModifier, QStringLiteral("ф"))),
              std::nullopt);

    // And through the grid: Ctrl+М pastes.
    const auto unexpected = FailOnErrorBox();
    Start();
    Select(1, 1, 1, 1);
    QApplication::clipboard()->setText(QStringLiteral("55"));
    QKeyEvent press(QEvent::KeyPress, u'М', Qt::ControlModifier, QStringLiteral("м"));
    QApplication::sendEvent(Grid(), &press);
    EXPECT_EQ(Table().Cell(1, 1), "55");
}

// In the cell editor the keys act on the editor's text, as in any text
// field; the table and its history are left alone.
TEST_F(GridEdit, InTheCellEditorTheKeysActOnItsText) {
    Start();
    Select(1, 1, 1, 1);
    QTest::keyClick(Grid(), Qt::Key_F2);
    QLineEdit* editor = Grid()->OpenCellEditor();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("30"));
    QApplication::clipboard()->setText(QStringLiteral("77"));
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("7777"));
    QTest::keyClick(editor, Qt::Key_Home);
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(editor->text(), QStringLiteral("777"));
    const int rows = Table().RowCount();
    const int cols = Table().ColCount();
    QTest::keyClick(editor, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Table().RowCount(), rows);
    EXPECT_EQ(Table().ColCount(), cols);
    EXPECT_EQ(Grid()->OpenCellEditor(), editor) << "the editor stays open";
    EXPECT_EQ(Table().Cell(0, 1), "Ann");
    EXPECT_EQ(Table().Cell(2, 1), "Oslo");
    EXPECT_EQ(form->Document().History().Count(), 0u);

    // The add-column field too.
    QTest::keyClick(editor, Qt::Key_Return);
    form->Edit1->show();
    form->Edit1->setText(QStringLiteral("abc"));
    form->Edit1->setFocus();
    form->Edit1->selectAll();
    QTest::keyClick(form->Edit1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(form->Edit1, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("abc"));
    QTest::keyClick(form->Edit1, Qt::Key_Delete);
    EXPECT_EQ(form->Edit1->text(), QString());
    EXPECT_EQ(form->Document().History().Count(), 1u) << "only the cell typed";
}

// Shift+arrows, Shift+click and a drag select rectangles; Ctrl or Shift on a
// title selects whole columns, a plain click there nothing; the current cell
// stays the one the other commands use.
TEST_F(GridEdit, SelectionByKeysMouseAndTitles) {
    Start();
    Table().SetCurrentCell(0, 1);
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(Grid(), Qt::Key_Down, Qt::ShiftModifier);
    CellRange r = Grid()->SelectedRange();
    EXPECT_EQ((std::vector<int>{r.col, r.row, r.cols, r.rows}), (std::vector<int>{0, 1, 2, 2}));
    EXPECT_EQ(Table().Col(), 1);
    EXPECT_EQ(Table().Row(), 2);
    EXPECT_FALSE(Grid()->WholeColumnsSelected());

    QWidget* cells = Grid()->viewport();
    const auto centre = [&](int col, int row) {
        return Grid()->visualRect(Model().IndexOfCell(col, row)).center();
    };
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, centre(2, 1));
    QTest::mouseClick(cells, Qt::LeftButton, Qt::ShiftModifier, centre(1, 3));
    r = Grid()->SelectedRange();
    EXPECT_EQ((std::vector<int>{r.col, r.row, r.cols, r.rows}), (std::vector<int>{1, 1, 2, 3}));

    QTest::mousePress(cells, Qt::LeftButton, Qt::NoModifier, centre(0, 3));
    QTest::mouseMove(cells, centre(1, 2));
    QTest::mouseRelease(cells, Qt::LeftButton, Qt::NoModifier, centre(1, 2));
    r = Grid()->SelectedRange();
    EXPECT_EQ((std::vector<int>{r.col, r.row, r.cols, r.rows}), (std::vector<int>{0, 2, 2, 2}));

    // A click on another cell of the block makes it the current cell alone;
    // it opens no editor (only a click on the current cell does).
    // The editor opens a double click's time after the click.
    const int editDelay = QApplication::doubleClickInterval() + 100;
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, centre(1, 3));
    QTest::qWait(editDelay);
    EXPECT_EQ(Grid()->OpenCellEditor(), nullptr);
    r = Grid()->SelectedRange();
    EXPECT_EQ((std::vector<int>{r.col, r.row, r.cols, r.rows}), (std::vector<int>{1, 3, 1, 1}));
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, centre(1, 3));
    QTest::qWait(editDelay);
    EXPECT_NE(Grid()->OpenCellEditor(), nullptr) << "a click on the current cell edits it";
    Grid()->CloseCellEditor();

    QHeaderView* titles = Grid()->horizontalHeader();
    const auto title = [&](int col) {
        return QPoint(titles->sectionViewportPosition(col) + 5, titles->height() / 2);
    };
    Table().SetCurrentCell(0, 2);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, Qt::NoModifier, title(1));
    EXPECT_FALSE(Grid()->WholeColumnsSelected()) << "a plain click on a title does nothing";
    EXPECT_EQ(Table().Col(), 0);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, Qt::ControlModifier, title(1));
    EXPECT_TRUE(Grid()->WholeColumnsSelected());
    r = Grid()->SelectedRange();
    EXPECT_EQ((std::vector<int>{r.col, r.row, r.cols, r.rows}), (std::vector<int>{1, 1, 1, 3}));
    EXPECT_EQ(Table().Col(), 1);
    EXPECT_EQ(Table().Row(), 2) << "the current cell keeps its row";
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, Qt::ShiftModifier, title(2));
    r = Grid()->SelectedRange();
    EXPECT_EQ((std::vector<int>{r.col, r.cols}), (std::vector<int>{1, 2}));
    EXPECT_TRUE(Grid()->WholeColumnsSelected());

    QTest::keyClick(Grid(), Qt::Key_Down);
    EXPECT_FALSE(Grid()->WholeColumnsSelected()) << "a cell chosen ends the columns' selection";
}

// A change whose undo would not fit the history's budget is made only when
// the user agrees; Escape and Return both keep the table as it is.
TEST_F(GridEdit, AChangeThatCannotBeUndoneAsksFirst) {
    Start();
    const struct Case {
        test::BoxAnswer answer;
        bool made;
    } cases[] = {
        {test::ClickButton(QStringLiteral("Продолжить")), true},
        {test::ClickButton(QStringLiteral("Отмена")), false},
        {test::PressKey(Qt::Key_Escape), false},
        {test::PressKey(Qt::Key_Return), false},
    };
    for (const Case& c : cases) {
        test::SeenMessageBox seen;
        auto box = test::AnswerBox(QMessageBox::Warning, c.answer, seen);
        EXPECT_EQ(form->Changes().ConfirmWithoutUndo(10'000'000), c.made);
        EXPECT_EQ(seen.text, QStringLiteral("Это изменение нельзя будет отменить: оно затрагивает "
                                            "10000000 строк. Продолжить?"));
    }
}

// The commands run as long work with «Отмена»; cancelled, the table stays as
// it was.
TEST_F(GridEdit, APasteRunsAsLongWorkAndCancelLeavesTheTable) {
    const auto unexpected = FailOnErrorBox();
    Start();
    const State before = Now();
    form->Work().SetShowAfter(std::chrono::milliseconds::zero());
    std::atomic<bool> cancelled{false};
    form->Work().SetWorkerStartForTests([&] {
        while (!cancelled.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    QStringList texts;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<ProgressWindow*>(w);
            if (window != nullptr && window->isVisible() && window->CancelButton() != nullptr &&
                window->CancelButton()->isEnabled()) {
                texts << window->Text()->text();
                window->CancelButton()->click();
                cancelled = true;
            }
        }
    });
    press.start(10);
    Select(1, 1, 1, 1);
    // Enough rows for the work to look at its cancel.
    Paste(QStringLiteral("a\tb\n").repeated(5000));
    press.stop();
    form->Work().SetWorkerStartForTests({});
    EXPECT_TRUE(cancelled.load());
    EXPECT_EQ(texts, QStringList({QStringLiteral("Запись ячеек…")}));
    EXPECT_EQ(Now(), before);
    EXPECT_EQ(form->Document().History().Count(), 0u);
}

}  // namespace
