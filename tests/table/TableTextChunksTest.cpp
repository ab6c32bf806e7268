/*
 * Checks that table text produced in pieces equals the text BuildTableText gives in one go. Small
 * random grids are drained through ThroughChunks at limits from zero to past the whole size, which
 * also checks where chunks may end. Larger numbered grids go through StreamTableText into a
 * StringSink, which either collects the bytes or throws at a chosen write. BuildTableText is the
 * yardstick in these tests, so an error it shared with the pieces would go unnoticed; the last
 * test compares against literal strings instead.
 */
#include "TableTextChunks.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "TableReference.h"
#include "fileio/ByteSink.h"
#include "table/format/TableFormat.h"
#include "table/format/TableTextStream.h"
#include "table/store/Progress.h"
#include "table/store/StringGrid.h"

using tablitsa::BuildTableText;
using tablitsa::StringGrid;
using tablitsa::TableTextChunks;

namespace {

// Builds the whole text through chunks of at least `limit` bytes; every
// chunk but the last reaches the limit and every chunk ends a line.
std::string ThroughChunks(const StringGrid& g, std::size_t limit,
                          const tablitsa::TableTextOptions& options = {}) {
    TableTextChunks chunks(g, options);
    std::string whole;
    std::string buffer;
    int calls = 0;
    while (chunks.AppendTo(buffer, limit)) {
        // Without this bound, chunks that never report their end would hang the test instead of
        // failing it.
        if (++calls > g.RowCount()) {  // each call gives at least one line
            ADD_FAILURE() << "more chunks than lines";
            break;
        }
        EXPECT_TRUE(buffer.ends_with("\r\n"));
        if (!chunks.Done()) {
            EXPECT_GE(buffer.size(), limit);
        }
        whole += buffer;
        // AppendTo adds to what the buffer holds, so leftover bytes would enter the whole text
        // twice and count towards the next size check.
        buffer.clear();
    }
    EXPECT_TRUE(chunks.Done());
    EXPECT_FALSE(chunks.AppendTo(buffer, limit));
    EXPECT_TRUE(buffer.empty());
    return whole;
}

TEST(TableTextChunks, GivesTheSameBytesAsTheWholeTextAtAnyLimit) {
    // The fixed seed gives the same tables in each run, so a failing round can be repeated.
    std::mt19937 rng(15);
    auto text = [&rng] {
        std::string t;
        const int length = static_cast<int>(rng() % 5);
        for (int i = 0; i < length; ++i) {
            // Nine choices: the separators of the format, two letters and two high bytes that are
            // not valid UTF-8 by themselves. Lengths run from 0 to 4, so empty cells occur too.
            t += " ,()-ab\xE0\xFF"[rng() % 9];
        }
        return t;
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        StringGrid g;
        const int cols = 1 + static_cast<int>(rng() % 6);
        const int rows = 1 + static_cast<int>(rng() % 40);
        g.SetColCount(cols);
        g.SetRowCount(rows);
        // Cells beyond the counts are not written.
        for (int r = 0; r <= rows; ++r) {
            for (int c = 0; c <= cols; ++c) {
                g.SetCell(c, r, text());
            }
        }
        // A title cell of one space is written as an empty name, and a UTF-8
        // table may begin with its byte-order mark.
        if (round % 3 == 0) {
            g.SetCell(0, 0, " ");
        }
        // Four rounds make a cycle: round 0 is UTF-8 with the mark, round 2 UTF-8 without it,
        // rounds 1 and 3 Windows-1251. The mark is thus never paired with Windows-1251.
        const tablitsa::TableTextOptions options{
            round % 2 == 0 ? tablitsa::TextEncoding::Utf8 : tablitsa::TextEncoding::Windows1251,
            round % 4 == 0};
        const std::string whole = BuildTableText(g, options);
        EXPECT_EQ(TableTextChunks(g, options).TotalSize(), whole.size());
        // Limit 0 must still give a line per call, and the size plus one can't be reached, so
        // everything comes as one short last chunk.
        for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{17},
                                        std::size_t{100}, whole.size(), whole.size() + 1}) {
            SCOPED_TRACE("limit " + std::to_string(limit));
            EXPECT_EQ(ThroughChunks(g, limit, options), whole);
        }
    }
}

