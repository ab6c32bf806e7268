#include "TableTextChunks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "StringGrid.h"
#include "TableFormat.h"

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
        if (++calls > g.RowCount()) {  // each call gives at least one line
            ADD_FAILURE() << "more chunks than lines";
            break;
        }
        EXPECT_TRUE(buffer.ends_with("\r\n"));
        if (!chunks.Done()) {
            EXPECT_GE(buffer.size(), limit);
        }
        whole += buffer;
        buffer.clear();
    }
    EXPECT_TRUE(chunks.Done());
    EXPECT_FALSE(chunks.AppendTo(buffer, limit));
    EXPECT_TRUE(buffer.empty());
    return whole;
}

TEST(TableTextChunks, GivesTheSameBytesAsTheWholeTextAtAnyLimit) {
    std::mt19937 rng(15);
    auto text = [&rng] {
        std::string t;
        const int length = static_cast<int>(rng() % 5);
        for (int i = 0; i < length; ++i) {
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
        const tablitsa::TableTextOptions options{
            round % 2 == 0 ? tablitsa::TextEncoding::Utf8 : tablitsa::TextEncoding::Windows1251,
            round % 4 == 0};
        const std::string whole = BuildTableText(g, options);
        EXPECT_EQ(TableTextChunks(g, options).TotalSize(), whole.size());
        for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{17},
                                        std::size_t{100}, whole.size(), whole.size() + 1}) {
            SCOPED_TRACE("limit " + std::to_string(limit));
            EXPECT_EQ(ThroughChunks(g, limit, options), whole);
        }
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
    ASSERT_TRUE(chunks.AppendTo(out, 6));
    EXPECT_EQ(out, "keep:--K (V)--\r\n");
    out.clear();
    ASSERT_TRUE(chunks.AppendTo(out, 1000));
    EXPECT_EQ(out, "a (1)\r\nb ()\r\n");
    EXPECT_TRUE(chunks.Done());
}

}  // namespace
