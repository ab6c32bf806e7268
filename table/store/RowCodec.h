#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// How a row's cells lie in its block: each written cell as its column and its
// length (both LEB128 varints), then its bytes, in rising column order. Every
// function here is inline: a read or a load runs them once per cell.
namespace tablitsa::row_codec {

// A cell's length and column are written as 32-bit varints: a longer cell
// must be refused before it reaches WriteCell.
inline constexpr std::size_t kMaxLength = 0xFFFF'FFFFu;

// Bytes that WriteVarint writes for v: 1 to 5.
inline std::size_t VarintSize(std::uint32_t v) {
    return 1 + (v >= 1u << 7) + (v >= 1u << 14) + (v >= 1u << 21) + (v >= 1u << 28);
}

// Writes v at out; gives the byte after it.
inline unsigned char* WriteVarint(unsigned char* out, std::uint32_t v) {
    while (v >= 0x80) {
        *out++ = static_cast<unsigned char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    *out++ = static_cast<unsigned char>(v);
    return out;
}

// Reads the varint at data[pos] and moves pos past it. The bytes must have
// been written by WriteVarint: nothing is checked.
inline std::uint32_t ReadVarint(const unsigned char* data, std::size_t& pos) {
    std::uint32_t v = 0;
    int shift = 0;
    for (;;) {
        const unsigned char b = data[pos++];
        v |= static_cast<std::uint32_t>(b & 0x7F) << shift;
        if (b < 0x80) {
            return v;
        }
        shift += 7;
    }
}

// Copies n bytes. Cells are a few bytes long: copied inline with two
// overlapping moves instead of a library call each.
inline void CopyBytes(unsigned char* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
        std::uint64_t head;
        std::uint64_t tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t head;
        std::uint32_t tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i) {
            to[i] = static_cast<unsigned char>(from[i]);
        }
    } else {
        std::memcpy(to, from, n);
    }
}

// Bytes that WriteCell writes for a cell of `length` bytes in column col.
inline std::size_t EncodedCellSize(int col, std::size_t length) {
    return VarintSize(static_cast<std::uint32_t>(col)) +
           VarintSize(static_cast<std::uint32_t>(length)) + length;
}

// Encodes one cell at out (EncodedCellSize bytes); gives the byte after it.
// col is not negative; the text is at most kMaxLength bytes.
inline unsigned char* WriteCell(unsigned char* out, int col, std::string_view text) {
    out = WriteVarint(out, static_cast<std::uint32_t>(col));
    out = WriteVarint(out, static_cast<std::uint32_t>(text.size()));
    CopyBytes(out, text.data(), text.size());
    return out + text.size();
}

// One encoded cell as the decoder finds it; offsets count from the row's start.
struct CellRef {
    int col;
    std::size_t begin;  // offset of its encoding
    std::size_t end;    // offset after its bytes
    std::size_t textBegin;
};

// Decodes the cell whose encoding starts at data[pos].
inline CellRef ReadCell(const unsigned char* data, std::size_t pos) {
    CellRef ref;
    ref.begin = pos;
    ref.col = static_cast<int>(ReadVarint(data, pos));
    const std::uint32_t len = ReadVarint(data, pos);
    ref.textBegin = pos;
    ref.end = pos + len;
    return ref;
}

// The text of a decoded cell.
inline std::string_view CellText(const unsigned char* data, const CellRef& ref) {
    return {reinterpret_cast<const char*>(data) + ref.textBegin, ref.end - ref.textBegin};
}

// Offset, within the first `size` bytes of a row, of the first cell whose
// column is at least col; `size` when there is none. Scanning starts at
// `from`, which must be the start of a cell.
inline std::size_t LowerBound(const unsigned char* data, std::size_t size, int col,
                              std::size_t from = 0) {
    std::size_t pos = from;
    while (pos < size) {
        const CellRef ref = ReadCell(data, pos);
        if (ref.col >= col) {
            return pos;
        }
        pos = ref.end;
    }
    return pos;
}

inline std::size_t LowerBound(std::string_view row, int col) {
    return LowerBound(reinterpret_cast<const unsigned char*>(row.data()), row.size(), col);
}

}  // namespace tablitsa::row_codec
