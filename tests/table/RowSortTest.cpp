/*
 * Checks sorting a grid's rows by one column, against small tables with known results and against
 * a plain insertion sort. ReferenceSort yields both a sorted grid and the set of rows it wrote, so
 * the plan has to name the same rows and not merely lead to the same order. The comparing tests
 * fill two grids alike, sort one with the reference, take the plan from the other while it is
 * still unsorted, and only then sort it. Row 0 is a title and stays in place throughout. Listeners
 * count the change notices a sort sends, and the progress tests read the counter during and after
 * the work.
 */
#include "table/store/RowSort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "GridFill.h"
#include "RecordingListener.h"
#include "table/store/Progress.h"
#include "table/store/StringGrid.h"

using tablitsa::PlanSortRowsByColumn;
using tablitsa::Progress;
using tablitsa::RowMove;
using tablitsa::SortRowsByColumn;
using tablitsa::StringGrid;
using tablitsa::test::RecordingListener;

namespace {

// Key a sorts before key b: first differing byte smaller as unsigned, or a
// is a proper prefix of b.
bool SortsBefore(std::string_view a, std::string_view b) {
    // Equal keys come out false whichever way round they are given, and the insertion sort relies
    // on this to leave ties in their first order.
    for (std::size_t k = 0; k < a.size(); ++k) {
        // Everything up to here matched and b has run out, so b is a proper prefix of a and goes
        // first: "100" is not before "10".
        if (k == b.size()) {
            return false;
        }
        // Plain char may be signed, which would make 0xE0 negative and put it before "a".
        const auto x = static_cast<unsigned char>(a[k]);
        const auto y = static_cast<unsigned char>(b[k]);
        if (x != y) {
            return x < y;
        }
    }
    return a.size() < b.size();
}

// The insertion sort, step by step through the row views; gives the rows it
// wrote.
std::set<int> ReferenceSort(StringGrid& g, int c) {
    // Row 0 is the title, so the sorted part starts as row 1 alone and the loop's first pass
    // already has nothing to shift.
    std::set<int> written;
    for (int i = 1; i <= g.RowCount() - 1; ++i) {
        // A copy is needed because the first shift overwrites row i.
        const std::vector<std::string> scratch = g.Rows(i).ToList();
        int j = i;
        // The test for row 1 comes first, so the title's key is never compared. The strict
        // comparison stops at an equal key, which keeps ties in order.
        while (j != 1 && SortsBefore(scratch[c], g.Cell(c, j - 1))) {
            g.Rows(j) = g.Rows(j - 1);
            written.insert(j);
            --j;
        }
        // After a shift, row j still holds the larger key that was copied down, so this is true
        // and the saved row goes in. Without a shift, row j is row i itself, its key equals the
        // saved one, and nothing is written. With keys b, a the second pass writes row 2, then row
        // 1.
        if (SortsBefore(scratch[c], g.Cell(c, j))) {
            g.Rows(j).Assign(scratch);
            written.insert(j);
        }
    }
    return written;
}

// A set hides a row named twice, so a caller that cares about repeats must also compare the sizes.
std::set<int> Targets(const std::vector<RowMove>& moves) {
    std::set<int> to;
    for (const auto& m : moves) {
        to.insert(m.to);
    }
    return to;
}

using tablitsa::test::Fill;

std::vector<std::string> Column(const StringGrid& g, int c) {
    std::vector<std::string> col;
    for (int r = 0; r < g.RowCount(); ++r) {
        col.emplace_back(g.Cell(c, r));
    }
    return col;
}

TEST(RowSort, OrdersTextsByUnsignedBytesShorterPrefixFirst) {
    StringGrid g;
    Fill(g, 2,
         {{"Key", "Row"},
          {"\xE0", "small a (1251)"},
          {"a", "small a"},
          {"10", "ten"},
          {"\xB8", "small yo"},
          {"Z", "capital Z"},
          {"\xC0", "capital A (1251)"},
          {"1", "one"},
          {"\xA8", "capital Yo"},
          {"-5", "minus five"},
          {" 7", "space seven"},
          {"9", "nine"},
          {"100", "hundred"},
          {"20", "twenty"}});
    SortRowsByColumn(g, 0);
    // Space (0x20) comes before "-" (0x2D), then digits, capitals, small letters and the bytes
    // above 0x7F. "10" is a prefix of "100", and both precede "20" because "1" is less than "2".
    EXPECT_EQ(Column(g, 0),
              (std::vector<std::string>{"Key", " 7", "-5", "1", "10", "100", "20", "9", "Z", "a",
                                        "\xA8", "\xB8", "\xC0", "\xE0"}));
    // The second column shows that whole rows moved, not the keys alone.
    EXPECT_EQ(Column(g, 1)[1], "space seven");
    EXPECT_EQ(Column(g, 1)[13], "small a (1251)");
}

TEST(RowSort, TheListedCases) {
    struct Case {
        const char* what;
        int cols, col;
        std::vector<std::vector<std::string>> before, after;
    } cases[] = {
        {"a single data row", 2, 0, {{"K", "V"}, {"z", "1"}}, {{"K", "V"}, {"z", "1"}}},
        {"all keys equal",
         2,
         0,
         {{"K", "V"}, {"x", "1"}, {"x", "2"}, {"x", "3"}},
         {{"K", "V"}, {"x", "1"}, {"x", "2"}, {"x", "3"}}},
        {"empty keys first, then spaces",
         2,
         0,
         {{"K", "V"}, {" ", "1"}, {"", "2"}, {"a", "3"}, {"  ", "4"}, {"", "5"}},
         {{"K", "V"}, {"", "2"}, {"", "5"}, {" ", "1"}, {"  ", "4"}, {"a", "3"}}},
        {"numbers as text", 1, 0, {{"K"}, {"9"}, {"10"}, {"2"}}, {{"K"}, {"10"}, {"2"}, {"9"}}},
        {"stable",
         2,
         0,
         {{"K", "V"}, {"b", "1"}, {"a", "2"}, {"b", "3"}, {"a", "4"}},
         {{"K", "V"}, {"a", "2"}, {"a", "4"}, {"b", "1"}, {"b", "3"}}},
        {"by a value column, the key moves along",
         3,
         1,
         {{"K", "V", "W"}, {"k1", "c", "x"}, {"k2", "a", "y"}, {"k3", "b", "z"}},
         {{"K", "V", "W"}, {"k2", "a", "y"}, {"k3", "b", "z"}, {"k1", "c", "x"}}},
        {"the title row takes no part",
         2,
         0,
         {{"", "zzz"}, {"b", "1"}, {"a", "2"}},
         {{"", "zzz"}, {"a", "2"}, {"b", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StringGrid g;
        Fill(g, c.cols, c.before);
        SortRowsByColumn(g, c.col);
        // Whole rows are compared, so in the cases with tied keys the numbers in the V column show
        // whether the ties kept their order.
        for (int r = 0; r < static_cast<int>(c.after.size()); ++r) {
            for (int k = 0; k < c.cols; ++k) {
                EXPECT_EQ(g.Cell(k, r), c.after[r][k]) << "cell " << k << "," << r;
            }
        }
    }
}

TEST(RowSort, HiddenTextsStayAtTheirRowPositions) {
    StringGrid g;
    Fill(g, 2, {{"K", "V"}, {"b", "1"}, {"a", "2"}, {"c", "3"}});
    // With two columns and four rows in view, columns 4 and 2 and row 4 lie outside the counts,
    // yet the grid stores them.
    g.SetCell(4, 1, "hidden of b");
    g.SetCell(2, 2, "hidden of a");
    g.SetCell(0, 4, "a row below the count");
    SortRowsByColumn(g, 0);
    EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"K", "a", "b", "c"}));
    EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"V", "2", "1", "3"}));
    // Raising the counts brings the hidden texts into view. The row with key b went from row 1 to
    // row 2, but its hidden text is still at row 1.
    g.SetColCount(5);
    g.SetRowCount(5);
    EXPECT_EQ(g.Cell(4, 1), "hidden of b");
    EXPECT_EQ(g.Cell(2, 2), "hidden of a");
    EXPECT_EQ(g.Cell(0, 4), "a row below the count");
}