// Keeps what it is given; throws at its `failAt`-th write (never when 0).
class StringSink : public tablitsa::ByteSink {
public:
    explicit StringSink(int failAt = 0) : failAt_(failAt) {}
    void Write(std::string_view bytes) override {
        // Counting comes before the comparison, so the first write is number 1. The failing write
        // throws before its bytes are kept.
        if (++writes_ == failAt_) {
            throw std::runtime_error("disk full");
        }
        text += bytes;
    }
    std::string text;

private:
    int failAt_;
    int writes_ = 0;
};

// Each cell names its own place, such as "r2c1", so a lost, repeated or swapped line changes the
// text.
void FillNumbered(StringGrid& g, int rows) {
    g.SetColCount(3);
    g.SetRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 3; ++c) {
            g.SetCell(c, r, "r" + std::to_string(r) + "c" + std::to_string(c));
        }
    }
}

TEST(TableTextStream, GivesTheWholeTextInOrderAndCountsIt) {
    StringGrid g;
    FillNumbered(g, 500);
    const tablitsa::TableTextOptions options{tablitsa::TextEncoding::Utf8, true};
    const std::string whole = BuildTableText(g, options);
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{50}, std::size_t{4096}, whole.size() + 1}) {
        SCOPED_TRACE("piece " + std::to_string(piece));
        for (const int builders : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(builders) + " builders");
            StringSink sink;
            tablitsa::Progress progress;
            tablitsa::StreamTableText(g, options, sink, &progress, piece, builders);
            EXPECT_EQ(sink.text, whole);
            // The count includes the byte-order mark, as the whole text begins with it.
            EXPECT_EQ(progress.Done(), whole.size());
        }
    }
}

TEST(TableTextStream, AFailingWriteStopsTheBuilderAndReachesTheCaller) {
    StringGrid g;
    FillNumbered(g, 2000);
    // Lines here take at most 28 bytes, so 2000 rows fill far more than forty 64-byte pieces and
    // even the 40th write comes before the end.
    for (const int failAt : {1, 2, 3, 40}) {
        SCOPED_TRACE("write " + std::to_string(failAt));
        StringSink sink(failAt);
        EXPECT_THROW(tablitsa::StreamTableText(g, {}, sink, nullptr, 64), std::runtime_error);
        // Only what came before the failing write was given.
        EXPECT_TRUE(BuildTableText(g).starts_with(sink.text));
        EXPECT_LT(sink.text.size(), BuildTableText(g).size());
    }
}

TEST(TableTextChunks, ResumesAfterAChunkWithoutLosingALine) {
    StringGrid g;
    g.SetColCount(2);
    g.SetRowCount(3);
    g.SetCell(0, 0, "K");
    g.SetCell(1, 0, "V");
    g.SetCell(0, 1, "a");
    g.SetCell(1, 1, "1");
    g.SetCell(0, 2, "b");
    TableTextChunks chunks(g);
    std::string out = "keep:";
    // The title line has 11 bytes, which passes the limit of 6, so the call stops after it.
    ASSERT_TRUE(chunks.AppendTo(out, 6));
    EXPECT_EQ(out, "keep:--K (V)--\r\n");
    out.clear();
    // The remaining lines have 7 and 6 bytes, well short of the limit, yet the call returns true
    // because it gave text.
    ASSERT_TRUE(chunks.AppendTo(out, 1000));
    EXPECT_EQ(out, "a (1)\r\nb ()\r\n");
    EXPECT_TRUE(chunks.Done());
}

}  // namespace
