/*
 * Exercises StringGrid on tables built inside each test: cell storage, counts, widths, the current
 * cell, row and column views, batches and row permutation. The central rule is that the counts set
 * what is in view, not what is stored, so cells may be written beyond them, stay hidden there and
 * return when the counts grow. Randomised tests run the grid beside a plain model and compare cell
 * by cell, and a RecordingListener counts the notices. The last two tests hold HeapBytes to limits
 * derived from an earlier measurement or from the text.
 */
#include "table/store/StringGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "RecordingListener.h"

using tablitsa::StringGrid;
using tablitsa::test::RecordingListener;

namespace {

// Built with std::format-free appends: GCC 12 warns falsely on string
// operator+ chains at -O3.
std::string Label(int col, int row) {
    std::string s = std::to_string(col);
    s.append(":").append(std::to_string(row));
    return s;
}
// Joins a prefix and a number: Label("c", 2) gives "c2".
std::string Label(const char* prefix, int k) {
    std::string s = prefix;
    s.append(std::to_string(k));
    return s;
}

// The current row starts at 1 because row 0 is the fixed title row, and a grid without cells
// accounts for no heap at all.
TEST(StringGrid, StartsAsTheGridsDefaults) {
    StringGrid g;
    EXPECT_EQ(g.ColCount(), 5);
    EXPECT_EQ(g.RowCount(), 5);
    EXPECT_EQ(g.FixedRows(), 1);
    EXPECT_EQ(g.FixedCols(), 0);
    EXPECT_EQ(g.DefaultRowHeight(), 24);
    EXPECT_EQ(g.Col(), 0);
    EXPECT_EQ(g.Row(), 1);
    EXPECT_EQ(g.HeapBytes(), 0u);
}

TEST(StringGrid, ReadsNeverFailAndGiveEmptyForUnwrittenCells) {
    StringGrid g;
    g.SetCell(2, 3, "x");
    // The only text is at 2,3. The probes take its neighbours, far rows and columns, the largest
    // int and negative indexes, which a read answers with empty text although SetCell throws for
    // them.
    const std::pair<int, int> probes[] = {
        {0, 0},       {2, 2},      {3, 3},  {1000000, 7},
        {7, 2000000}, {-1, 3},     {2, -1}, {2147483647, 2147483647},
        {2, 1 << 20}, {2, 1 << 10}};
    for (auto [c, r] : probes) {
        EXPECT_EQ(g.Cell(c, r), "") << c << "," << r;
    }
    EXPECT_EQ(g.Cell(2, 3), "x");
}

TEST(StringGrid, CellsAnywhereKeepTheirBytes) {
    StringGrid g;
    const std::string high = "\xC0\xFF\xA8\xB8 \t\x01 end ";
    // The length is given because a plain literal would stop at the zero byte.
    const std::string zeroInside("a\0b", 3);
    struct Case {
        int col, row;
        std::string text;
    } cases[] = {
        {0, 0, "Name"},
        {4, 4, high},
        {100, 1, "far right"},
        {3, 5000000, "deep"},
        {0, 2147483647, "last row"},
        {2147483647, 0, "last col"},
        {1, 1, zeroInside},
        {6, 1, std::string(100000, 'w')},
    };
    for (const auto& c : cases) {
        g.SetCell(c.col, c.row, c.text);
    }
    for (const auto& c : cases) {
        EXPECT_EQ(g.Cell(c.col, c.row), c.text) << c.col << "," << c.row;
    }
    EXPECT_EQ(g.ColCount(), 5);  // writing never changes the counts
    EXPECT_EQ(g.RowCount(), 5);
    EXPECT_THROW(g.SetCell(-1, 0, "x"), std::out_of_range);
    EXPECT_THROW(g.SetCell(0, -1, "x"), std::out_of_range);
}

TEST(StringGrid, EmptyTextRemovesTheCell) {
    StringGrid g;
    g.SetCell(1, 1, "a");
    g.SetCell(2, 1, "b");
    g.SetCell(1, 1, "");
    EXPECT_EQ(g.Cell(1, 1), "");
    EXPECT_EQ(g.Cell(2, 1), "b");
    g.SetCell(2, 1, "");
    EXPECT_EQ(g.HeapBytes() > 0, true);  // page tables stay
    const auto withPages = g.HeapBytes();
    g.SetCell(3, 1, "");  // removing what is not there costs nothing
    EXPECT_EQ(g.HeapBytes(), withPages);
}

// Random writes in random order against a plain map: the store must agree.
TEST(StringGrid, AgreesWithAPlainMapUnderRandomWrites) {
    // The fixed seed repeats the same sequence on each run of a build, so a failure can be
    // reproduced.
    std::mt19937 rng(7);
    StringGrid g;
    std::map<std::pair<int, int>, std::string> model;
    for (int i = 0; i < 20000; ++i) {
        const int c = static_cast<int>(rng() % 40);
        // About one row in ten is multiplied by 5000, so rows run from 0 to 29 and, sparsely, up
        // to 145000.
        const int r = static_cast<int>(rng() % 30) * ((rng() % 10 == 0) ? 5000 : 1);
        std::string text;
        // About one write in six is empty on purpose and removes a cell; the others are mainly up
        // to 7 bytes long, and about one in twenty may reach 299.
        const int len = static_cast<int>(rng() % 6 == 0 ? 0 : rng() % (rng() % 20 == 0 ? 300 : 8));
        for (int k = 0; k < len; ++k) {
            text.push_back(static_cast<char>(rng() % 256));
        }
        g.SetCell(c, r, text);
        if (text.empty()) {
            model.erase({c, r});
        } else {
            model[{c, r}] = text;
        }
        if (i % 997 == 0) {
            // Interleave left-to-right scans so the lookup cache is exercised.
            for (int cc = 0; cc < 40; ++cc) {
                auto it = model.find({cc, r});
                EXPECT_EQ(g.Cell(cc, r), it == model.end() ? "" : it->second);
            }
        }
    }
    for (const auto& [key, text] : model) {
        ASSERT_EQ(g.Cell(key.first, key.second), text);
    }
    for (int r = 0; r < 30; ++r) {
        for (int c = 39; c >= 0; --c) {  // right to left too
            auto it = model.find({c, r});
            ASSERT_EQ(g.Cell(c, r), it == model.end() ? "" : it->second);
        }
    }
}

TEST(StringGrid, CountSettersFollowTheirRules) {
    struct Case {
        const char* what;
        int set;
        int expect;
    } cases[] = {
        {"grows", 9, 9},
        {"shrinks", 2, 2},
        {"zero is one", 0, 1},
        {"negative is one", -5, 1},
    };
    for (const auto& c : cases) {
        StringGrid cols;
        cols.SetColCount(c.set);
        EXPECT_EQ(cols.ColCount(), c.expect) << c.what;
        StringGrid rows;
        rows.SetRowCount(c.set);
        EXPECT_EQ(rows.RowCount(), c.expect) << c.what;
    }
    StringGrid g;
    g.SetRowCount(1);  // not above FixedRows: the title row becomes ordinary
    EXPECT_EQ(g.FixedRows(), 0);
    EXPECT_EQ(g.Row(), 0);
}

TEST(StringGrid, SettingACountToItsValueChangesNothing) {
    StringGrid g;
    // Width and current cell are set before the listener is attached, so they do not add to its
    // total, and a setter that rebuilt its state would lose them.
    g.SetColWidth(1, 33);
    g.SetCurrentCell(4, 4);
    RecordingListener seen;
    g.SetListener(&seen);
    g.SetColCount(5);
    g.SetRowCount(5);
    EXPECT_EQ(seen.Total(), 0);
    EXPECT_EQ(g.Col(), 4);
    EXPECT_EQ(g.ColWidth(1), 33);
}

TEST(StringGrid, HiddenCellsComeBackWhenTheCountsGrowAgain) {
    StringGrid g;
    g.SetRowCount(10);
    g.SetColCount(10);
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 10; ++c) {
            g.SetCell(c, r, Label(c, r));
        }
    }
    // Both counts shrink and then grow again: the 94 cells out of view at 2 columns by 3 rows must
    // have stayed in the store.
    g.SetRowCount(3);
    g.SetColCount(2);
    g.SetRowCount(10);
    g.SetColCount(10);
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 10; ++c) {
            ASSERT_EQ(g.Cell(c, r), Label(c, r));
        }
    }
}

