#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "table/store/Progress.h"
#include "table/store/StringGrid.h"

namespace tablitsa::test {
namespace {

// The store as a plain map from (row, col) to text: what every operation
// should leave behind.
using Model = std::map<std::pair<int, int>, std::string>;

void ExpectStore(const StringGrid& g, const Model& model, const std::string& where) {
    Model stored;
    const std::int64_t rowEnd = g.StoredRowEnd();
    for (std::int64_t r = 0; r < rowEnd; ++r) {
        for (std::int64_t c = 0; c < g.StoredColEnd(static_cast<int>(r)); ++c) {
            const std::string_view text = g.Cell(static_cast<int>(c), static_cast<int>(r));
            if (!text.empty()) {
                stored[{static_cast<int>(r), static_cast<int>(c)}] = std::string(text);
            }
        }
    }
    ASSERT_EQ(stored, model) << where;
}

Model Moved(const Model& model, bool rows, int first, int count) {
    Model out;
    for (const auto& [at, text] : model) {
        auto [r, c] = at;
        int& index = rows ? r : c;
        if (count < 0 && index >= first && index < first - count) {
            continue;  // deleted
        }
        if (index >= first) {
            index += count;
        }
        out[{r, c}] = text;
    }
    return out;
}

// Random stores spread over several pages of the row index, rows and
// columns inserted and deleted anywhere, each checked whole against the
// model; what a deletion took, put back, gives the store before it.
TEST(StoreLines, RowsAndColumnsMoveEveryStoredCellHiddenOnesIncluded) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        StringGrid g;
        Model model;
        const int rowSpan = seed % 2 == 0 ? 3000 : 40;
        for (int i = 0; i < 300; ++i) {
            const int r = static_cast<int>(random() % rowSpan);
            const int c = static_cast<int>(random() % 12);
            std::string text = "t" + std::to_string(random() % 1000);
            if (random() % 10 == 0) {
                text.assign(200, 'x');  // a cell past one byte's length
            }
            g.SetCell(c, r, text);
            model[{r, c}] = text;
        }
        for (int step = 0; step < 40; ++step) {
            const std::string where =
                "seed " + std::to_string(seed) + " step " + std::to_string(step);
            const bool rows = random() % 2 == 0;
            const int first = static_cast<int>(random() % (rows ? rowSpan + 5 : 15));
            const int count = 1 + static_cast<int>(random() % (rows ? 1500 : 4));
            if (random() % 2 == 0) {
                std::vector<std::string> taken;
                const Model before = model;
                rows ? g.DeleteRows(first, count, &taken) : g.DeleteColumns(first, count, &taken);
                model = Moved(model, rows, first, -count);
                ExpectStore(g, model, where + " delete");
                if (random() % 2 == 0) {
                    rows ? g.InsertRows(first, count, &taken)
                         : g.InsertColumns(first, count, &taken);
                    model = before;
                    ExpectStore(g, model, where + " put back");
                }
            } else {
                rows ? g.InsertRows(first, count) : g.InsertColumns(first, count, nullptr);
                model = Moved(model, rows, first, count);
                ExpectStore(g, model, where + " insert");
            }
        }
    }
}

// A cell in the last rows an int names: inserting above it moves only the
// index, and a move past the last row is refused with nothing changed.
TEST(StoreLines, FarRowsMoveByTheIndexAndNothingMovesPastTheLastRow) {
    StringGrid g;
    g.SetCell(1, 0, "top");
    g.SetCell(2, INT_MAX - 5, "far");
    g.InsertRows(0, 3);
    EXPECT_EQ(g.Cell(1, 3), "top");
    EXPECT_EQ(g.Cell(2, INT_MAX - 2), "far");
    EXPECT_EQ(g.Cell(2, INT_MAX - 5), "");
    EXPECT_THROW(g.InsertRows(1, 3), std::out_of_range);
    EXPECT_EQ(g.Cell(1, 3), "top");
    EXPECT_EQ(g.Cell(2, INT_MAX - 2), "far");
    g.DeleteRows(0, 3);
    EXPECT_EQ(g.Cell(1, 0), "top");
    EXPECT_EQ(g.Cell(2, INT_MAX - 5), "far");
    g.SetCell(INT_MAX - 1, 4, "wide");
    EXPECT_THROW(g.InsertColumns(0, 2, nullptr), std::out_of_range);
    EXPECT_EQ(g.Cell(INT_MAX - 1, 4), "wide");
}

// Work on every row asked to stop: it stops at its first look, thousands of
// rows in, and the store is as it was.
TEST(StoreLines, ColumnWorkCancelledPartWayLeavesTheStoreAsItWas) {
    StringGrid g;
    Model model;
    for (int r = 0; r < 20000; ++r) {
        for (int c = 0; c < 4; ++c) {
            const std::string text = std::to_string(r * 7 + c);
            g.SetCell(c, r, text);
            model[{r, c}] = text;
        }
    }
    for (const bool insert : {true, false}) {
        Progress progress;
        progress.RequestCancel();
        std::vector<std::string> taken;
        if (insert) {
            EXPECT_THROW(g.InsertColumns(1, 2, nullptr, &progress), WorkCancelled);
        } else {
            EXPECT_THROW(g.DeleteColumns(1, 2, &taken, &progress), WorkCancelled);
            EXPECT_TRUE(taken.empty());
        }
        ExpectStore(g, model, insert ? "insert" : "delete");
    }
}

}  // namespace
}  // namespace tablitsa::test
