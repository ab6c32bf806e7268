/*
 * Holds the answer of CheckReadBack, a list of cells that would not survive a save, against what
 * really happens when the grid is saved and loaded again. Small fixed tables pin down the reason,
 * position and order of each reported problem, and a separate test pins the limit and the
 * treatment of hidden cells. Random grids then compare the check with SaveAndLoad and
 * LoadsBackAsShown, and its reported size with the text BuildTableText gives. The last test keeps
 * to text a user may type, and demands that a passed table also saves to the same bytes a second
 * time.
 */
#include "table/format/ReadBackCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "GridFill.h"
#include "ReadBackTruth.h"
#include "TableReference.h"
#include "table/format/TableFormat.h"
#include "table/format/TableLoad.h"
#include "table/store/StringGrid.h"

using namespace tablitsa;
using tablitsa::truth::LoadedBack;
using tablitsa::truth::LoadsBackAsShown;
using tablitsa::truth::MemoryFile;
using tablitsa::truth::SaveAndLoad;
using Reason = ReadBackReason;
using Problems = std::vector<ReadBackProblem>;

namespace {

const TableTextOptions kCp1251{};
// Without the mark the reader has only the bytes to tell the encoding by, so one "\xFF" cell is a
// problem here and none under kUtf8Mark; the cases below show both.
const TableTextOptions kUtf8{TextEncoding::Utf8, false};
const TableTextOptions kUtf8Mark{TextEncoding::Utf8, true};

using tablitsa::test::Fill;

TEST(ReadBackCheck, NamesEachKindOfProblem) {
    // The length is passed because a string built from the bare literal would end at the NUL and
    // hold just "a".
    const std::string nul("a\0b", 3);
    const struct Case {
        const char* what;
        int cols, rows;
        std::vector<std::vector<std::string>> cells;
        TableTextOptions options;
        // Each entry is column, row, reason, and the list runs row by row, left to right. {1, 0,
        // LineBreak} is thus the name "A\nB" in the title row, and it comes before {0, 1,
        // LineBreak}, the key "k\r" below it.
        Problems problems;
    } cases[] = {
        {"a table that reads back",
         3,
         3,
         {{"K", "A-1", "B"}, {"-k", "", "b\t"}, {"k\x01", "\xC0\xFF", ""}},
         kCp1251,
         {}},
        {"empty names, as written or as loaded",
         3,
         2,
         {{"", " ", ""}, {"k", "a", "b"}},
         kCp1251,
         {}},
        {"a row of nothing but empty cells", 3, 3, {{"K", "A", "B"}, {"k", "a", "b"}}, kCp1251, {}},
        {"one column", 1, 2, {{"K"}, {"k"}}, kCp1251, {{0, 0, Reason::OneColumn}}},
        {"no data row", 2, 1, {{"K", "A"}}, kCp1251, {{0, 0, Reason::NoDataRow}}},
        {"a line break, a return and a NUL",
         3,
         2,
         {{"K", "A\nB", "C"}, {"k\r", nul, "c"}},
         kCp1251,
         {{1, 0, Reason::LineBreak}, {0, 1, Reason::LineBreak}, {1, 1, Reason::LineBreak}}},
        {"separators",
         3,
         3,
         {{"K L", "A", "B"}, {"k", "1,5", "(a)"}, {" k", "a ", "b"}},
         kCp1251,
         {{0, 0, Reason::Separator},
          {1, 1, Reason::Separator},
          {2, 1, Reason::Separator},
          {0, 2, Reason::Separator},
          {1, 2, Reason::Separator}}},
        {"a hyphen in the last name only",
         3,
         2,
         {{"K-1", "A-1", "B-1"}, {"k", "a-", "b-"}},
         kCp1251,
         {{2, 0, Reason::HyphenInLastName}}},
        {"an empty key with values",
         3,
         3,
         {{"K", "A", "B"}, {"", "", "b"}, {"", "", ""}},
         kCp1251,
         {{0, 1, Reason::EmptyKey}}},
        {"a key that starts with a control character",
         2,
         3,
         {{"K", "A"}, {"\tk", "a"}, {"k\t"}},
         kCp1251,
         {{0, 1, Reason::KeyStartsWithControl}}},
        {"Windows-1251 text that is valid UTF-8",
         2,
         3,
         {{"K", "A"}, {"k", "a"}, {"\xD0\x96", "\xD0\x98"}},
         kCp1251,
         {{0, 2, Reason::EncodingChanges}}},
        {"Windows-1251 text with one invalid cell",
         2,
         3,
         {{"K", "A"}, {"k", "\xD0\x96"}, {"\xC0", "a"}},
         kCp1251,
         {}},
        {"UTF-8 text that is not valid UTF-8",
         2,
         3,
         {{"K", "\xD0\x98"}, {"k", "a"}, {"k", "\xFF"}},
         kUtf8,
         {{1, 2, Reason::EncodingChanges}}},
        {"UTF-8 with the mark reads as UTF-8 whatever it holds",
         2,
         2,
         {{"K", "A"}, {"k", "\xFF"}},
         kUtf8Mark,
         {}},
        {"UTF-8 in ASCII alone shows the same", 2, 2, {{"K", "A"}, {"k", "a"}}, kUtf8, {}},
    };
    MemoryFile file;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StringGrid g;
        // The row count comes from the case and not from its cells, so a case may give fewer rows
        // than it declares; the row left out stays empty but is still in view and checked.
        Fill(g, c.cols, c.rows, c.cells);
        EXPECT_EQ(CheckReadBack(g, c.options, 10), c.problems);
        // Ties each expected list to the real reader: a case with problems must fail to load back
        // as shown, and a case without must succeed.
        EXPECT_EQ(LoadsBackAsShown(g, c.options, SaveAndLoad(g, c.options, file)),
                  c.problems.empty());
    }
}