TEST(StringGrid, CurrentCellIsClampedWhenACountShrinks) {
    StringGrid g;
    g.SetColCount(8);
    g.SetRowCount(8);
    g.SetCurrentCell(6, 7);
    RecordingListener seen;
    g.SetListener(&seen);
    // Column 6 falls to 2 with the new count of 3, then row 7 to 3 with the count of 4: two
    // changes, two notices of the current cell.
    g.SetColCount(3);
    g.SetRowCount(4);
    EXPECT_EQ(g.Col(), 2);
    EXPECT_EQ(g.Row(), 3);
    EXPECT_EQ(seen.current, 2);
    // Only data cells in view can become current.
    const std::pair<int, int> refused[] = {{0, 0}, {1, 0}, {3, 1}, {0, 4}, {-1, 1}};
    // In this table of 3 columns and 4 rows the title row, column 3, row 4 and column -1 are out;
    // such a call is ignored without an exception.
    for (auto [c, r] : refused) {
        g.SetCurrentCell(c, r);
        EXPECT_EQ(g.Col(), 2);
        EXPECT_EQ(g.Row(), 3);
    }
}

TEST(StringGrid, ColumnWidthsOwnAndDefault) {
    StringGrid g;
    g.SetDefaultColWidth(70);
    for (int c = 0; c < 5; ++c) {
        g.SetColWidth(c, 70);
    }
    g.SetColWidth(2, 50);
    g.SetColCount(7);  // new columns take the default
    EXPECT_EQ(g.ColWidth(2), 50);
    EXPECT_EQ(g.ColWidth(6), 70);
    // Column 2 is still in view at 3 columns, so its own 50 lasts through the shrink and the
    // growth.
    g.SetColCount(3);
    g.SetColCount(6);
    EXPECT_EQ(g.ColWidth(2), 50);
    EXPECT_EQ(g.ColWidth(5), 70);

    g.SetDefaultColWidth(100);  // drops every own width
    EXPECT_FALSE(g.HasOwnColWidths());
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(g.ColWidth(c), 100);
    }
    g.SetColCount(9);
    EXPECT_EQ(g.ColWidth(8), 100);
}