TEST(RowSort, ARowIsWrittenEvenWhenItEndsWhereItWas) {
    // c, b, a: placing a shifts b down and back up; row 2 is written although
    // it ends as it began.
    StringGrid g;
    Fill(g, 1, {{"K"}, {"c"}, {"b"}, {"a"}});
    // Placing b writes rows 2 and 1 and gives b, c, a; placing a then writes rows 3, 2 and 1. All
    // three rows are therefore in the plan, row 2 with itself as its source.
    EXPECT_EQ(PlanSortRowsByColumn(g, 0), (std::vector<RowMove>{{1, 3}, {2, 2}, {3, 1}}));
}

TEST(RowSort, NoWriteAndNoRedrawForATableInOrder) {
    StringGrid g;
    Fill(g, 2, {{"K", "V"}, {"", "1"}, {"a", "2"}, {"a", "3"}, {"b", "4"}});
    RecordingListener listener;
    g.SetListener(&listener);
    EXPECT_TRUE(PlanSortRowsByColumn(g, 0).empty());
    SortRowsByColumn(g, 0);
    EXPECT_EQ(listener.Total(), 0);
    g.SetCell(0, 1, "c");
    // Drops anything the edit itself reported, so the count below is the sort's alone.
    listener.Clear();
    SortRowsByColumn(g, 0);
    EXPECT_EQ(listener.Total(), 1) << "one redraw for the whole sort";
    // The keys are now c, a, a, b: the two a rows keep their order, b follows, and the edited row
    // goes last.
    EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"V", "2", "3", "4", "1"}));
    // The listener is declared after the grid and so is destroyed before it; the grid must not be
    // left pointing at it.
    g.SetListener(nullptr);
}

