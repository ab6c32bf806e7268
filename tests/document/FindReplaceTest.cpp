#include "document/FindReplace.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "GridFill.h"
#include "table/store/StringGrid.h"

namespace tablitsa::test {
namespace {

// A title whose one name is the needle, a hidden cell past the last column
// and a hidden row, neither of which a replace may touch.
void FillGrid(StringGrid& g) {
    Fill(g, 3, 4,
         {{"ab", "Key", "X"},
          {"xax", "", "b", "", "x hidden"},
          {"", "X", "c"},
          {"y", "", "xx"},
          {"x hidden row"}});
}

TEST(ReplaceEveryMatch, OneBlockCommandOverTheCellsInView) {
    StringGrid grid;
    FillGrid(grid);
    struct Case {
        const char* needle;
        bool matchCase;
        const char* with;
        std::vector<CellText> cells;
        std::uint64_t matches;
    };
    const Case cases[] = {
        {"x", false, "Q", {{2, 0, "Q"}, {0, 1, "QaQ"}, {1, 2, "Q"}, {2, 3, "QQ"}}, 6},
        {"x", true, "", {{0, 1, "a"}, {2, 3, ""}}, 4},
        // A title left empty is an empty name: one space; a data cell is empty.
        {"X", true, "", {{2, 0, " "}, {1, 2, ""}}, 2},
        {"zz", false, "Q", {}, 0},
    };
    for (const Case& c : cases) {
        const ReplaceAll all =
            ReplaceEveryMatch(grid, TextMatcher(c.needle, TextEncoding::Utf8, c.matchCase), c.with);
        const std::vector<CellText>& expected = c.cells;
        EXPECT_EQ(all.command.cells, expected) << c.needle;
        EXPECT_EQ(all.matches, c.matches) << c.needle;
        EXPECT_EQ(all.command.cols, 3);
        EXPECT_EQ(all.command.rows, 4);
    }
}

TEST(ReplaceInCell, TheCellsMatchesOrNothing) {
    StringGrid grid;
    FillGrid(grid);
    const TextMatcher x("x", TextEncoding::Utf8, false);
    const std::optional<EditCell> edit = ReplaceInCell(grid, x, {0, 1}, "yy");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->col, 0);
    EXPECT_EQ(edit->row, 1);
    EXPECT_EQ(edit->text, "yyayy");
    EXPECT_FALSE(ReplaceInCell(grid, x, {1, 1}, "yy")) << "an empty cell";
    EXPECT_FALSE(ReplaceInCell(grid, x, {4, 1}, "yy")) << "a hidden cell";
    EXPECT_FALSE(ReplaceInCell(grid, x, {0, 4}, "yy")) << "a hidden row";
}

}  // namespace
}  // namespace tablitsa::test
