/*
 * Checks text matching and the search for cells in a StringGrid. TextMatcher is tried alone first,
 * in Windows-1251 and UTF-8, with In turning the UTF-8 literals into the encoding under test.
 * FindCell is then checked against places written out by hand on a small grid, and against
 * NaiveFind, a plain walk over the cells in view, on random and on very long tables. Places are
 * given as column, then row.
 */
#include "document/CellSearch.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "TableReference.h"
#include "table/store/StringGrid.h"

using tablitsa::CellPlace;
using tablitsa::FindCell;
using tablitsa::ForEachMatchingCell;
using tablitsa::SearchDirection;
using tablitsa::StringGrid;
using tablitsa::TextEncoding;
using tablitsa::TextMatcher;

namespace {

// The test's UTF-8 text in `encoding`.
std::string In(TextEncoding encoding, std::string_view utf8) {
    std::optional<std::string> text = tablitsa::InEncoding(encoding, utf8);
    if (!text) {
        // ADD_FAILURE records the failure and goes on; FAIL would not compile here, as it returns
        // without a value from a function that has one.
        ADD_FAILURE() << "no Windows-1251 letter in " << utf8;
        return {};
    }
    return *text;
}

constexpr TextEncoding kEncodings[] = {TextEncoding::Windows1251, TextEncoding::Utf8};

const char* NameOf(TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 ? "UTF-8" : "Windows-1251";
}

TEST(TextMatcher, CaseRulesInBothEncodings) {
    struct Case {
        const char* needle;
        const char* text;
        bool matchCase;
        const char* before;  // the text before the first match; null: none
        bool utf8Only = false;
    };
    // The letters ё and е stay apart even when case is ignored, while ё and Ё are then the same.
    // An empty needle matches nowhere, as does one longer than the text. For "aab" in "aaab" the
    // try at 0 fails on its third letter, and the match at 1 must not be skipped over.
    const Case cases[] = {
        {"мир", "ПриветМИР", false, "Привет"},
        {"мир", "ПриветМИР", true, nullptr},
        {"МИР", "ПриветМИР", true, "Привет"},
        {"ё", "ЕЛКА", false, nullptr},
        {"ё", "ЁЛКА", false, ""},
        {"Ё", "ёлка", false, ""},
        {"е", "ёлка", false, nullptr},
        {"Ё", "ёлка", true, nullptr},
        {"р", "АР", false, "А"},  // Р and р differ in their first UTF-8 byte
        {"Я", "ая", false, "а"},
        {"ґ", "ҐАНОК", false, ""},
        {"ў", "ЎЎ", false, ""},
        {"abc", "xxABCabc", false, "xx"},
        {"abc", "xxABCabc", true, "xxABC"},
        {"aab", "aaab", false, "a"},  // the first candidate is no match
        {"1", "x1", false, "x"},
        {"ab", "a", false, nullptr},
        {"", "abc", false, nullptr},
        {"é", "CAFÉ", false, "CAF", true},
        {"×", "÷", false, nullptr, true},  // not letters: no case
        {"中", "中文", false, "", true},
    };
    for (const TextEncoding encoding : kEncodings) {
        for (const Case& c : cases) {
            // These characters have no Windows-1251 code, so In would record a failure for them.
            if (c.utf8Only && encoding != TextEncoding::Utf8) {
                continue;
            }
            const TextMatcher matcher(In(encoding, c.needle), encoding, c.matchCase);
            // Find gives an offset in bytes, so the expected one depends on the encoding: "Привет"
            // is 6 bytes in Windows-1251 and 12 in UTF-8.
            const std::size_t expected =
                c.before != nullptr ? In(encoding, c.before).size() : TextMatcher::npos;
            EXPECT_EQ(matcher.Find(In(encoding, c.text)), expected)
                << NameOf(encoding) << ": «" << c.needle << "» in «" << c.text << "»"
                << (c.matchCase ? " matching case" : "");
        }
    }
}

TEST(TextMatcher, ReplacesEveryMatchFromTheLeft) {
    struct Case {
        const char* needle;
        const char* text;
        const char* with;
        const char* result;
        std::size_t count;
    };
    // In "aaaaa" the matches are at 0 and 2, and the fifth letter is left over: "bba". Without a
    // match the output stays empty instead of holding a copy of the text. The last case has an
    // empty output too, but with a count of 1, so only the count tells "nothing found" from
    // "replaced by nothing".
    const Case cases[] = {
        {"ё", "ЁлкаёЕ", "Е", "ЕлкаЕЕ", 2},  // the last Е is no ё
        {"aa", "aaaaa", "b", "bba", 2},     // none overlapping
        {"ab", "xyz", "q", "", 0},
        {"x", "x", "", "", 1},
    };
    for (const TextEncoding encoding : kEncodings) {
        for (const Case& c : cases) {
            const TextMatcher matcher(In(encoding, c.needle), encoding, false);
            std::string out;
            EXPECT_EQ(matcher.Replace(In(encoding, c.text), In(encoding, c.with), out), c.count)
                << NameOf(encoding) << ": " << c.text;
            EXPECT_EQ(out, In(encoding, c.result)) << NameOf(encoding) << ": " << c.text;
        }
    }
}

// Three columns and three data rows in view, with a hidden cell past the last
// column and one below the last row:
//   Name | " " | Xyz
//   ax   |     | b      (hidden: col 4 "x" in row 2)
//   c    | x   | d
//        |     | X
//   (row 5, hidden: "x")
void FillSmallGrid(StringGrid& grid) {
    // These counts put columns 0 to 2 and rows 0 to 3 in view. SetCell writes outside them all the
    // same, which is how (4, 2) and (0, 5) come to hold hidden text.
    grid.SetColCount(3);
    grid.SetRowCount(4);
    grid.SetCell(0, 0, "Name");
    grid.SetCell(1, 0, " ");
    grid.SetCell(2, 0, "Xyz");
    grid.SetCell(0, 1, "ax");
    grid.SetCell(2, 1, "b");
    grid.SetCell(0, 2, "c");
    grid.SetCell(1, 2, "x");
    grid.SetCell(2, 2, "d");
    grid.SetCell(4, 2, "hidden x");
    grid.SetCell(2, 3, "X");
    grid.SetCell(0, 5, "x");
}

TEST(FindCell, ReadingOrderWrapsAndSkipsHiddenCells) {
    struct Case {
        const char* needle;
        bool matchCase;
        CellPlace from;
        SearchDirection direction;
        std::optional<CellPlace> expected;
        const char* why;
    };
    using enum SearchDirection;
    // Ignoring case, x is held in view by (2, 0), (0, 1), (1, 2) and (2, 3), in reading order. The
    // search begins one cell past `from` and comes to `from` itself last, after a full round. That
    // is why "d" searched from its own cell finds that cell again, in both directions.
    const Case cases[] = {
        {"x", false, {0, 1}, Next, CellPlace{1, 2}, "the next cell holding x"},
        {"x", false, {1, 2}, Next, CellPlace{2, 3}, "X in any case; hidden (4,2) passed over"},
        {"x", false, {2, 3}, Next, CellPlace{2, 0}, "wraps to the title row"},
        {"x", false, {2, 0}, Next, CellPlace{0, 1}, "from the title row on"},
        {"x", false, {0, 1}, Previous, CellPlace{2, 0}, "back into the title row"},
        {"x", false, {2, 0}, Previous, CellPlace{2, 3}, "back past the start, wrapping"},
        {"x", false, {1, 2}, Previous, CellPlace{0, 1}, "the previous match"},
        {"x", true, {1, 2}, Next, CellPlace{0, 1}, "X and Xyz are no x when case counts"},
        {"d", false, {2, 2}, Next, CellPlace{2, 2}, "the one match is the cell searched from"},
        {"d", false, {2, 2}, Previous, CellPlace{2, 2}, "the same, backwards"},
        {"q", false, {0, 1}, Next, std::nullopt, "nowhere"},
        {"hidden", false, {0, 1}, Next, std::nullopt, "only in a cell past the last column"},
        {" ", false, {0, 1}, Next, std::nullopt, "an empty name's title cell counts as empty"},
    };
    StringGrid grid;
    FillSmallGrid(grid);
    for (const Case& c : cases) {
        const TextMatcher matcher(c.needle, TextEncoding::Utf8, c.matchCase);
        EXPECT_EQ(FindCell(grid, matcher, c.from, c.direction), c.expected) << c.why;
    }
}

TEST(FindCell, EveryMatchingCellInReadingOrder) {
    StringGrid grid;
    FillSmallGrid(grid);
    std::vector<CellPlace> found;
    ForEachMatchingCell(grid, TextMatcher("x", TextEncoding::Utf8, false),
                        [&](CellPlace place, std::string_view text) {
                            found.push_back(place);
                            EXPECT_EQ(text, grid.Cell(place.col, place.row));
                        });
    // Row by row from the title row, and by column within a row. The two hidden cells are absent
    // although both hold an x.
    const std::vector<CellPlace> expected{{2, 0}, {0, 1}, {1, 2}, {2, 3}};
    EXPECT_EQ(found, expected);
}

// Reference: the same search cell by cell through Cell().
std::optional<CellPlace> NaiveFind(const StringGrid& grid, const TextMatcher& matcher,
                                   CellPlace from, SearchDirection direction) {
    // Cells are numbered in reading order, row * cols + col. The wide type is carried into each
    // product, so a large table does not overflow int.
    const long long cols = grid.ColCount();
    const long long total = cols * grid.RowCount();
    const long long start = from.row * cols + from.col;
    // Step 0 is left out and step `total` included, so the starting cell is tried last, as
    // FindCell is expected to do.
    for (long long step = 1; step <= total; ++step) {
        // In C++ the remainder of a negative number is not positive, hence the second `+ total`.
        // On a grid of 3 by 4 from (0, 1), start is 3; going back, step 4 gives -1, which becomes
        // 11, the last cell (2, 3).
        const long long k =
            ((direction == SearchDirection::Next ? start + step : start - step) % total + total) %
            total;
        const CellPlace place{static_cast<int>(k % cols), static_cast<int>(k / cols)};
        // SearchedText gets the row because the title row has a rule of its own: a title of " "
        // counts as empty. Matching the bare cell text would find a space there and disagree with
        // FindCell.
        if (matcher.In(tablitsa::SearchedText(grid.Cell(place.col, place.row), place.row))) {
            return place;
        }
    }
    return std::nullopt;
}

// Random cells, hidden ones included, searched as loaded and after the rows
// were moved (as a sort moves them, blocks and all): the same answers as the
// cell-by-cell reference.
TEST(FindCell, AgreesWithACellByCellSearchBeforeAndAfterRowsMove) {
    // A fixed seed makes each run search the same tables, so a failure can be repeated.
    std::mt19937 rng(7);
    const char* pieces[] = {"а", "Б", "ё", "Ё", "е", "x", "X", "1", "yz"};
    auto word = [&] {
        std::string w;
        // None to three pieces: an empty word leaves its cell without text, and as a needle it
        // must be found nowhere. All the pieces exist in Windows-1251, so In can encode each word.
        for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
            w += pieces[rng() % std::size(pieces)];
        }
        return w;
    };
    for (const TextEncoding encoding : kEncodings) {
        StringGrid grid;
        grid.SetColCount(5);
        grid.SetRowCount(300);
        // Ten rows and two columns more than the view shows, so hidden text lies below and to the
        // right of it. About a third of the cells are never written.
        for (int row = 0; row < 310; ++row) {
            for (int col = 0; col < 7; ++col) {
                if (rng() % 3 != 0) {
                    grid.SetCell(col, row, In(encoding, word()));
                }
            }
        }
        // Round 0 searches the rows as they were written, round 1 after the reversal at the end of
        // round 0.
        for (int round = 0; round < 2; ++round) {
            for (int k = 0; k < 60; ++k) {
                const std::string needle = In(encoding, word());
                const TextMatcher matcher(needle, encoding, rng() % 2 == 0);
                const CellPlace from{static_cast<int>(rng() % 5), static_cast<int>(rng() % 300)};
                for (const SearchDirection direction :
                     {SearchDirection::Next, SearchDirection::Previous}) {
                    ASSERT_EQ(FindCell(grid, matcher, from, direction),
                              NaiveFind(grid, matcher, from, direction))
                        << NameOf(encoding) << " round " << round << " needle " << needle;
                }
            }
            // Reverse the data rows, as a sort would move them.
            std::vector<tablitsa::RowMove> moves;
            // Row 1 trades places with row 299, row 2 with row 298, and row 150 stays. The rows
            // read are thus exactly the rows written, which PermuteRowsInView demands; the title
            // row takes no part.
            for (int row = 1; row < 300; ++row) {
                moves.push_back({row, 300 - row});
            }
            grid.PermuteRowsInView(moves);
        }
    }
}