TEST(ReadBackCheck, StopsAtTheLimitAndIgnoresHiddenCells) {
    StringGrid g;
    Fill(g, 2, 4, {{"K", "A"}, {"a b", "c d"}, {"e f", "g"}, {"k", "v"}});
    // The table has exactly three bad cells, so a limit of 3 gives them all, and a limit of 1 must
    // keep the first in row order.
    EXPECT_EQ(CheckReadBack(g, kCp1251, 3), (Problems{{0, 1, Reason::Separator},
                                                      {1, 1, Reason::Separator},
                                                      {0, 2, Reason::Separator}}));
    EXPECT_EQ(CheckReadBack(g, kCp1251, 1), (Problems{{0, 1, Reason::Separator}}));
    // With a limit of 0 the list is empty although the table has problems, so an empty answer
    // means a good table only for a limit of at least 1.
    EXPECT_TRUE(CheckReadBack(g, kCp1251, 0).empty());

    StringGrid clean;
    // The counts are 2 by 2, so "x y", "(hidden)" and the whole third row lie outside the view; in
    // view they would be separators and line breaks.
    Fill(clean, 2, 2, {{"K", "A", "x y"}, {"k", "v", "(hidden)"}, {"\n", "\r"}});
    EXPECT_TRUE(CheckReadBack(clean, kCp1251, 5).empty());
}

// Pieces of cells, rich in what the reader treats as structure.
const std::string kPieces[] = {
    " ",
    ",",
    "(",
    ")",
    "-",
    "\t",
    "\x01",
    "\x1F",
    "\r",
    "\n",
    std::string(1, '\0'),
    "a",
    "b",
    "z9",
    "\xD0\x96",
    "\xE2\x82\xAC",
    "\xC0",
    "\xFF",
    "\x96",
    "\x7F",
};

