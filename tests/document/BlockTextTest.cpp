/*
 * Checks how tab-separated block text is parsed, cleaned, placed into cells and formatted from a
 * grid. The parsing, cleaning and placing tests work on plain lines of values; the others fill a
 * StringGrid and name a range as left column, top row, width and height. Formatting is also
 * checked against parsing, by reading its own output back, and against FormatBlockSize, which has
 * to give the exact length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GridFill.h"
#include "document/BlockText.h"
#include "table/store/Progress.h"
#include "table/store/StringGrid.h"

namespace tablitsa::test {
namespace {

using Lines = std::vector<std::vector<std::string>>;

TEST(BlockText, ParsesAsSpreadsheetsWriteIt) {
    struct Case {
        const char* what;
        std::string text;
        Lines lines;
    } cases[] = {
        {"nothing", "", {}},
        {"one value", "a", {{"a"}}},
        {"a final line end makes no line", "a\tb\n", {{"a", "b"}}},
        {"CR LF line ends", "a\tb\r\nc\td\r\n", {{"a", "b"}, {"c", "d"}}},
        {"only the last line end is dropped", "a\n\n", {{"a"}, {""}}},
        {"ragged lines", "a\tb\tc\nd\n\te", {{"a", "b", "c"}, {"d"}, {"", "e"}}},
        {"a line ending in a tab", "a\t\n", {{"a", ""}}},
        {"a lone CR stays in its value", "a\rb\tc", {{"a\rb", "c"}}},
        {"quoted tab, line end and quote",
         "\"x\ty\"\t\"p\nq\"\t\"say \"\"hi\"\"\"\n",
         {{"x\ty", "p\nq", "say \"hi\""}}},
        {"quoted CR LF inside", "\"a\r\nb\"\r\nc", {{"a\r\nb"}, {"c"}}},
        {"a quote inside an unquoted value", "5\"\tx\"y", {{"5\"", "x\"y"}}},
        {"text after a closing quote", "\"ab\"cd\te", {{"abcd", "e"}}},
        {"a quote never closed is taken as it stands", "\"ab\tc\nd", {{"\"ab", "c"}, {"d"}}},
        {"an empty quoted value", "\"\"\tx", {{"", "x"}}},
        {"UTF-8 passes through", "Имя\tГород", {{"Имя", "Город"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseBlockText(c.text).lines, c.lines) << c.what;
    }
    // The width is that of the longest line: 3 from the first, though the second has one value.
    EXPECT_EQ(ParseBlockText("a\tb\tc\nd\n").Width(), 3u);
}

// The count is of values changed, not of characters dropped: "x\ry\x01z\x1f" loses three
// characters and counts once. Lines and values are numbered from 0. The last case shares two of
// its three bytes with a byte-order mark, so only the whole sequence may be dropped.
TEST(BlockText, CleaningDropsWhatACellCannotKeepAndTellsTheFirst) {
    struct Case {
        const char* what;
        Lines lines;
        Lines cleaned;
        std::size_t values, firstLine, firstValue;
    } cases[] = {
        {"nothing to drop", {{"ab", "Имя"}}, {{"ab", "Имя"}}, 0, 0, 0},
        {"separators", {{"ok", "a b"}, {"1,5", "(x)"}}, {{"ok", "ab"}, {"15", "x"}}, 3, 0, 1},
        {"control characters", {{"a"}, {"b", "x\ry\x01z\x1f"}}, {{"a"}, {"b", "xyz"}}, 1, 1, 1},
        {"byte-order marks", {{"\xEF\xBB\xBFк\xEF\xBB\xBFот"}}, {{"кот"}}, 1, 0, 0},
        {"a value left empty", {{" , "}, {"()"}}, {{""}, {""}}, 2, 0, 0},
        {"letters beside a mark stay", {{"\xEF\xBB\xBE"}}, {{"\xEF\xBB\xBE"}}, 0, 0, 0},
    };
    for (Case& c : cases) {
        BlockLines block{c.lines};
        const BlockCleaning cleaning = CleanBlock(block);
        EXPECT_EQ(block.lines, c.cleaned) << c.what;
        EXPECT_EQ(cleaning.values, c.values) << c.what;
        // With nothing dropped there is no first place to tell, so the zeros in those cases are
        // not compared.
        if (c.values > 0) {
            EXPECT_EQ(cleaning.firstLine, c.firstLine) << c.what;
            EXPECT_EQ(cleaning.firstValue, c.firstValue) << c.what;
        }
    }
}

TEST(BlockText, CellsArePlacedFromTheTopLeftCell) {
    BlockLines block{{{"a", "b"}, {"c"}}};
    // Column 2, row 5. The short second line gives one cell only: nothing is made for (3, 6), so
    // that cell is not emptied.
    const std::vector<CellText> cells = BlockCells(std::move(block), 2, 5);
    const std::vector<CellText> expected{{2, 5, "a"}, {3, 5, "b"}, {2, 6, "c"}};
    EXPECT_EQ(cells, expected);
}

TEST(BlockText, FormatsARangeAndReadsBackTheSame) {
    StringGrid g;
    Fill(g, 4, 4,
         {{"N", "A", "B", "C"},
          {"k1", "tab\there", "", "q\"uote"},
          {"k2", "line\nend", "x", ""},
          {"k3", "", "", ""}});
    const CellRange range{1, 1, 3, 3};
    const std::string text = FormatBlock(g, range);
    // Only values holding a tab, a line end or a quote are quoted. The empty last row still writes
    // its two tabs, without which it would not read back as three values.
    EXPECT_EQ(text, "\"tab\there\"\t\t\"q\"\"uote\"\n\"line\nend\"\tx\t\n\t\t\n");
    EXPECT_EQ(FormatBlockSize(g, range), text.size());
    const Lines back = ParseBlockText(text).lines;
    ASSERT_EQ(back.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The parsed lines count from 0 while the range starts at (1, 1), hence the shift.
            EXPECT_EQ(back[i][j], g.Cell(1 + j, 1 + i)) << i << "," << j;
        }
    }
}

TEST(BlockText, ClearingEmptiesOnlyTheCellsThatHoldText) {
    StringGrid g;
    Fill(g, 3, 4, {{"N", "A", "B"}, {"a", "", "b"}, {"", "", ""}, {"c", "d", "e", "hidden"}});
    // The empty cells (1, 1), (1, 2) and (2, 2) give no entry, and "hidden" in column 3 lies
    // outside the range.
    const std::vector<CellText> expected{{2, 1, ""}, {1, 3, ""}, {2, 3, ""}};
    EXPECT_EQ(EmptiedCells(g, {1, 1, 2, 3}), expected);
}

TEST(BlockText, FormatMapsEachByteOfAnotherEncoding) {
    StringGrid g;
    Fill(g, 2, 2, {{"N", "A"}, {"a\xC0", "\x22\xC1"}});
    CellStore::ByteMap map;
    // Every byte first maps to itself, so that only the two letters set below change.
    for (int b = 0; b < 256; ++b) {
        map[static_cast<std::size_t>(b)] = std::string(1, static_cast<char>(b));
    }
    map[0xC0] = "\xD0\x90";  // А
    map[0xC1] = "\xD0\x91";  // Б
    const CellRange range{0, 1, 2, 1};
    const std::string text = FormatBlock(g, range, &map);
    // The quote in the second cell is doubled and the value quoted around the mapped letter. Each
    // letter grows from one byte to two, so the size must be counted after mapping: 11 bytes here.
    EXPECT_EQ(text, "a\xD0\x90\t\"\"\"\xD0\x91\"\n");
    EXPECT_EQ(FormatBlockSize(g, range, &map), text.size());
}

TEST(BlockText, FormattingStopsWhenCancelled) {
    StringGrid g;
    g.SetRowCount(10);
    Progress progress;
    // Cancelled before the call, so even a block of nine empty rows has to look at the progress.
    progress.RequestCancel();
    EXPECT_THROW((void)FormatBlock(g, {0, 1, 2, 9}, nullptr, &progress), WorkCancelled);
}

}  // namespace
}  // namespace tablitsa::test
