/*
 * Checks undo and redo at two levels: one recorded change applied to a grid backward and forward,
 * and the bounded list that keeps such changes. The grid tests take a snapshot before and after a
 * change, apply it in each direction and compare whole snapshots, so a stray write to a hidden
 * cell fails too. The history tests use no grid: they record small numbered edits, whose old text
 * tells which entry is next, and look at positions, counts and bytes.
 */
#include "document/TableHistory.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "table/store/Progress.h"
#include "table/store/RowSort.h"
#include "table/store/StringGrid.h"

using namespace tablitsa;

namespace {

// Every cell over an area wider and taller than the counts, the counts and
// the current cell.
struct Snapshot {
    std::vector<std::string> cells;
    int cols, rows, col, row;
    bool operator==(const Snapshot&) const = default;
};

// Reads three rows and three columns past the counts. The counts are compared as well, since
// swapped ones could give an equal list of cells.
Snapshot Take(const StringGrid& g) {
    Snapshot s{{}, g.ColCount(), g.RowCount(), g.Col(), g.Row()};
    for (int r = 0; r < g.RowCount() + 3; ++r) {
        for (int c = 0; c < g.ColCount() + 3; ++c) {
            s.cells.emplace_back(g.Cell(c, r));
        }
    }
    return s;
}

// Random short keys with repeats, and texts beyond the last column in some
// rows: a sort leaves those where they are, and so must its undo.
void FillRandom(StringGrid& g, int rows, unsigned seed) {
    // The standard fixes this engine's sequence for a given seed, so a failing case fails again on
    // the next run.
    std::mt19937 random(seed);
    g.SetColCount(3);
    g.SetRowCount(rows + 1);
    for (int r = 1; r <= rows; ++r) {
        // Only five keys: a table of more than five rows must have equal ones, so the sort has
        // ties to place.
        g.SetCell(0, r, std::string(1, static_cast<char>('a' + random() % 5)));
        g.SetCell(1, r, std::to_string(random() % 1000));
        if (random() % 3 == 0) {
            // The visible columns are 0 to 2, so column 4 is hidden and column 3 stays empty
            // between them.
            g.SetCell(4, r, "hidden " + std::to_string(r));
        }
    }
}

TEST(TableHistory, ASortIsTakenBackAndDoneAgainLeavingHiddenCellsInPlace) {
    for (const int rows : {1, 2, 50, 3000}) {
        for (const int col : {0, 1}) {
            SCOPED_TRACE(std::to_string(rows) + " rows, column " + std::to_string(col));
            StringGrid g;
            FillRandom(g, rows, static_cast<unsigned>(rows + col));
            g.SetCurrentCell(1, 1);
            const Snapshot before = Take(g);
            Progress progress;
            std::vector<RowMove> written;
            SortRowsByColumn(g, col, progress, written);
            const Snapshot sorted = Take(g);

            TableChange change{RowOrderOf(written, g.ColCount()), 1, 1, 1, 1};
            // No moves must give an empty order, and any move a filled one.
            EXPECT_EQ(std::get<RowOrderChange>(change.what).from.size() > 0, !written.empty());
            // Backward comes first because the sort itself has already put the grid in its final
            // state.
            ApplyChange(g, change, Direction::Backward, &progress);
            EXPECT_EQ(Take(g), before);
            EXPECT_EQ(progress.Done(), progress.Total());
            ApplyChange(g, change, Direction::Forward);
            EXPECT_EQ(Take(g), sorted);
        }
    }
}

TEST(TableHistory, ASortKeepsFourBytesARowAtMost) {
    StringGrid g;
    FillRandom(g, 10000, 7);
    Progress progress;
    std::vector<RowMove> written;
    SortRowsByColumn(g, 0, progress, written);
    const TableChange change{RowOrderOf(written, g.ColCount()), 0, 1, 0, 1};
    EXPECT_LE(ChangeBytes(change), sizeof(TableChange) + 4 * 10000);
}

TEST(TableHistory, CountsAndATitleCellAreTakenBackAndDoneAgain) {
    // The counts are columns and rows before, then after: 3, 4, 3, 5 adds a row to a table of 3 by
    // 4. Then come whether a title is written, its column and its old and new text.
    const struct Case {
        const char* what;
        CountChange counts;
    } cases[] = {
        {"Add row", {3, 4, 3, 5, false, 0, {}, {}}},
        {"Add column over a hidden title", {3, 4, 4, 4, true, 3, "old", "new"}},
        {"Add column over an empty title", {3, 4, 4, 4, true, 3, "", " "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StringGrid g;
        g.SetColCount(3);
        g.SetRowCount(4);
        // Column 3 is just past the three shown, so a new column brings this text into view.
        g.SetCell(3, 0, c.counts.titleBefore);
        g.SetCell(3, 2, "hidden value");
        g.SetCell(1, 4, "hidden row");
        g.SetCurrentCell(2, 3);
        const Snapshot before = Take(g);
        TableChange change{c.counts, 2, 3, 2, 3};
        ApplyChange(g, change, Direction::Forward);
        EXPECT_EQ(g.ColCount(), c.counts.colsAfter);
        EXPECT_EQ(g.RowCount(), c.counts.rowsAfter);
        EXPECT_EQ(g.Cell(3, 0), c.counts.wroteTitle ? c.counts.titleAfter : c.counts.titleBefore);
        const Snapshot after = Take(g);
        ApplyChange(g, change, Direction::Backward);
        EXPECT_EQ(Take(g), before);
        ApplyChange(g, change, Direction::Forward);
        EXPECT_EQ(Take(g), after);
    }
}

// The old text is the number itself: Edit(4) changes "4" to "5".
TableChange Edit(int n) {
    return {CellEditChange{0, 1, std::to_string(n), std::to_string(n + 1)}, 0, 1, 0, 1};
}

TEST(TableHistory, PlacesAreTheSameExactlyWhenTheTableIs) {
    TableHistory h;
    const TableHistory::Position start = h.Where();
    h.Record(Edit(1));
    const TableHistory::Position one = h.Where();
    h.Record(Edit(2));
    EXPECT_NE(h.Where(), one);
    h.StepBack();
    EXPECT_EQ(h.Where(), one);
    h.StepBack();
    EXPECT_EQ(h.Where(), start);
    EXPECT_EQ(h.NextUndo(), nullptr);
    h.StepForward();
    EXPECT_EQ(h.Where(), one);
    // A new change drops the one undone; its place is new.
    const TableHistory::Position undone = one + 1;
    h.Record(Edit(3));
    // If positions were plain counts, the third edit would get one + 1 again and pass for the
    // dropped second edit.
    EXPECT_NE(h.Where(), undone);
    EXPECT_EQ(h.NextRedo(), nullptr);
    EXPECT_EQ(h.Count(), 2u);
    h.Clear();
    EXPECT_EQ(h.Count(), 0u);
    EXPECT_NE(h.Where(), start);
    EXPECT_NE(h.Where(), one);
}

// The edit Edit(n) makes, holding `bytes` more: room reserved and never
// touched, so the test needs no such memory.
TableChange HeavyEdit(int n, std::size_t bytes) {
    TableChange change = Edit(n);
    std::get<CellEditChange>(change.what).after.reserve(bytes);
    // Must not become a copy: a copied string need not keep its spare capacity.
    return change;
}

TEST(TableHistory, TheOldestGoFirstPastAHundredChangesOrTheSizeLimit) {
    TableHistory h;
    for (int n = 0; n < 130; ++n) {
        h.Record(Edit(n));
    }
    EXPECT_EQ(h.Count(), TableHistory::kMaxChanges);
    int undone = 0;
    while (const TableHistory::Entry* e = h.NextUndo()) {
        // Of edits 0 to 129 the last hundred remain, so undoing runs from 129 down to 30.
        EXPECT_EQ(std::get<CellEditChange>(e->change.what).before, std::to_string(129 - undone));
        h.StepBack();
        ++undone;
    }
    EXPECT_EQ(undone, 100);

    // Four such changes fit, with room for what each keeps besides.
    TableHistory big;
    // The 4096 bytes taken off each quarter leave 16384 in all for what four entries need besides
    // their text.
    const std::size_t quarter = TableHistory::kMaxBytes / 4 - 4096;
    for (int n = 0; n < 4; ++n) {
        big.Record(HeavyEdit(n, quarter));
    }
    EXPECT_EQ(big.Count(), 4u) << "within the limit";
    big.Record(HeavyEdit(4, quarter));
    EXPECT_EQ(big.Count(), 4u) << "the oldest went";
    EXPECT_EQ(std::get<CellEditChange>(big.NextUndo()->change.what).before, "4");
    EXPECT_LE(big.Bytes(), TableHistory::kMaxBytes);
    // One change larger than the limit stays: the last change can be undone.
    big.Record(HeavyEdit(5, TableHistory::kMaxBytes + 1));
    // The new entry alone is over the limit, so the four before it go and it stays.
    EXPECT_EQ(big.Count(), 1u);
    ASSERT_NE(big.NextUndo(), nullptr);
    EXPECT_EQ(std::get<CellEditChange>(big.NextUndo()->change.what).before, "5");
}

}  // namespace