TEST(RowSort, ColumnOutsideTheCountsIsRefused) {
    StringGrid g;
    EXPECT_THROW(SortRowsByColumn(g, -1), std::out_of_range);
    // Columns count from zero, so the column count is itself the first index out of range.
    EXPECT_THROW(SortRowsByColumn(g, g.ColCount()), std::out_of_range);
}

// Builds the same random table into any number of grids.
struct RandomTable {
    // rows counts the title row too, and the extra row in cells lies below the count, where a sort
    // must not reach.
    int cols, rows, hiddenCols;
    std::vector<std::vector<std::string>> cells;  // rows + 1 rows, cols + hiddenCols columns

    explicit RandomTable(std::mt19937& rng) {
        static const char* keys[] = {"",     "",      " ",     "a",    "a",    "b",
                                     "ab",   "A",     "\x7F",  "\x80", "\xC0", "\xE0",
                                     "\xFF", "a\xFF", "a\x01", "ba"};
        cols = 1 + static_cast<int>(rng() % 4);
        rows = 1 + static_cast<int>(rng() % 40);
        hiddenCols = static_cast<int>(rng() % 3);
        // Only the first few keys are drawn from, so a small value gives tables full of ties; with
        // 1 or 2 every key taken from the list is empty.
        const int distinct = 1 + static_cast<int>(rng() % std::size(keys));
        cells.assign(static_cast<std::size_t>(rows) + 1, {});
        int serial = 0;
        for (auto& row : cells) {
            for (int c = 0; c < cols + hiddenCols; ++c) {
                // About half the hidden cells are left empty, so stored rows differ in how far
                // they reach past the columns in view.
                if (c >= cols && rng() % 2 == 0) {
                    row.emplace_back();
                } else if (rng() % 3 == 0) {
                    // The serial number makes this text unique within the table, so a cell that
                    // lands in the wrong row shows up even among tied keys.
                    row.push_back(std::to_string(serial++));
                    row.back().insert(0, 1, '#');
                } else {
                    row.emplace_back(keys[rng() % distinct]);
                }
            }
        }
    }
    // Writes past both counts, into the hidden columns and one row below the last, so the sort has
    // stored text around it that it must leave alone.
    void Into(StringGrid& g) const {
        g.SetColCount(cols);
        g.SetRowCount(rows);
        for (int r = 0; r <= rows; ++r) {
            for (int c = 0; c < cols + hiddenCols; ++c) {
                g.SetCell(c, r, cells[r][c]);
            }
        }
    }
};