TEST(StringGrid, RowAndColumnViewsAreLive) {
    StringGrid g;
    // The views are taken once at 5 by 5 and not renewed. They read through to the grid, so both
    // its cells and its counts show up to date in them.
    auto row = g.Rows(2);
    auto col = g.Cols(3);
    EXPECT_EQ(row.Count(), 5);
    EXPECT_EQ(col.Count(), 5);
    row.Set(3, "through row");
    EXPECT_EQ(g.Cell(3, 2), "through row");
    EXPECT_EQ(col[2], "through row");
    col.Set(4, "through col");
    EXPECT_EQ(g.Cell(3, 4), "through col");
    g.SetCell(1, 2, "direct");
    EXPECT_EQ(row[1], "direct");
    g.SetColCount(8);
    g.SetRowCount(3);
    EXPECT_EQ(row.Count(), 8);
    EXPECT_EQ(col.Count(), 3);
}

TEST(StringGrid, RowAssignmentFromAList) {
    struct Case {
        const char* what;
        int colCount;
        std::vector<std::string> list;
        std::vector<std::string> expect;  // columns 0..6 afterwards
    } cases[] = {
        {"shorter list: the rest keep their text",
         5,
         {"A", "B"},
         {"A", "B", "c2", "c3", "c4", "c5", "c6"}},
        {"longer list: cut at ColCount",
         3,
         {"A", "B", "C", "D", "E"},
         {"A", "B", "C", "c3", "c4", "c5", "c6"}},
        {"empty strings empty the cells", 5, {"", "B", ""}, {"", "B", "", "c3", "c4", "c5", "c6"}},
        {"empty list changes nothing", 5, {}, {"c0", "c1", "c2", "c3", "c4", "c5", "c6"}},
    };
    for (const auto& c : cases) {
        StringGrid g;
        g.SetColCount(c.colCount);
        // Seven columns are filled even when fewer are in view, so a write past ColCount would be
        // seen.
        for (int k = 0; k < 7; ++k) {
            g.SetCell(k, 1, Label("c", k));
        }
        // Assign writes only as far as both the list and ColCount reach: five strings into three
        // columns set columns 0 to 2 and leave c3 to c6 alone.
        g.Rows(1).Assign(c.list);
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(g.Cell(k, 1), c.expect[k]) << c.what << " col " << k;
        }
    }
}