// Checks the check against the real reader on random small grids: empty exactly
// when the table loads back as shown.
TEST(ReadBackCheck, AgreesWithSavingAndLoadingOnRandomGrids) {
    // The fixed seed gives the same grids on each run, so the round number in a failure message is
    // enough to find the grid again. One more or one fewer draw changes the grids after it, and
    // with them the counts checked at the end.
    std::mt19937 rng(1313);
    MemoryFile file;
    const TableTextOptions allOptions[] = {kCp1251, kUtf8, kUtf8Mark};
    int clean = 0;
    int rounds = 0;
    // One counter for each reason, indexed by its value; this needs EncodingChanges to stay the
    // last one, or a later reason would index past the end.
    std::vector<int> seen(static_cast<int>(Reason::EncodingChanges) + 1);
    for (; rounds < 20000; ++rounds) {
        // From grids of letters alone to grids thick with separators.
        const unsigned structure = rng() % 12;
        const unsigned highBytes = rng() % 3;
        auto cell = [&]() {
            std::string text;
            const unsigned length = rng() % 3 == 0 ? 0 : 1 + rng() % 4;
            for (unsigned i = 0; i < length; ++i) {
                const unsigned pick = rng() % 100;
                // One draw from 0 to 99 picks the kind of piece. With structure 11 and highBytes
                // 2, draws 0 to 10 give structure, 11 to 40 high bytes, and 41 to 99 letters; with
                // structure 0 the first kind does not occur.
                if (pick < structure) {
                    // The picks go by position in kPieces: 0 to 10 are structure, 11 to 13 plain
                    // letters, 14 to 19 the rest. A piece added or moved there needs these numbers
                    // changed too.
                    text += kPieces[rng() % 11];
                } else if (highBytes > 0 && pick < structure + 30) {
                    // With highBytes 1 only the two whole UTF-8 letters are drawn, so the text
                    // stays valid UTF-8; with 2 the lone bytes join in and can break it.
                    text += kPieces[14 + (highBytes == 1 ? rng() % 2 : rng() % 6)];
                } else {
                    text += kPieces[11 + rng() % 3];
                }
            }
            return text;
        };
        StringGrid g;
        // Both counts start at 1, so that tables with one column or no data row come up and their
        // reasons get counted.
        const int cols = 1 + static_cast<int>(rng() % 4);
        const int rows = 1 + static_cast<int>(rng() % 5);
        g.SetColCount(cols);
        g.SetRowCount(rows);
        for (int r = 0; r <= rows; ++r) {
            for (int c = 0; c <= cols; ++c) {
                g.SetCell(c, r, cell());  // the last row and column are hidden
            }
        }
        const TableTextOptions& options = allOptions[rng() % 3];
        std::uint64_t size = 0;
        const Problems problems = CheckReadBack(g, options, 4, &size);
        // A table that loads back is written in the length the check gives.
        const std::uint64_t built = BuildTableText(g, options).size();
        if (problems.empty()) {
            ASSERT_EQ(size, built) << "round " << rounds;
        }
        // Rows checked in runs on threads of their own give the same answer
        // (every tenth grid: a thread costs more than a small grid's check).
        for (const int parts : {2, 3, 5}) {
            // The grid has at most five rows, so some splits have more parts than rows.
            if (rounds % 10 != 0) {
                break;
            }
            std::uint64_t partsSize = 0;
            // The whole list is compared, so the parts together must keep the row order and stop
            // at the same four problems as the single run.
            ASSERT_EQ(tablitsa::CheckReadBackInParts(g, options, 4, parts, &partsSize), problems)
                << "round " << rounds << ", " << parts << " parts";
            if (problems.empty()) {
                ASSERT_EQ(partsSize, built) << "round " << rounds << ", " << parts << " parts";
            }
        }
        const bool truth = LoadsBackAsShown(g, options, SaveAndLoad(g, options, file));
        // Fails both ways: on a problem the check misses and on one it reports for a table that
        // loads back well.
        ASSERT_EQ(problems.empty(), truth)
            << "round " << rounds << ": " << testing::PrintToString(BuildTableText(g, options));
        ASSERT_LE(problems.size(), 4u);
        for (const ReadBackProblem& p : problems) {
            // The hidden row and column hold random text as well, so a position at or past the
            // counts would mean they had been checked.
            ASSERT_TRUE(p.col >= 0 && p.col < cols && p.row >= 0 && p.row < rows);
            ++seen[static_cast<int>(p.reason)];
        }
        clean += truth ? 1 : 0;
    }
    // Both answers, and every reason, come up often enough to mean something.
    EXPECT_GT(clean, rounds / 10);
    // For 20000 rounds, between 2000 and 18000 grids must load back; outside that, the comparison
    // above would have tested mostly one answer.
    EXPECT_LT(clean, rounds * 9 / 10);
    for (std::size_t reason = 0; reason < seen.size(); ++reason) {
        EXPECT_GT(seen[reason], 20) << "reason " << reason;
    }
}