// Keys longer than eight bytes that share their first eight, or differ only
// in length or in a byte beyond the eighth.
TEST(RowSort, LongKeysWithACommonBeginningMatchTheInsertionSort) {
    static const char* keys[] = {"abcdefgh",
                                 "abcdefghi",
                                 "abcdefgh\x01",
                                 "abcdefgh\xFF",
                                 "abcdefgi",
                                 "abcdefghij",
                                 "abcdefgh\x80x",
                                 "abcdefghi",
                                 "abcdefg",
                                 "\xE0\xE0\xE0\xE0\xE0\xE0\xE0\xE0\xE0",
                                 "\xE0\xE0\xE0\xE0\xE0\xE0\xE0\xE0"};
    // The generator gives the same sequence for a fixed seed, so the round number in a failure
    // message is enough to find the table again.
    std::mt19937 rng(77);
    for (int round = 0; round < 300; ++round) {
        const int rows = 2 + static_cast<int>(rng() % 40);
        StringGrid reference, sorted;
        for (StringGrid* g : {&reference, &sorted}) {
            g->SetColCount(2);
            g->SetRowCount(rows + 1);
        }
        for (int r = 1; r <= rows; ++r) {
            const std::string key = keys[rng() % std::size(keys)];
            // The starting row number tells apart rows with equal keys, so comparing this column
            // checks that the sort is stable.
            const std::string tag = std::to_string(r);
            for (StringGrid* g : {&reference, &sorted}) {
                g->SetCell(0, r, key);
                g->SetCell(1, r, tag);
            }
        }
        const std::set<int> written = ReferenceSort(reference, 0);
        // The plan is read before the sort below, since afterwards the rows are in order and the
        // plan would be empty.
        ASSERT_EQ(Targets(PlanSortRowsByColumn(sorted, 0)), written) << "round " << round;
        SortRowsByColumn(sorted, 0);
        for (int r = 1; r <= rows; ++r) {
            ASSERT_EQ(sorted.Cell(0, r), reference.Cell(0, r)) << "round " << round;
            ASSERT_EQ(sorted.Cell(1, r), reference.Cell(1, r)) << "round " << round;
        }
    }
}

TEST(RowSort, MatchesTheInsertionSortOnRandomTables) {
    std::mt19937 rng(1234);
    int movedSome = 0;
    for (int round = 0; round < 3000; ++round) {
        const RandomTable table(rng);
        const int col = static_cast<int>(rng() % table.cols);
        StringGrid reference, sorted;
        table.Into(reference);
        table.Into(sorted);

        const std::set<int> written = ReferenceSort(reference, col);
        const std::vector<RowMove> plan = PlanSortRowsByColumn(sorted, col);
        ASSERT_EQ(Targets(plan), written) << "round " << round;
        // Equal sets and equal sizes together mean that no row is the target of two moves.
        ASSERT_EQ(plan.size(), written.size()) << "round " << round;

        // Attached only after the filling, so the notices counted come from the sort.
        RecordingListener listener;
        sorted.SetListener(&listener);
        SortRowsByColumn(sorted, col);
        sorted.SetListener(nullptr);
        EXPECT_EQ(listener.Total(), written.empty() ? 0 : 1) << "round " << round;
        movedSome += written.empty() ? 0 : 1;

        // The bounds go one row and one column past everything filled in, so a stray write just
        // outside the table is caught as well.
        for (int r = 0; r <= table.rows + 1; ++r) {
            for (int c = 0; c < table.cols + table.hiddenCols + 1; ++c) {
                ASSERT_EQ(sorted.Cell(c, r), reference.Cell(c, r))
                    << "round " << round << " cell " << c << "," << r;
            }
        }
    }
    EXPECT_GT(movedSome, 1000);  // the tables are not mostly in order already
}

// Notes how far the sort had come when it moved the rows.
class ProgressAtMove : public RecordingListener {
public:
    // Keeps a reference, so the Progress object has to outlive this listener.
    explicit ProgressAtMove(const Progress& progress) : progress_(progress) {}
    void CellsChanged() override {
        // The base class keeps the count that Total() gives, so it must still be called.
        RecordingListener::CellsChanged();
        done = progress_.Done();
        total = progress_.Total();
    }
    // Stays zero if no notice arrives, so a value above zero also shows that one did.
    std::uint64_t done = 0;
    std::uint64_t total = 0;

private:
    const Progress& progress_;
};

