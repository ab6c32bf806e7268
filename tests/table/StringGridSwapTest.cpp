/*
 * Swaps two StringGrids and checks that contents, counts, widths and current cell change places
 * while each listener stays with its grid. Snapshots taken before the swap are compared crosswise
 * afterwards, so the order is fill, snapshot, attach listeners, swap, compare. Further tests look
 * at the notices a default listener gets and at the refusal while either grid has an open update
 * batch.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "RecordingListener.h"
#include "table/store/StringGrid.h"

using tablitsa::StringGrid;
using tablitsa::test::RecordingListener;

namespace {

// What a table holds that a swap must carry, cells read over a window wider
// than the counts so hidden cells count too.
struct Snapshot {
    int cols, rows, fixedCols, fixedRows, defaultWidth, col, row;
    std::vector<int> widths;
    std::vector<std::string> cells;
    bool operator==(const Snapshot&) const = default;
};

// Copies the cell texts into strings, so a snapshot keeps its value when the grid it came from is
// swapped or cleared.
Snapshot Take(const StringGrid& g) {
    Snapshot s{g.ColCount(),
               g.RowCount(),
               g.FixedCols(),
               g.FixedRows(),
               g.DefaultColWidth(),
               g.Col(),
               g.Row(),
               {},
               {}};
    for (int c = 0; c < 12; ++c) {
        s.widths.push_back(g.ColWidth(c));
    }
    // Rows go one by one up to 20, then in strides of 997 to 1017 and 2014, which reaches distant
    // rows at little cost.
    for (int r = 0; r < 3000; r += (r < 20 ? 1 : 997)) {
        for (int c = 0; c < 12; ++c) {
            s.cells.emplace_back(g.Cell(c, r));
        }
    }
    return s;
}

TEST(StringGridSwap, ExchangesWholeTablesAndTellsEachListenerOnce) {
    StringGrid a;
    a.SetColCount(3);
    a.SetRowCount(8);
    a.SetDefaultColWidth(100);
    a.SetColWidth(1, 140);
    a.SetCurrentCell(2, 6);
    a.SetCell(0, 0, "Name");
    a.SetCell(1, 3, "\xC0\xFF");
    a.SetCell(9, 2, "hidden right");
    a.SetCell(1, 2500, "hidden below");

    StringGrid b;
    b.SetColCount(7);
    b.SetRowCount(2);
    b.SetFixedCols(1);
    b.SetDefaultColWidth(60);
    b.SetCell(0, 0, "Other");
    b.SetCell(4, 1, std::string(5000, 'w'));  // a row too wide for the shared chunks
    b.SetCell(11, 19, "far");

    const Snapshot wasA = Take(a);
    const Snapshot wasB = Take(b);
    ASSERT_NE(wasA, wasB);
    const std::size_t bytesA = a.HeapBytes();
    const std::size_t bytesB = b.HeapBytes();

    RecordingListener listenA(RecordingListener::Replaced::kAsOne);
    RecordingListener listenB(RecordingListener::Replaced::kAsOne);
    // Attached only after the filling, so that the totals below count nothing but what follows.
    a.SetListener(&listenA);
    b.SetListener(&listenB);
    a.SwapContents(b);

    EXPECT_EQ(Take(a), wasB);
    EXPECT_EQ(Take(b), wasA);
    EXPECT_EQ(a.HeapBytes(), bytesB);
    EXPECT_EQ(b.HeapBytes(), bytesA);
    EXPECT_EQ(listenA.Total(), 0);
    EXPECT_EQ(listenB.Total(), 0);
    // A listener is told the old counts of its own grid: 3 by 8 for a, though a now has 7 columns
    // and 2 rows.
    EXPECT_EQ(listenA.replaced, (std::vector<std::pair<int, int>>{{3, 8}}));
    EXPECT_EQ(listenB.replaced, (std::vector<std::pair<int, int>>{{7, 2}}));

    // Each keeps its own listener and works on as any table does.
    a.SetCell(4, 1, "short now");
    b.SetCell(1, 3, "x");
    EXPECT_EQ(a.Cell(4, 1), "short now");
    EXPECT_EQ(b.Cell(1, 3), "x");
    EXPECT_EQ(listenA.Total(), 1);
    EXPECT_EQ(listenB.Total(), 1);
    // Clearing a must leave b alone, which shows that the two share no cells after the swap.
    a.ClearCells();
    EXPECT_EQ(a.Cell(0, 0), "");
    EXPECT_EQ(b.Cell(0, 0), "Name");

    // The listeners are declared after the grids and so destroyed first; detaching them keeps the
    // grids from holding dead pointers.
    a.SetListener(nullptr);
    b.SetListener(nullptr);
}

TEST(StringGridSwap, ByDefaultTellsEveryKindOfChange) {
    StringGrid shown;
    StringGrid aside;
    aside.SetColCount(2);
    aside.SetRowCount(9);
    aside.SetCell(0, 4, "v");
    RecordingListener listener;
    shown.SetListener(&listener);
    shown.SwapContents(aside);
    EXPECT_EQ(listener.counts, 1);
    EXPECT_EQ(listener.lastOldCounts, std::make_pair(5, 5));
    EXPECT_EQ(listener.widths, 1);
    EXPECT_EQ(listener.all, 1);
    EXPECT_EQ(listener.current, 1);
    EXPECT_EQ(listener.cells, 0);
    EXPECT_EQ(shown.Cell(0, 4), "v");
    shown.SetListener(nullptr);
}

TEST(StringGridSwap, RefusedInsideAnUpdateBatch) {
    StringGrid a;
    StringGrid b;
    a.SetCell(0, 1, "a");
    b.SetCell(0, 1, "b");
    for (StringGrid* batched : {&a, &b}) {
        SCOPED_TRACE(batched == &a ? "batch on the table swapped into" : "batch on the other");
        // Ends with each pass of the loop, so exactly one of the two grids is in a batch at each
        // throw.
        StringGrid::UpdateBatch batch(*batched);
        EXPECT_THROW(a.SwapContents(b), std::logic_error);
        EXPECT_EQ(a.Cell(0, 1), "a");
        EXPECT_EQ(b.Cell(0, 1), "b");
    }
}

}  // namespace
