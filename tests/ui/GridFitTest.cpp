// Scroll bars only while the cells do not fit, a cell counting as in view
// when it fits without its trailing grid line.

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <string>

#include "FormFixture.h"
#include "ScratchFiles.h"
#include "TableTexts.h"
#include "ui/work/CommandBoundary.h"

using namespace tablitsa;
using tablitsa::test::FormTest;

namespace {

class GridFit : public FormTest {
protected:
    GridView* Grid() { return form->StringGrid1; }

    void Load(int columnWidth, int columns, int dataRows) {
        const std::string path = dir.filePath(QStringLiteral("t.txt")).toStdString();
        test::WriteFile(path, test::MakeTable(columns, dataRows));
        form->ColumnWidth = columnWidth;
        form->TablePath = path;
        RunCommand(form.get(), [this] { form->LoadTable(); });
        ASSERT_EQ(Table().ColCount(), columns);
        ASSERT_EQ(Table().RowCount(), dataRows + 1);
    }

    // The scroll bars come and go through queued layout requests.
    void Settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }

    struct Bars {
        bool horizontal, vertical;
        bool operator==(const Bars&) const = default;
    };
    Bars Shown() {
        Settle();
        return {Grid()->horizontalScrollBar()->isVisible(),
                Grid()->verticalScrollBar()->isVisible()};
    }

    // The last cell of the table, without its trailing lines, lies inside
    // what the grid shows.
    bool LastCellInView() {
        Settle();
        const QModelIndex last = Grid()->model()->index(Grid()->model()->rowCount() - 1,
                                                        Grid()->model()->columnCount() - 1);
        return Grid()->viewport()->rect().contains(Grid()->visualRect(last));
    }

    QTemporaryDir dir;
};

struct FitCase {
    const char* name;
    int columnWidth, columns, dataRows;
    bool fits;
    // Where it does not fit, the bar of that direction shows (and takes room
    // from the other direction, whose bar may follow).
    bool horizontal, vertical;
};

// countColumns 8 and countRows 10, as on a first start.
TEST_F(GridFit, ALoadShowsABarOnlyWhereTheCellsDoNotFit) {
    const FitCase cases[] = {
        {"7 columns of 40", 40, 7, 1, true, false, false},
        {"7 columns of 70", 70, 7, 1, true, false, false},
        {"6 data rows", 100, 3, 6, true, false, false},
        {"7 columns and 6 data rows", 60, 7, 6, true, false, false},
        {"8 columns", 40, 8, 1, false, true, false},
        {"7 data rows", 100, 3, 7, false, false, true},
        {"8 columns and 7 data rows", 40, 8, 7, false, true, true},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.columnWidth, c.columns, c.dataRows);
        const Bars shown = Shown();
        if (c.fits) {
            EXPECT_EQ(shown, (Bars{false, false}));
            EXPECT_TRUE(LastCellInView());
        }
        if (c.horizontal) {
            EXPECT_TRUE(shown.horizontal);
        }
        if (c.vertical) {
            EXPECT_TRUE(shown.vertical);
        }
    }
}

// Add row and Add column within the thresholds grow the grid by exactly one
// row or column, so an exact fit stays one.
TEST_F(GridFit, AnExactFitStaysOneAfterAddRowAndAddColumn) {
    Load(60, 7, 6);
    ASSERT_EQ(Shown(), (Bars{false, false}));
    form->N2->trigger();
    ASSERT_EQ(Table().RowCount(), 8);
    EXPECT_EQ(Shown(), (Bars{false, false})) << "after Add row";
    form->N1->trigger();
    form->Edit1->setText(QStringLiteral("Ещё"));
    form->Button1->click();
    ASSERT_EQ(Table().ColCount(), 8);
    EXPECT_EQ(Shown(), (Bars{false, false})) << "after Add column";
    EXPECT_TRUE(LastCellInView());
}

}  // namespace