// A table long enough that a search splits its rows over two threads: the
// first match in reading order still wins, from either half, both ways.
TEST(FindCell, ALongTableSearchedInTwoHalves) {
    StringGrid grid;
    grid.SetColCount(3);
    grid.SetRowCount(600'001);
    // Text in every seventh row only, so the search also has to get across long runs of rows
    // holding nothing.
    for (int row = 1; row < 600'001; row += 7) {
        grid.SetCell(1, row, "hay");
    }
    // Row 10 is in the first half of the table, the other two are in the second.
    for (const int row : {10, 500'000, 599'990}) {
        grid.SetCell(2, row, "needle");
    }
    const TextMatcher matcher("NEEDLE", TextEncoding::Utf8, false);
    // From (0, 20) the next match is in row 500,000 and the previous one in row 10. From (1,
    // 599,995) the next one wraps round to row 10. From (0, 10) the next is in the same row, two
    // columns on, while the previous wraps back to row 599,990.
    const CellPlace starts[] = {{0, 20}, {0, 500'001}, {1, 599'995}, {2, 400'000}, {0, 10}};
    for (const CellPlace from : starts) {
        for (const SearchDirection direction : {SearchDirection::Next, SearchDirection::Previous}) {
            EXPECT_EQ(FindCell(grid, matcher, from, direction),
                      NaiveFind(grid, matcher, from, direction))
                << from.row << (direction == SearchDirection::Next ? " next" : " previous");
        }
    }
}
}  // namespace
