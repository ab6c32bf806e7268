// The context menu's right click and submenu font, and what a screen reader
// hears of the window.

#include <QAccessible>
#include <QAction>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QWindow>

#include "FormFixture.h"
#include "ScratchFiles.h"
#include "ui/work/CommandBoundary.h"

using namespace tablitsa;
using tablitsa::test::FormTest;

namespace {

// Drives a loaded three-column table through the real window, so the tests can check the menu, the
// open editor and the selection together.
class WindowParts : public FormTest {
protected:
    // Fills the grid without the Open dialog: the path is put in TablePath first, because
    // LoadTable takes no argument. The first line of the file becomes the titles, so Ann is view
    // row 0 and store row 1.
    void LoadPeople() {
        const std::string path = dir.filePath(QStringLiteral("t.txt")).toStdString();
        test::WriteFile(
            path, "--Name (Age, City)--\r\nAnn (30, Oslo)\r\nBob (4, Rome)\r\nEve (7, Kyiv)\r\n");
        form->TablePath = path;
        RunCommand(form.get(), [this] { form->LoadTable(); });
    }
    // A click of `button` on the view's cell at `row`, `column`, delivered
    // to the window as the window system delivers it.
    void ClickCell(Qt::MouseButton button, int row, int column) {
        GridView* grid = form->StringGrid1;
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        // The click goes to the native window, not to the grid, so Qt itself picks the widget
        // under the point. The position must then be in window coordinates, while visualRect
        // answers in viewport ones; hence the mapTo.
        QTest::mouseClick(form->windowHandle(), button, {},
                          grid->viewport()->mapTo(form.get(), cell.center()));
    }

    QTemporaryDir dir;
};

TEST_F(WindowParts, ARightClickOnADataCellOpensTheMenuAndChangesNothing) {
    LoadPeople();
    GridView* grid = form->StringGrid1;
    grid->setFocus();
    // Current moves from view row 0 to row 1 and both stay selected. The text typed next therefore
    // lands in store row 2, one further down because of the title row.
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);  // a selection of two cells
    test::TypeText(QStringLiteral("Ян"));
    QLineEdit* editor = grid->OpenCellEditor();
    ASSERT_NE(editor, nullptr);
    const QModelIndex current = grid->currentIndex();
    const QModelIndexList selected = grid->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 2);

    // Column 2, row 2 lies outside the two selected cells of column 0, so a right click that moved
    // the current cell or the selection would show in the checks below.
    ClickCell(Qt::RightButton, 2, 2);
    EXPECT_EQ(QApplication::activePopupWidget(), form->PopupMenu1);
    EXPECT_EQ(grid->currentIndex(), current);
    EXPECT_EQ(grid->selectionModel()->selectedIndexes(), selected);
    EXPECT_EQ(grid->OpenCellEditor(), editor) << "the editor stays open";
    form->PopupMenu1->close();
    QApplication::processEvents();
    EXPECT_EQ(grid->OpenCellEditor(), editor);
    EXPECT_EQ(grid->currentIndex(), current);
    // Two typed letters are two bytes here: the store keeps one byte per letter. They are already
    // in the store while the editor is still open.
    EXPECT_EQ(Table().Cell(0, 2), "\xDF\xED") << "the text typed so far";

    // A left click still moves the current cell, and the editor closes.
    ClickCell(Qt::LeftButton, 2, 2);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(2, 2));
    EXPECT_EQ(grid->OpenCellEditor(), nullptr);
    EXPECT_TRUE(grid->hasFocus());
}

TEST_F(WindowParts, TheSortSubmenuUsesTheWindowsFont) {
    // The load has to come first, since N6 has no submenu until a table is loaded.
    LoadPeople();
    QMenu* sortMenu = form->N6->menu();
    ASSERT_NE(sortMenu, nullptr);
    // QFontInfo tells the font really used for drawing, which can differ from the one a widget
    // asks for.
    const QFontInfo window(form->font()), sort(sortMenu->font()), menu(form->PopupMenu1->font());
    EXPECT_EQ(sort.pixelSize(), window.pixelSize());
    EXPECT_EQ(sort.family(), window.family());
    EXPECT_EQ(sort.pixelSize(), menu.pixelSize());
}

TEST_F(WindowParts, AScreenReaderHearsANamedFrameAndNamedControls) {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window) << "a frame, not a filler";
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Таблица"));

    struct Control {
        QWidget* widget;
        QAccessible::Role role;
        QString name;
    } controls[] = {
        {form->StringGrid1, QAccessible::Table, QStringLiteral("Таблица")},
        {form->Edit1, QAccessible::EditableText, QStringLiteral("Название столбца")},
        {form->Button1, QAccessible::Button, QStringLiteral("Добавить")},
        {form->Button2, QAccessible::Button, QStringLiteral("ОК")},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name.toStdString());
        // Qt owns the interface it returns, so nothing is deleted here. The edit field and buttons
        // are still hidden and are queried all the same.
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->role(), c.role);
        EXPECT_EQ(control->text(QAccessible::Name), c.name);
    }
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(form->Edit1);
    EXPECT_EQ(field->text(QAccessible::Description), QStringLiteral("Введите название столбца"))
        << "the hint stays the description";
    // The grid is still read as a table of cells.
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(form->StringGrid1);
    ASSERT_NE(grid->tableInterface(), nullptr);
    EXPECT_EQ(grid->tableInterface()->columnCount(), Table().ColCount());
}

}  // namespace
