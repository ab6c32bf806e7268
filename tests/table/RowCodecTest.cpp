/*
 * Checks the byte form of a row's cells by writing varints and cells into plain buffers and
 * reading them back. The write functions return a pointer just past their last byte, and the tests
 * hold that distance to the size functions, which have to agree because the buffers are sized
 * before anything is written. The last test puts three cells end to end in rising column order and
 * searches them with LowerBound, whose result is a byte offset and not a cell index.
 */
#include "table/store/RowCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace codec = tablitsa::row_codec;

namespace {

// A varint byte carries seven bits of the value, so the size grows at 2^7, 2^14, 2^21 and 2^28:
// 127 takes one byte, 128 takes two and the largest 32-bit value five.
TEST(RowCodec, VarintsRoundTripAtEveryLengthBoundary) {
    const std::uint32_t values[] = {0,
                                    1,
                                    127,
                                    128,
                                    16383,
                                    16384,
                                    (1u << 21) - 1,
                                    1u << 21,
                                    (1u << 28) - 1,
                                    1u << 28,
                                    std::numeric_limits<std::uint32_t>::max()};
    for (const std::uint32_t v : values) {
        SCOPED_TRACE(v);
        unsigned char buf[8] = {};
        const unsigned char* end = codec::WriteVarint(buf, v);
        EXPECT_EQ(static_cast<std::size_t>(end - buf), codec::VarintSize(v));
        std::size_t pos = 0;
        EXPECT_EQ(codec::ReadVarint(buf, pos), v);
        // ReadVarint must move pos by exactly the bytes it used, or whatever follows would be read
        // from the wrong place.
        EXPECT_EQ(pos, codec::VarintSize(v));
    }
}

// Lengths cover each way CopyBytes copies (under 4, 4 to 7, 8 to 16, longer)
// and a length that takes a two-byte varint; columns take one to five bytes.
TEST(RowCodec, CellsRoundTripAndTakeTheSizeTheyClaim) {
    const int cols[] = {0, 1, 127, 128, 16384, 1 << 21, std::numeric_limits<int>::max()};
    const std::size_t lengths[] = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 127, 128, 300};
    for (const int col : cols) {
        for (const std::size_t length : lengths) {
            SCOPED_TRACE(testing::Message() << "col " << col << ", length " << length);
            std::string text(length, '\0');
            for (std::size_t i = 0; i < length; ++i) {
                text[i] = static_cast<char>('a' + i % 26);
            }
            const std::size_t size = codec::EncodedCellSize(col, length);
            // A guard byte after the cell shows a copy that runs past its end.
            std::vector<unsigned char> buf(size + 1, 0xEE);
            const unsigned char* end = codec::WriteCell(buf.data(), col, text);
            EXPECT_EQ(static_cast<std::size_t>(end - buf.data()), size);
            EXPECT_EQ(buf[size], 0xEE);
            const codec::CellRef ref = codec::ReadCell(buf.data(), 0);
            EXPECT_EQ(ref.col, col);
            EXPECT_EQ(ref.begin, 0u);
            EXPECT_EQ(ref.end, size);
            EXPECT_EQ(codec::CellText(buf.data(), ref), text);
        }
    }
}

TEST(RowCodec, LowerBoundFindsTheFirstCellAtOrRightOfAColumn) {
    // Cells in columns 2, 5 and 300, the last with a text long enough for a
    // two-byte length.
    const std::string longText(200, 'z');
    std::string row(codec::EncodedCellSize(2, 1) + codec::EncodedCellSize(5, 3) +
                        codec::EncodedCellSize(300, longText.size()),
                    '\0');
    auto* out = reinterpret_cast<unsigned char*>(row.data());
    // The end of one cell is the start of the next, so its distance from the row's start is the
    // offset LowerBound should give.
    const std::size_t at5 = static_cast<std::size_t>(codec::WriteCell(out, 2, "a") - out);
    const std::size_t at300 = static_cast<std::size_t>(codec::WriteCell(out + at5, 5, "bcd") - out);
    codec::WriteCell(out + at300, 300, longText);

    // A column between two cells gives the cell to its right, so 3 gives the offset of column 5;
    // 301 is past the last cell and gives the row's size.
    const struct {
        int col;
        std::size_t offset;
    } cases[] = {{0, 0}, {2, 0}, {3, at5}, {5, at5}, {6, at300}, {300, at300}, {301, row.size()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.col);
        EXPECT_EQ(codec::LowerBound(row, c.col), c.offset);
    }
    EXPECT_EQ(codec::LowerBound(std::string_view(), 0), 0u);
}

}  // namespace
