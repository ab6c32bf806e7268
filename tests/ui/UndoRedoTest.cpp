// Ctrl+Z and Ctrl+Y (Ctrl+Shift+Z) in the grid: each change taken back and
// done again exactly, the history's bounds, and unsaved changes as the place
// in the history.

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "TableFileFixture.h"
#include "UiTestSupport.h"
#include "document/TableHistory.h"
#include "ui/window/Unit1.h"
#include "ui/window/WindowChanges.h"
#include "ui/work/LongWork.h"

using namespace tablitsa;
namespace test = tablitsa::test;

namespace {

// No column is in order. Two rows hold a value beyond the last column, which
// a sort leaves in place.
const std::string kTable =
    "--Name (Age, City)--\r\n"
    "Cid (41, Rome, x1)\r\n"
    "Ann (25, Kyiv)\r\n"
    "Bob (30, Oslo, x3)\r\n";

// Everything a change may touch: every cell over an area wider and taller
// than the counts, the counts, the current cell, the four sizes, the two
// scroll-room flags and the sort entries.
struct WindowState {
    std::vector<std::string> cells;
    int cols, rows, col, row;
    int formWidth, formHeight, gridWidth, gridHeight;
    bool vertPending, horzPending;
    QStringList sortItems;
    bool operator==(const WindowState&) const = default;
};

void PrintTo(const WindowState& s, std::ostream* out) {
    *out << s.cols << "x" << s.rows << " at " << s.col << "," << s.row << " window " << s.formWidth
         << "x" << s.formHeight << " grid " << s.gridWidth << "x" << s.gridHeight << " pending "
         << s.vertPending << s.horzPending << " entries "
         << s.sortItems.join(QLatin1Char('|')).toStdString() << " cells";
    for (const std::string& cell : s.cells) {
        *out << " [" << cell << "]";
    }
}

class UndoRedo : public test::TableFileTest {
public:
    // The cases below drive the window through a pointer to the fixture.
    using test::TableFileTest::form;
    using test::TableFileTest::Table;

    GridView* Grid() { return form->StringGrid1; }

    // A table's hidden values are told at its load: that box is answered.
    void StartWith(const std::string& bytes) {
        test::SeenMessageBox seen;
        test::ModalHandler box(test::RecordAndOk(seen), 5000, test::IsMessageBox);
        test::TableFileTest::StartWith(bytes);
    }

    WindowState Now() {
        WindowState s{};
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 6; ++c) {
                s.cells.emplace_back(Table().Cell(c, r));
            }
        }
        s.cols = Table().ColCount();
        s.rows = Table().RowCount();
        s.col = Table().Col();
        s.row = Table().Row();
        s.formWidth = form->OuterWidth();
        s.formHeight = form->OuterHeight();
        s.gridWidth = Grid()->OuterWidth();
        s.gridHeight = Grid()->OuterHeight();
        s.vertPending = form->VertScrollRoomPending;
        s.horzPending = form->HorzScrollRoomPending;
        for (QAction* entry : form->SortItems) {
            s.sortItems << entry->text();
        }
        return s;
    }

    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        Grid()->setFocus();
        QTest::keyClick(Grid(), Qt::Key(key), modifiers);
    }
    void Undo() { Key(Qt::Key_Z); }
    void Redo() { Key(Qt::Key_Y); }

    // Types `text` into the cell as a user does, and closes the editor.
    void TypeInto(int col, int row, const QString& text) {
        Grid()->setFocus();
        Table().SetCurrentCell(col, row);
        QTest::keyClick(Grid(), Qt::Key_F2);
        ASSERT_NE(Grid()->OpenCellEditor(), nullptr);
        Grid()->OpenCellEditor()->selectAll();
        test::TypeText(text);
        QTest::keyClick(Grid()->OpenCellEditor(), Qt::Key_Return);
        QApplication::processEvents();  // the delegate closes it from the event loop
        ASSERT_EQ(Grid()->OpenCellEditor(), nullptr);
    }
    void AddColumn(const QString& name) {
        form->N1->trigger();
        form->Edit1->setText(name);
        form->Button1->click();
    }
    void SortBy(int col) { form->SortItems.at(static_cast<std::size_t>(col))->trigger(); }
};