// A table large enough for many blocks of rows, with repeated and long keys.
void FillLarge(StringGrid& g, int rows, std::uint32_t seed) {
    std::mt19937 rng(seed);
    StringGrid::UpdateBatch batch(g);
    g.SetColCount(2);
    g.SetRowCount(rows + 1);
    for (int r = 1; r <= rows; ++r) {
        // There are at most 100,000 different keys, 50,000 numbers with and without the prefix, so
        // 400,000 rows average at least four to a key. Prefixed keys agree well beyond their first
        // eight bytes.
        std::string key = std::to_string(rng() % 50'000);
        if (rng() % 4 == 0) {
            key.insert(0, "prefix-of-nine-");
        }
        g.SetCell(0, r, key);
        g.SetCell(1, r, std::to_string(r));
    }
}

TEST(RowSortProgress, RisesToItsTotalAndNeverFalls) {
    constexpr int kRows = 400'000;
    StringGrid plain, reported;
    FillLarge(plain, kRows, 5);
    FillLarge(reported, kRows, 5);
    // Sorted without a progress counter, this grid is the result the reported sort must match.
    SortRowsByColumn(plain, 0);

    Progress progress;
    ProgressAtMove listener(progress);
    reported.SetListener(&listener);
    std::atomic<bool> finished{false};
    // Each reading of the counter that differs from the one before, with the
    // total read just after it.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    // Only the watcher touches the list until it is joined, so the list needs no lock. Repeated
    // readings are dropped, which keeps it short while the loop spins.
    std::thread watcher([&] {
        while (!finished.load()) {
            const std::uint64_t done = progress.Done();
            const std::uint64_t total = progress.Total();
            if (seen.empty() || seen.back().first != done) {
                seen.emplace_back(done, total);
            }
        }
    });
    const bool moved = SortRowsByColumn(reported, 0, progress);
    finished = true;
    // Joined before the first ASSERT, because a failed ASSERT returns from the test and destroying
    // a thread that is still joinable ends the program.
    watcher.join();
    reported.SetListener(nullptr);

    EXPECT_TRUE(moved);
    // Without this, a counter that was never set would pass the next check as 0 against 0.
    ASSERT_GT(progress.Total(), 0u);
    EXPECT_EQ(progress.Done(), progress.Total());
    // The rows move in one step after the order is found, part way up the bar.
    EXPECT_EQ(listener.Total(), 1);
    EXPECT_EQ(listener.total, progress.Total());
    EXPECT_GT(listener.done, 0u);
    EXPECT_LT(listener.done, progress.Total());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const auto [done, total] = seen[i];
        if (i > 0) {
            // Repeats were dropped while watching, so neighbouring readings differ and any that is
            // not a rise is a fall.
            ASSERT_LT(seen[i - 1].first, done) << "reading " << i;
        }
        // Before the total is set the counter may read 0 against 0.
        ASSERT_TRUE(total == 0 || total == progress.Total()) << "reading " << i;
        ASSERT_LE(done, progress.Total()) << "reading " << i;
    }
    for (int r = 0; r <= kRows; ++r) {
        ASSERT_EQ(reported.Cell(0, r), plain.Cell(0, r)) << "row " << r;
        // This column holds the starting row numbers, so ties must also come out in the same order
        // in both grids.
        ASSERT_EQ(reported.Cell(1, r), plain.Cell(1, r)) << "row " << r;
    }
}

TEST(RowSortProgress, ReachesItsTotalWhenNothingMoves) {
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> rows;
    } cases[] = {
        {"title row alone", {{"K", "V"}}},
        {"one data row", {{"K", "V"}, {"b", "1"}}},
        {"in order", {{"K", "V"}, {"a", "1"}, {"a", "2"}, {"b", "0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringGrid g;
        Fill(g, 2, c.rows);
        Progress progress;
        // False means that no row moved, yet the counter must still end full, even for a title row
        // with nothing below it.
        EXPECT_FALSE(SortRowsByColumn(g, 0, progress));
        EXPECT_GT(progress.Total(), 0u);
        EXPECT_EQ(progress.Done(), progress.Total());
    }
    StringGrid g;
    Fill(g, 2, {{"K", "V"}, {"b", "1"}, {"a", "2"}});
    Progress progress;
    EXPECT_THROW(SortRowsByColumn(g, 2, progress), std::out_of_range);
    // The column is refused before any total is set, so the counter stays untouched.
    EXPECT_EQ(progress.Total(), 0u);
}

}  // namespace