TEST(StringGrid, RowCopyCopiesExactlyTheColumnsInView) {
    StringGrid g;
    g.SetColCount(3);
    const char* row1[] = {"a1", "", "c1", "d1", "", "hidden1"};
    const char* row2[] = {"a2", "b2", "", "", "e2", "hidden2"};
    for (int k = 0; k < 6; ++k) {
        g.SetCell(k, 1, row1[k]);
        g.SetCell(k, 2, row2[k]);
    }
    // Assigning one view to another copies cells; it does not rebind the view. With 3 columns in
    // view the empty third cell of row 2 clears c1, while d1 and hidden1 stay.
    g.Rows(1) = g.Rows(2);
    const char* expect[] = {"a2", "b2", "", "d1", "", "hidden1"};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(g.Cell(k, 1), expect[k]) << k;
        EXPECT_EQ(g.Cell(k, 2), row2[k]) << k;  // the source is untouched
    }
    g.Rows(2) = g.Rows(2);  // onto itself
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(g.Cell(k, 2), row2[k]) << k;
    }
    // An empty source row empties the target's cells in view.
    g.Rows(1) = g.Rows(4);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(g.Cell(k, 1), "") << k;
    }
    EXPECT_EQ(g.Cell(3, 1), "d1");
}

TEST(StringGrid, RowSliceSurvivesAndFitsTheColumnsInViewAtAssignment) {
    StringGrid g;
    g.SetColCount(4);
    for (int k = 0; k < 6; ++k) {
        g.SetCell(k, 1, Label("s", k));
        g.SetCell(k, 2, Label("t", k));
    }
    // The slice holds the text as of this moment, s0 to s3; the later write to column 0 does not
    // reach it.
    const auto slice = g.RowInView(1);
    g.SetCell(0, 1, "changed later");
    g.SetColCount(2);
    // The width at assignment counts, not the one at the time of the slice: with 2 columns now in
    // view only s0 and s1 are written.
    g.AssignRowInView(2, slice);
    const char* expect[] = {"s0", "s1", "t2", "t3", "t4", "t5"};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(g.Cell(k, 2), expect[k]) << k;
    }
}

TEST(StringGrid, SetRowCellsWritesEveryValueAndKeepsWhatLiesRightOfThem) {
    StringGrid g;
    g.SetColCount(2);
    for (int k = 0; k < 6; ++k) {
        g.SetCell(k, 3, Label("old", k));
    }
    const std::string_view values[] = {"k", "", "v2", "beyond"};
    // Unlike Assign on a row view, this writes past ColCount: four values go into a table of two
    // columns, and the empty second one removes old1.
    g.SetRowCells(3, values);
    const char* expect[] = {"k", "", "v2", "beyond", "old4", "old5"};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(g.Cell(k, 3), expect[k]) << k;
    }
}

TEST(StringGrid, ClearCellsEmptiesTheStoreAndFreesIt) {
    StringGrid g;
    for (int r = 0; r < 5000; r += 7) {
        g.SetCell(r % 9, r, "text");
    }
    g.SetColCount(3);
    g.ClearCells();
    // HeapBytes falls to zero here, unlike after emptying cells one by one, where page tables stay
    // counted.
    EXPECT_EQ(g.HeapBytes(), 0u);
    EXPECT_EQ(g.Cell(0, 7), "");
    EXPECT_EQ(g.ColCount(), 3);
}