// Random text of one encoding with none of the bytes that input refuses
// (space, comma, parentheses, control bytes): what the program lets a user
// type.
std::string AllowedText(std::mt19937& rng, TextEncoding encoding) {
    // Whole letters of one to four bytes, so that joining them in whatever order stays valid
    // UTF-8.
    static const std::string kUtf8Letters[] = {"a",
                                               "Z",
                                               "7",
                                               "-",
                                               "!",
                                               "\xD0\x90",
                                               "\xD1\x8F",
                                               "\xD0\x81",
                                               "\xE2\x82\xAC",
                                               "\xF0\x9F\x98\x80"};
    std::string text;
    const unsigned length = rng() % 4 == 0 ? 0 : 1 + rng() % 6;
    for (unsigned i = 0; i < length; ++i) {
        if (encoding == TextEncoding::Utf8) {
            text += kUtf8Letters[rng() % std::size(kUtf8Letters)];
        } else {
            unsigned char b;
            do {
                // Gives 0x21 to 0xFF, which leaves out the space and the control bytes below it;
                // the loop draws again for the four refused bytes within that range.
                b = static_cast<unsigned char>(0x21 + rng() % (0x100 - 0x21));
            } while (b == '(' || b == ')' || b == ',' || b == 0x7F);
            text += static_cast<char>(b);
        }
    }
    return text;
}

// Tables built from allowed input that the check passes load back to the same
// cells, and the file saved from what was loaded is the same file.
TEST(ReadBackCheck, RoundTripOfAllowedInput) {
    std::mt19937 rng(77);
    MemoryFile file;
    int checked = 0;
    const int rounds = 8000;
    for (int round = 0; round < rounds; ++round) {
        // The options go by the round and not by chance, so each of the three gets a third of the
        // rounds.
        const TableTextOptions options =
            round % 3 == 0 ? kCp1251 : (round % 3 == 1 ? kUtf8 : kUtf8Mark);
        StringGrid g;
        const int cols = 1 + static_cast<int>(rng() % 5);
        const int rows = 2 + static_cast<int>(rng() % 5);
        g.SetColCount(cols);
        g.SetRowCount(rows);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                g.SetCell(c, r, AllowedText(rng, options.encoding));
            }
        }
        // Allowed text can still make a table that does not read back, such as one with an empty
        // key before values or a last name ending in a hyphen. Those are passed over, and a limit
        // of 1 is enough to know.
        if (!CheckReadBack(g, options, 1).empty()) {
            continue;
        }
        ++checked;
        const LoadedBack back = SaveAndLoad(g, options, file);
        ASSERT_TRUE(back.file.has_value());
        ASSERT_TRUE(LoadsBackAsShown(g, options, back)) << testing::PrintToString(back.text);
        // Saves with the options the load found, not the ones first used, so a wrongly recognised
        // encoding or a lost mark shows as different bytes.
        ASSERT_EQ(BuildTableText(*back.grid, back.file->text), back.text)
            << testing::PrintToString(back.text);
    }
    // Without this, a check that reported a problem for every table would skip each round and the
    // test would pass having compared nothing.
    EXPECT_GT(checked, rounds / 10);
}

}  // namespace