TEST_F(UndoRedo, EachChangeIsTakenBackAndDoneAgainExactly) {
    const struct Case {
        const char* what;
        std::function<void(UndoRedo*)> prepare;  // not a change itself
        std::function<void(UndoRedo*)> change;
    } cases[] = {
        {"a typed cell", [](UndoRedo* t) { t->Table().SetCurrentCell(1, 2); },
         [](UndoRedo* t) { t->TypeInto(1, 2, QStringLiteral("Жук")); }},
        {"Add row, the window grows", nullptr, [](UndoRedo* t) { t->form->N2->trigger(); }},
        {"Add row past the threshold, the vertical room made",
         [](UndoRedo* t) { t->form->countRows = 2; }, [](UndoRedo* t) { t->form->N2->trigger(); }},
        {"Add row past the threshold, the room made before",
         [](UndoRedo* t) {
             t->form->countRows = 2;
             t->form->N2->trigger();
         },
         [](UndoRedo* t) { t->form->N2->trigger(); }},
        {"Add column, the window widens", nullptr,
         [](UndoRedo* t) { t->AddColumn(QStringLiteral("Страна")); }},
        {"Add column over a hidden title and values",
         [](UndoRedo* t) { t->Table().SetCell(3, 0, "old title"); },
         [](UndoRedo* t) { t->AddColumn(QString()); }},
        {"Add column past the threshold, the horizontal room made",
         [](UndoRedo* t) { t->form->countColumns = 3; },
         [](UndoRedo* t) { t->AddColumn(QStringLiteral("D")); }},
        {"a sort by the city, hidden values stay", nullptr, [](UndoRedo* t) { t->SortBy(2); }},
        {"a sort after Widen and a panel shown and hidden",
         [](UndoRedo* t) {
             t->form->N7->trigger();
             t->form->N5->trigger();
             t->form->Button2->click();
         },
         [](UndoRedo* t) { t->SortBy(1); }},
        {"Add column after Widen, the sort entries follow the columns",
         [](UndoRedo* t) {
             t->AddColumn(QStringLiteral("D"));
             t->form->N7->trigger();  // gives the added column its entry
         },
         [](UndoRedo* t) { t->AddColumn(QStringLiteral("E")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartWith(kTable);
        Table().SetCurrentCell(2, 3);
        if (c.prepare) {
            c.prepare(this);
        }
        const WindowState before = Now();
        c.change(this);
        const WindowState after = Now();
        ASSERT_NE(after, before);
        if (std::string(c.what).find("sort") != std::string::npos) {
            EXPECT_EQ(Table().Cell(3, 1), "x1") << "the hidden value stays at its row";
            EXPECT_EQ(Table().Cell(3, 3), "x3");
        }
        // A panel shown and hidden between is no change.
        form->N5->trigger();
        form->Button2->click();

        Undo();
        EXPECT_EQ(Now(), before) << "undo";
        Redo();
        EXPECT_EQ(Now(), after) << "redo";
        Undo();
        Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(Now(), after) << "Ctrl+Shift+Z redoes";
    }
}

// Widen gives an added column its sort entry; taking the column back takes
// the entry with it, and the other entries keep their columns.
TEST_F(UndoRedo, UndoOfAColumnWidenGaveAnEntryRebuildsTheEntries) {
    StartWith(kTable);
    AddColumn(QStringLiteral("D"));
    form->N7->trigger();
    ASSERT_EQ(Now().sortItems, QStringList({"Name", "Age", "City", "D"}));
    Undo();
    EXPECT_EQ(Table().ColCount(), 3);
    EXPECT_EQ(Now().sortItems, QStringList({"Name", "Age", "City"}));
    Redo();
    EXPECT_EQ(Table().ColCount(), 4);
    EXPECT_EQ(Now().sortItems, QStringList({"Name", "Age", "City"})) << "as Add column left them";
    SortBy(2);
    SortBy(0);
    EXPECT_EQ(Table().Cell(0, 1), "Ann");
}

// Undo and redo make the sort entries anew only when the columns in view or
// their titles change: after the others the very entries stay, those of a
// group already opened included.
TEST_F(UndoRedo, TheSortEntriesStayUnlessTheirColumnsChange) {
    std::string wide = "--c0 (";
    for (int c = 1; c < 600; ++c) {
        wide += "c" + std::to_string(c) + (c + 1 < 600 ? ", " : ")--\r\n");
    }
    wide += "b (1)\r\na (2)\r\n";
    const struct Case {
        const char* what;
        std::string table;
        std::function<void(UndoRedo*)> change;
    } cases[] = {
        {"a typed cell", kTable, [](UndoRedo* t) { t->TypeInto(1, 2, QStringLiteral("7")); }},
        {"a sort", kTable, [](UndoRedo* t) { t->SortBy(2); }},
        {"an added row", kTable, [](UndoRedo* t) { t->form->N2->trigger(); }},
        {"an added column without its entry", kTable,
         [](UndoRedo* t) { t->AddColumn(QStringLiteral("D")); }},
        {"a sort of a wide table", wide, [](UndoRedo* t) { t->SortBy(599); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartWith(c.table);
        const QList<QAction*> entries(form->SortItems.begin(), form->SortItems.end());
        c.change(this);
        Undo();
        EXPECT_EQ(QList<QAction*>(form->SortItems.begin(), form->SortItems.end()), entries);
        Redo();
        EXPECT_EQ(QList<QAction*>(form->SortItems.begin(), form->SortItems.end()), entries);
    }
}

TEST_F(UndoRedo, ChangesAreUndoneInTurnAndANewChangeDropsTheRedo) {
    StartWith(kTable);
    const WindowState start = Now();
    TypeInto(0, 1, QStringLiteral("Zoe"));
    const WindowState typed = Now();
    form->N2->trigger();
    SortBy(0);
    AddColumn(QStringLiteral("D"));
    EXPECT_EQ(form->Document().History().Count(), 4u);
    Undo();
    Undo();
    Undo();
    EXPECT_EQ(Now(), typed);
    Undo();
    EXPECT_EQ(Now(), start);
    Redo();
    TypeInto(1, 1, QStringLiteral("99"));  // the three undone are gone
    const WindowState latest = Now();
    Redo();
    EXPECT_EQ(Now(), latest);
    EXPECT_EQ(form->Document().History().Count(), 2u);
}

// Counts the progress windows that show: long work under way.
class ProgressShows : public QObject {
public:
    ProgressShows() { qApp->installEventFilter(this); }
    ~ProgressShows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (qobject_cast<ProgressWindow*>(watched) != nullptr && event->type() == QEvent::Show) {
            texts << static_cast<ProgressWindow*>(watched)->Text()->text();
        }
        return false;
    }
    QStringList texts;
};

// Rows move back and forth as the sort moved them: on a worker, with the
// progress window; other changes are taken back at once.
TEST_F(UndoRedo, ASortIsTakenBackAsLongWork) {
    StartWith(kTable);
    form->Work().SetShowAfter(std::chrono::milliseconds::zero());
    ProgressShows shows;
    SortBy(0);
    form->N2->trigger();
    Undo();
    EXPECT_EQ(shows.texts.size(), 1) << "Add row is no long work";
    Undo();
    Redo();
    EXPECT_EQ(shows.texts, QStringList({"Сортировка…", "Сортировка…", "Сортировка…"}));
}

TEST_F(UndoRedo, AnEditorClosedWithTheSameTextIsNoChange) {
    StartWith(kTable);
    TypeInto(1, 1, QStringLiteral("41"));
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_F2);
    QTest::keyClick(Grid()->OpenCellEditor(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(form->Document().History().Count(), 0u);
    EXPECT_FALSE(form->Document().HasUnsavedChanges());
}

// In the cell editor and in the add-column field the keys act on the field's
// own text; the table's history is left alone.
TEST_F(UndoRedo, CtrlZInAFieldUndoesTheFieldsOwnText) {
    StartWith(kTable);
    form->N2->trigger();
    const WindowState added = Now();

    Grid()->setFocus();
    Table().SetCurrentCell(1, 1);
    QTest::keyClick(Grid(), Qt::Key_F2);
    QLineEdit* editor = Grid()->OpenCellEditor();
    ASSERT_NE(editor, nullptr);
    editor->end(false);
    test::TypeText(QStringLiteral("7"));
    EXPECT_EQ(Table().Cell(1, 1), "417");
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("41"));
    EXPECT_EQ(Table().Cell(1, 1), "41");
    EXPECT_EQ(Table().RowCount(), added.rows) << "the added row stays";
    QTest::keyClick(editor, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Table().Cell(1, 1), "417");
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();

    form->N1->trigger();
    form->Edit1->setFocus();
    test::TypeText(QStringLiteral("Год"));
    QTest::keyClick(form->Edit1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form->Edit1->text(), QString());
    QTest::keyClick(form->Edit1, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("Год"));
    EXPECT_EQ(Table().RowCount(), added.rows);
    EXPECT_EQ(Table().Cell(1, 1), "417");
}

TEST_F(UndoRedo, ALoadEmptiesTheHistoryAndAFailedOpenKeepsIt) {
    StartWith(kTable);
    form->N2->trigger();
    ASSERT_EQ(form->Document().History().Count(), 1u);

    // Open of a file that is no table: the message, and the history stays.
    const std::string bad = files.filePath("bad.txt").toStdString();
    test::WriteFile(bad, "no title here\r\n");
    {
        test::SeenMessageBox question;
        test::SeenMessageBox error;
        auto discard = test::AnswerBox(QMessageBox::Question,
                                       test::ClickButton(QStringLiteral("Не сохранять")), question);
        auto dialog = test::AnswerFileDialog(bad);
        auto ok = test::AnswerBox(QMessageBox::Critical, test::PressKey(Qt::Key_Return), error);
        form->N8->trigger();
        EXPECT_TRUE(question.seen && error.seen);
    }
    EXPECT_EQ(form->Document().History().Count(), 1u);
    Undo();
    EXPECT_EQ(Table().RowCount(), 4);

    Redo();
    form->TablePath = table;
    {
        test::SeenMessageBox seen;
        test::ModalHandler box(test::RecordAndOk(seen), 5000, test::IsMessageBox);
        form->LoadTable();
    }
    EXPECT_EQ(form->Document().History().Count(), 0u);
    Undo();
    EXPECT_EQ(Table().RowCount(), 4) << "nothing to undo after a load";
}

// Unsaved exactly when the place in the history differs from the place of
// the last load or write.
TEST_F(UndoRedo, UnsavedChangesAreThePlaceInTheHistory) {
    // No hidden values: the first Save asks nothing.
    StartWith("--Name (Age, City)--\r\nCid (41, Rome)\r\nAnn (25, Kyiv)\r\nBob (30, Oslo)\r\n");
    EXPECT_FALSE(form->Document().HasUnsavedChanges());
    TypeInto(1, 1, QStringLiteral("26"));
    EXPECT_TRUE(form->Document().HasUnsavedChanges());
    Undo();
    EXPECT_FALSE(form->Document().HasUnsavedChanges()) << "back where the load left it";
    Redo();
    EXPECT_TRUE(form->Document().HasUnsavedChanges());

    form->N12->trigger();  // Save writes the grid's file
    EXPECT_FALSE(form->Document().HasUnsavedChanges());
    Undo();
    EXPECT_TRUE(form->Document().HasUnsavedChanges()) << "the file holds the edit";
    Redo();
    EXPECT_FALSE(form->Document().HasUnsavedChanges());

    // Away from the saved place and onto another branch: never back.
    Undo();
    SortBy(0);
    EXPECT_TRUE(form->Document().HasUnsavedChanges());
    Undo();
    EXPECT_TRUE(form->Document().HasUnsavedChanges());

    // A sort that moves nothing is no change.
    Redo();
    const std::size_t count = form->Document().History().Count();
    SortBy(0);
    EXPECT_EQ(form->Document().History().Count(), count);

    // Back at the saved place the window closes without a question.
    Undo();
    TypeInto(1, 1, QStringLiteral("26"));
    form->N12->trigger();
    form->N2->trigger();
    Undo();
    test::ModalHandler noQuestion([](QWidget* box) { box->close(); }, 300, test::IsMessageBox);
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(noQuestion.Seen());
}

}  // namespace