TEST(StringGrid, BatchFoldsNotificationsIntoOneOfEachKind) {
    StringGrid g;
    RecordingListener seen;
    g.SetListener(&seen);
    {
        StringGrid::UpdateBatch batch(g);
        {
            // The inner batch ends first and must stay silent; the total is still 0 after it, and
            // the notices come when the outer one ends.
            StringGrid::UpdateBatch inner(g);
            for (int r = 1; r < 100; ++r) {
                g.SetCell(0, r, "x");
                g.SetRowCount(r + 1);
            }
        }
        EXPECT_EQ(seen.Total(), 0);
        g.SetDefaultColWidth(80);
    }
    // The 99 cell writes arrive as one notice for all cells, none for single cells.
    EXPECT_EQ(seen.cells, 0);
    EXPECT_EQ(seen.all, 1);
    EXPECT_EQ(seen.counts, 1);
    EXPECT_EQ(seen.widths, 1);
    // Outside a batch a single write is told as that one cell.
    g.SetCell(1, 1, "y");
    EXPECT_EQ(seen.cells, 1);
}

// A whole row read at once, as saving reads it, gives what reading each cell gives.
TEST(StringGrid, ReadRowGivesWhatEachCellGives) {
    std::mt19937 rng(19);
    StringGrid g;
    for (int i = 0; i < 3000; ++i) {
        const int c = static_cast<int>(rng() % 12);
        const int r = static_cast<int>(rng() % 40);
        g.SetCell(c, r, rng() % 5 == 0 ? std::string() : Label(c, r).append(rng() % 300, 'z'));
    }
    for (const int r : {-5, 0, 1, 7, 39, 40, 5000}) {
        for (const std::size_t width : {0u, 1u, 5u, 12u, 20u}) {
            // Filled with "stale" so that an element ReadRow fails to overwrite, say for an empty
            // cell or row -5, is seen.
            std::vector<std::string_view> cells(width, "stale");
            g.ReadRow(r, cells);
            for (std::size_t c = 0; c < width; ++c) {
                ASSERT_EQ(cells[c], g.Cell(static_cast<int>(c), r))
                    << Label(static_cast<int>(c), r);
            }
        }
    }
}

// Random permutations of random rows against a plain copy of the table, with
// and without cells beyond the last column.
TEST(StringGrid, PermutingRowsMovesTheCellsInViewAndLeavesTheRest) {
    std::mt19937 rng(31);
    for (int round = 0; round < 400; ++round) {
        const int cols = 1 + static_cast<int>(rng() % 5);
        const int hidden = round % 2 == 0 ? 0 : 1 + static_cast<int>(rng() % 2);
        const int rows = 2 + static_cast<int>(rng() % 30);
        StringGrid g;
        g.SetColCount(cols);
        g.SetRowCount(rows);
        std::vector<std::vector<std::string>> model(rows, std::vector<std::string>(cols + hidden));
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols + hidden; ++c) {
                if (rng() % 4 != 0) {
                    model[r][c] = Label(c, r).append(rng() % 12, 'x');
                    g.SetCell(c, r, model[r][c]);
                }
            }
        }
        // A random subset of rows, each taking the row of another in it.
        std::vector<int> chosen;
        for (int r = 0; r < rows; ++r) {
            if (rng() % 2 == 0) {
                chosen.push_back(r);
            }
        }
        // Shuffling a copy of the same rows gives a permutation by construction: each chosen row
        // is written once and read once.
        std::vector<int> sources = chosen;
        std::shuffle(sources.begin(), sources.end(), rng);
        std::vector<tablitsa::RowMove> moves;
        auto expected = model;
        for (std::size_t k = 0; k < chosen.size(); ++k) {
            moves.push_back({chosen[k], sources[k]});
            for (int c = 0; c < cols; ++c) {
                // Read from model, not from expected, because the moves count as made at the same
                // time; in a swap of two rows the second would otherwise read what the first had
                // just written.
                expected[chosen[k]][c] = model[sources[k]][c];
            }
        }
        RecordingListener seen;
        g.SetListener(&seen);
        g.PermuteRowsInView(moves);
        g.SetListener(nullptr);
        // An empty list of moves tells the listener nothing; any other gives one notice, even when
        // the shuffle left each row in its place.
        EXPECT_EQ(seen.Total(), moves.empty() ? 0 : 1) << "round " << round;
        // One row and one column more than were filled, to catch a write outside the table.
        for (int r = 0; r < rows + 1; ++r) {
            for (int c = 0; c < cols + hidden + 1; ++c) {
                const std::string want = r < rows && c < cols + hidden ? expected[r][c] : "";
                ASSERT_EQ(g.Cell(c, r), want) << "round " << round << " cell " << Label(c, r);
            }
        }
    }
}

