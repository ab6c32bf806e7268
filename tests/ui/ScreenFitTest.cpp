// The window, the grid and the file dialogs stay inside the available screen
// area. Built twice: for the tests' usual screen, and for the same screen at
// scale factor 2.

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include <string>

#include "FormFixture.h"
#include "ScratchFiles.h"
#include "TableTexts.h"
#include "ui/base/ScreenRoom.h"
#include "ui/dialogs/TableFileDialog.h"
#include "ui/work/CommandBoundary.h"

using namespace tablitsa;
using tablitsa::test::FormTest;
using tablitsa::test::ModalHandler;

namespace {

class ScreenFit : public FormTest {
protected:
    void Settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }
    static QRect OnScreen(const QWidget* widget) {
        return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
    }

    static constexpr int kColumns = 12;
    static constexpr int kDataRows = 40;

    void LoadBigTable() {
        const std::string path = dir.filePath(QStringLiteral("big.txt")).toStdString();
        test::WriteFile(path, test::MakeTable(kColumns, kDataRows));
        form->TablePath = path;
        RunCommand(form.get(), [this] { form->LoadTable(); });
        Settle();
    }

    QTemporaryDir dir;
};

// A table far larger than the screen: the commands' sizes stay as computed,
// while the window ends at the available area's bottom-right corner and the
// grid, its last visible row and both its scroll bars lie inside it.
TEST_F(ScreenFit, ABigTableLeavesTheWholeWindowOnTheScreen) {
    LoadBigTable();

    EXPECT_EQ(form->OuterWidth(), 100 * kColumns + 38);
    EXPECT_EQ(form->OuterHeight(), 24 * (kDataRows + 1) + 60);
    EXPECT_EQ(form->StringGrid1->OuterHeight(), 24 * (kDataRows + 1) + 10);

    const QRect available = form->screen()->availableGeometry();
    const QRect frame = form->frameGeometry();
    EXPECT_EQ(frame.topLeft(), QPoint(TForm1::kLeft, TForm1::kTop)) << "the window stays put";
    EXPECT_EQ(frame.bottom(), available.bottom());
    EXPECT_EQ(frame.right(), available.right());

    GridView* grid = form->StringGrid1;
    const QRect client = OnScreen(form.get());
    EXPECT_TRUE(client.contains(OnScreen(grid)));
    ASSERT_TRUE(grid->verticalScrollBar()->isVisible());
    ASSERT_TRUE(grid->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(client.contains(OnScreen(grid->verticalScrollBar())));
    EXPECT_TRUE(client.contains(OnScreen(grid->horizontalScrollBar())));
    // The lowest row the grid shows whole.
    const QWidget* cells = grid->viewport();
    int lastRow = grid->rowAt(cells->height() - 1);
    if (!cells->rect().contains(grid->visualRect(grid->model()->index(lastRow, 0)))) {
        --lastRow;
    }
    ASSERT_GT(lastRow, 0);
    const QRect lastCell = grid->visualRect(grid->model()->index(lastRow, 0));
    EXPECT_TRUE(client.contains(QRect(cells->mapToGlobal(lastCell.topLeft()), lastCell.size())));

    // Back to a small table: the window takes its computed size again.
    const std::string small = dir.filePath(QStringLiteral("small.txt")).toStdString();
    test::WriteFile(small, "--K (A)--\r\nk (a)\r\n");
    form->TablePath = small;
    form->ColumnWidth = 40;
    RunCommand(form.get(), [this] { form->LoadTable(); });
    Settle();
    EXPECT_EQ(form->size(), QSize(form->OuterWidth(), form->OuterHeight()) -
                                QSize(TForm1::kFrameWidth, TForm1::kFrameHeight));
}

// Where the window system does not tell the window where it stands (Wayland),
// the window is sized as if it stood at the available area's top-left corner:
// it fills that area at most, wherever it really is, and the grid and a panel
// strip below it stay inside the window.
TEST_F(ScreenFit, WithItsPositionUnknownTheWindowFitsTheAvailableAreaFromItsCorner) {
    SetWindowPositionKnown(form.get(), false);
    LoadBigTable();
    const QRect available = form->screen()->availableGeometry();
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(TForm1::kLeft, TForm1::kTop))
        << "the test needs a window away from the corner";
    EXPECT_EQ(form->frameGeometry().size(), available.size());
    EXPECT_EQ(form->OuterWidth(), 100 * kColumns + 38) << "the commands' sizes stay as computed";

    GridView* grid = form->StringGrid1;
    EXPECT_TRUE(form->rect().contains(grid->geometry()));
    RunCommand(form.get(), [this] { form->N5Click(); });
    Settle();
    EXPECT_EQ(form->frameGeometry().size(), available.size());
    for (const QWidget* control :
         std::initializer_list<const QWidget*>{form->Label1, form->Button2}) {
        EXPECT_TRUE(form->rect().contains(control->geometry()))
            << control->objectName().toStdString();
    }

    // A known position clamps from there again.
    SetWindowPositionKnown(form.get(), true);
    RunCommand(form.get(), [this] { form->Button2Click(); });
    Settle();
    EXPECT_EQ(form->frameGeometry().bottomRight(), available.bottomRight());
}

TEST_F(ScreenFit, FileDialogsFitTheAvailableArea) {
    for (TableFileDialog* dialog : {form->OpenDialog1, form->SaveDialog1}) {
        SCOPED_TRACE(dialog == form->OpenDialog1 ? "open" : "save");
        QRect frame, available;
        ModalHandler handler([&](QWidget* modal) {
            Settle();
            frame = modal->frameGeometry();
            available = modal->screen()->availableGeometry();
            static_cast<QDialog*>(modal)->reject();
        });
        EXPECT_FALSE(dialog->Execute().has_value());
        ASSERT_TRUE(handler.Seen());
        EXPECT_TRUE(available.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
            << " in " << available.width() << "x" << available.height();
    }
}

}  // namespace
