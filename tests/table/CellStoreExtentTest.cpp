/*
 * Checks the extent of what is stored: StoredRowEnd is one past the last row with a cell, and
 * StoredColEnd one past a row's last cell, or 0 for a row without any. Cells hidden beyond the
 * grid's counts are part of it. One test builds grids by writes, shrinking, clearing, taking rows
 * and moving them, and hands each to ExpectExtent, as does the test of recoding. The last one
 * drives a bare CellStore with random writes beside a std::map and compares both after every step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table/store/CellStore.h"
#include "table/store/StringGrid.h"

using tablitsa::CellStore;
using tablitsa::RowMove;
using tablitsa::StringGrid;

namespace {

// The highest index a cell can have. The end after it, 2147483648, does not fit an int, which is
// why ends are std::int64_t here.
constexpr int kMaxInt = std::numeric_limits<int>::max();
// The expected ends hold for any page size, so if this and kDirectory stop matching the store, the
// tests still pass but no longer reach its edges.
constexpr int kPage = 1 << 10;       // rows per page of the store
constexpr int kDirectory = 1 << 20;  // rows per directory of the store

// Checks the grid's stored extent against `colEnds` (row -> StoredColEnd,
// rows not named give 0): every row from 0 to a little past the last named
// one or the row end (up to a directory and a bit), and the rows around each
// named row and around the row end.
void ExpectExtent(const StringGrid& g, std::int64_t rowEnd,
                  const std::map<int, std::int64_t>& colEnds) {
    EXPECT_EQ(g.StoredRowEnd(), rowEnd);
    // Row -1 must give 0 like any other row without cells.
    std::vector<std::int64_t> probe = {-1, rowEnd - 1, rowEnd, rowEnd + 1, kMaxInt};
    std::int64_t last = rowEnd;
    for (const auto& [row, end] : colEnds) {
        last = std::max(last, std::int64_t{row} + 1);
        probe.insert(probe.end(), {std::int64_t{row} - 1, row, std::int64_t{row} + 1});
    }
    // The cap matters for the corner case: without it the loop would run over 2^31 rows instead of
    // stopping after row kDirectory + 1.
    for (std::int64_t r = 0; r < std::min(last + 2, std::int64_t{kDirectory} + 2); ++r) {
        probe.push_back(r);
    }
    for (const std::int64_t r : probe) {
        // For a cell in row kMaxInt, rowEnd and rowEnd + 1 are no int; the cast below would turn
        // them into other rows.
        if (r < std::numeric_limits<int>::min() || r > kMaxInt) {
            continue;
        }
        const int row = static_cast<int>(r);
        const auto it = colEnds.find(row);
        const std::int64_t want = it == colEnds.end() ? 0 : it->second;
        ASSERT_EQ(g.StoredColEnd(row), want) << "row " << row;
        if (want > 0) {
            // Ties the end to the contents: the cell just before it must hold text, so an end that
            // is too far right fails even if the table expects it.
            EXPECT_NE(g.Cell(static_cast<int>(want - 1), row), "") << "row " << row;
        }
    }
}

TEST(CellStoreExtent, CoversEveryStoredCellInViewAndHidden) {
    struct Case {
        const char* name;
        std::function<void(StringGrid&)> build;
        std::int64_t rowEnd;
        std::map<int, std::int64_t> colEnds;
    };
    const Case cases[] = {
        {"empty store", [](StringGrid&) {}, 0, {}},
        {"cells written and all removed again",
         [](StringGrid& g) {
             // Writing an empty text removes the cell, so no row may be left counting towards the
             // end.
             g.SetCell(1, 2, "a");
             g.SetCell(1, 2, "");
         },
         0,
         {}},
        {"a hidden cell beyond both counts",
         [](StringGrid& g) {
             // Row 7 and column 9 give the ends 8 and 10, whatever the counts are.
             g.SetCell(0, 1, "in view");
             g.SetCell(9, 7, "hidden");
         },
         8,
         {{1, 1}, {7, 10}}},
        {"hidden cells only, counts shrunk over them",
         [](StringGrid& g) {
             g.SetCell(3, 3, "x");
             g.SetColCount(1);
             g.SetRowCount(1);
         },
         4,
         {{3, 4}}},
        {"the last row emptied by writing into its last cell",
         [](StringGrid& g) {
             // Emptying row 6 must bring the row end from 7 back to 4, past the empty rows 5 and
             // 4.
             g.SetCell(0, 3, "a");
             g.SetCell(4, 3, "b");
             g.SetCell(2, 6, "c");
             g.SetCell(2, 6, "");
         },
         4,
         {{3, 5}}},
        {"a row's last cell emptied, an earlier one kept",
         [](StringGrid& g) {
             g.SetCell(0, 3, "a");
             g.SetCell(4, 3, "b");
             g.SetCell(4, 3, "");
         },
         4,
         {{3, 1}}},
        {"a wide row emptied back to a page's last row",
         [](StringGrid& g) {
             g.SetCell(2, kPage - 1, "end of page");
             const std::vector<std::string_view> wide(300, "w");
             g.SetRowCells(kPage, wide);
             // As wide as the row it blanks: SetRowCells keeps the cells to the right of the
             // values it is given, so a shorter list would leave some "w" behind.
             const std::vector<std::string_view> blank(300, "");
             g.SetRowCells(kPage, blank);
         },
         kPage,
         {{kPage - 1, 3}}},
        {"a row past a directory's end, emptied",
         [](StringGrid& g) {
             // The two rows lie in different directories, so the search for the new last row has
             // to step back from the second into the first.
             g.SetCell(0, kDirectory - 1, "a");
             g.SetCell(0, kDirectory, "b");
             g.SetCell(0, kDirectory, "");
         },
         kDirectory,
         {{kDirectory - 1, 1}}},
        {"the last row and column there are",
         [](StringGrid& g) { g.SetCell(kMaxInt, kMaxInt, "corner"); },
         std::int64_t{kMaxInt} + 1,
         {{kMaxInt, std::int64_t{kMaxInt} + 1}}},
        {"cleared",
         [](StringGrid& g) {
             g.SetCell(5, 5, "a");
             g.ClearCells();
         },
         0,
         {}},
        {"rows taken from a part, hidden cells with them",
         [](StringGrid& g) {
             // Row 2 is only in g and stays, row 9 comes over, and row 5000, which both have, ends
             // at 21 because of the part's cell in column 20.
             g.SetCell(0, 2, "mine");
             g.SetCell(1, 5000, "replaced");
             StringGrid part;
             part.SetCell(0, 5000, "theirs");
             part.SetCell(20, 5000, "hidden");
             part.SetCell(3, 9, "x");
             g.TakeRowsFrom(part);
             EXPECT_EQ(part.StoredRowEnd(), 0);
         },
         5001,
         {{2, 1}, {9, 4}, {5000, 21}}},
        {"a row taken from a part replaces the last row with less",
         [](StringGrid& g) {
             // The end of row 4 must fall from 8 to 1; keeping the larger of the two would be
             // wrong.
             g.SetCell(7, 4, "long row");
             StringGrid part;
             part.SetCell(0, 4, "short");
             g.TakeRowsFrom(part);
         },
         5,
         {{4, 1}}},
        {"rows swapped whole (no hidden cells)",
         [](StringGrid& g) {
             g.SetColCount(3);
             g.SetRowCount(6);
             g.SetCell(0, 1, "a");
             g.SetCell(2, 1, "b");
             // Row 1 holds nothing after the swap, so only row 5 is named, with its last cell in
             // column 2.
             const RowMove moves[] = {{5, 1}, {1, 5}};
             g.PermuteRowsInView(moves);
         },
         6,
         {{5, 3}}},
        {"rows swapped in view, hidden cells staying",
         [](StringGrid& g) {
             g.SetColCount(3);
             g.SetRowCount(6);
             g.SetCell(0, 1, "a");
             g.SetCell(7, 1, "hidden");
             g.SetCell(1, 2, "b");
             // "a" goes to row 5 while column 7, outside the three in view, stays in row 1 and
             // keeps its end at 8. The move {2, 2} leaves its row as it was.
             const RowMove moves[] = {{5, 1}, {1, 5}, {2, 2}};
             g.PermuteRowsInView(moves);
         },
         6,
         {{1, 8}, {2, 2}, {5, 1}}},
        {"the last row moved far up, rows far apart",
         [](StringGrid& g) {
             g.SetColCount(3);
             g.SetCell(1, 0, "top");
             g.SetCell(2, 100000, "bottom");
             g.SetCell(9, 100000, "hidden");
             // "bottom" arrives in row 0 and gives it the end 3. Row 100000 gets "top" in column 1
             // but still ends at 10, after its hidden cell.
             const RowMove moves[] = {{0, 100000}, {100000, 0}};
             g.PermuteRowsInView(moves);
         },
         100001,
         {{0, 3}, {100000, 10}}},
        {"the only row moved up, rows far apart",
         [](StringGrid& g) {
             g.SetColCount(3);
             g.SetCell(2, 100000, "bottom");
             // The last row becomes empty and nothing lies between, so the row end drops from
             // 100001 to 1.
             const RowMove moves[] = {{0, 100000}, {100000, 0}};
             g.PermuteRowsInView(moves);
         },
         1,
         {{0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh grid for each case, so no cells carry over from the one before.
        StringGrid g;
        c.build(g);
        ExpectExtent(g, c.rowEnd, c.colEnds);
    }
}

TEST(CellStoreExtent, CellsRecodedToNothingDoNotCount) {
    StringGrid g;
    g.SetCell(0, 2, "a");
    g.SetCell(3, 2, "xx");
    g.SetCell(1, 4, "x");
    CellStore::ByteMap map;
    for (int b = 0; b < 256; ++b) {
        map[static_cast<std::size_t>(b)] = std::string(1, static_cast<char>(b));
    }
    // Every other byte maps to itself. Dropping "x" empties "xx" in row 2 and the only cell of row
    // 4, so the row end goes from 5 to 3 and row 2 ends at 1.
    map['x'] = "";
    StringGrid recoded;
    g.RecodeInto(recoded, map);
    ASSERT_EQ(recoded.Cell(3, 2), "");
    ExpectExtent(recoded, 3, {{2, 1}});
}

TEST(CellStoreExtent, AgreesWithAPlainMapUnderRandomWrites) {
    // Rows and columns at the edges of the store's pages and directories.
    const int rows[] = {
        0, 1, 2, kPage - 1, kPage, kPage + 1, kDirectory - 1, kDirectory, kDirectory + 1, kMaxInt};
    const int cols[] = {0, 1, 2, 127, 128, 300, kMaxInt};
    std::mt19937 rng(20240611);
    CellStore store;
    std::map<std::pair<int, int>, std::string> model;  // (row, col) -> text
    for (int step = 0; step < 3000; ++step) {
        // Ten rows and seven columns make 70 cells for 3000 steps, so the same cells are rewritten
        // and erased many times over.
        const int row = rows[rng() % std::size(rows)];
        const int col = cols[rng() % std::size(cols)];
        const bool erase = rng() % 2 == 0;
        const std::string text = erase ? "" : "t" + std::to_string(step);
        store.SetCell(col, row, text);
        if (erase) {
            // An erased cell must leave the map altogether: the ends below are read from its keys,
            // and an empty text left there would still count.
            model.erase({row, col});
        } else {
            model[{row, col}] = text;
        }
        const std::int64_t wantRows =
            model.empty() ? 0 : std::int64_t{model.rbegin()->first.first} + 1;
        ASSERT_EQ(store.StoredRowEnd(), wantRows) << "step " << step;
        // Asks for every row, not just the written one, so a write that disturbs another row's end
        // is caught at that step.
        for (const int r : rows) {
            // The row's last cell is the last key at or before (r, kMaxInt).
            const auto after = model.upper_bound({r, kMaxInt});
            std::int64_t want = 0;
            // With cells (1, 2) and (2, 0), row 1 finds (1, 2) before the bound and ends at 3. For
            // row 0 the bound is the map's first key, so nothing precedes it and the end stays 0.
            if (after != model.begin() && std::prev(after)->first.first == r) {
                want = std::int64_t{std::prev(after)->first.second} + 1;
            }
            ASSERT_EQ(store.StoredColEnd(r), want) << "step " << step << " row " << r;
        }
    }
}

}  // namespace