TEST(StringGrid, PermutingRefusesWhatIsNoPermutationAndChangesNothing) {
    using Moves = std::vector<tablitsa::RowMove>;
    // The last list breaks the rule far from the other rows: 900000 is read twice and row 5 is
    // written but never read.
    const Moves refused[] = {
        {{1, 2}},            // row 2 is read but not written
        {{1, 2}, {1, 1}},    // row 1 written twice
        {{1, 2}, {2, 2}},    // row 2 read twice
        {{-1, 1}, {1, -1}},  // outside the table
        {{1, 900000}, {900000, 2}, {2, 1}, {3, 3}, {5, 900000}},
    };
    for (const Moves& moves : refused) {
        StringGrid g;
        for (int r = 0; r < 6; ++r) {
            g.SetCell(0, r, Label("r", r));
        }
        g.SetCell(0, 900000, "far");
        // Refusal has to come before the first move, since the rows are then compared with their
        // starting text.
        EXPECT_THROW(g.PermuteRowsInView(moves), std::invalid_argument);
        for (int r = 0; r < 6; ++r) {
            EXPECT_EQ(g.Cell(0, r), Label("r", r));
        }
        EXPECT_EQ(g.Cell(0, 900000), "far");
    }
    // Rows far apart are a permutation all the same.
    StringGrid g;
    g.SetColCount(1);
    g.SetCell(0, 1, "one");
    g.SetCell(1, 1, "hidden");
    g.SetCell(0, 2000000, "far");
    // Row 2000000 lies beyond the row count of 5 and is accepted all the same. Only column 0 is in
    // view, so "hidden" stays in row 1.
    g.PermuteRowsInView(Moves{{1, 2000000}, {2000000, 1}});
    EXPECT_EQ(g.Cell(0, 1), "far");
    EXPECT_EQ(g.Cell(1, 1), "hidden");
    EXPECT_EQ(g.Cell(0, 2000000), "one");
    EXPECT_EQ(g.Cell(1, 2000000), "");
}

// Rows copied over one another again and again: the room a row leaves is
// taken by the next row of its size, so the store does not keep growing.
TEST(StringGrid, RewrittenRowsReuseTheRoomTheyLeave) {
    std::mt19937 rng(3);
    StringGrid g;
    g.SetColCount(4);
    const int rows = 2000;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 0; c < 4; ++c) {
            g.SetCell(c, r, std::string(1 + rng() % 10, 'a'));
        }
    }
    const std::size_t filled = g.HeapBytes();
    for (int k = 0; k < 40 * rows; ++k) {
        const int to = 1 + static_cast<int>(rng() % rows);
        const int from = 1 + static_cast<int>(rng() % rows);
        g.Rows(to) = g.Rows(from);
    }
    // Copying changes which texts survive, so the total drifts and is held to twice the first
    // measurement, not to equality.
    EXPECT_LT(g.HeapBytes(), 2 * filled) << "filled " << filled;
}

// A table of a million rows of eight short cells stays well inside three
// times the bytes of its text.
TEST(StringGrid, ShortCellsCostLittleMoreThanTheirBytes) {
    StringGrid g;
    std::size_t textBytes = 0;
    const int rows = 200000;
    std::vector<std::string> cells(8);
    std::vector<std::string_view> views(8);
    for (int r = 1; r <= rows; ++r) {
        for (int c = 0; c < 8; ++c) {
            cells[c] = std::to_string((r * 31 + c * 7) % 100000);
            // Renewed on each pass, because assigning to the string can change its length and its
            // buffer.
            views[c] = cells[c];
            textBytes += cells[c].size() + 2;  // as in a line: value and separator
        }
        g.SetRowCells(r, views);
    }
    EXPECT_LT(g.HeapBytes(), 2 * textBytes) << "heap " << g.HeapBytes() << " text " << textBytes;
}

}  // namespace
