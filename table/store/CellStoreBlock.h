#pragma once

// The layout of a row's block, shared by the files that make up CellStore.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "table/store/RowCodec.h"

namespace tablitsa {

struct RowBlock {
    std::uint32_t size;
    std::uint32_t capacity;

    unsigned char* Data() { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* Data() const { return reinterpret_cast<const unsigned char*>(this + 1); }
    std::string_view Bytes() const {
        return {reinterpret_cast<const char*>(Data()), static_cast<std::size_t>(size)};
    }
    static std::size_t Footprint(const RowBlock* block) {
        return sizeof(RowBlock) + block->capacity;
    }

    // Offset of the first cell whose column is at least col.
    std::size_t LowerBound(int col) const { return row_codec::LowerBound(Data(), size, col); }

    // One past the column of its last cell with a text; 0 when it has none
    // (a recoded cell may have lost all its bytes).
    std::int64_t ColEnd() const {
        std::int64_t end = 0;
        for (std::size_t pos = 0; pos < size;) {
            const row_codec::CellRef ref = row_codec::ReadCell(Data(), pos);
            if (ref.end != ref.textBegin) {
                end = std::int64_t{ref.col} + 1;
            }
            pos = ref.end;
        }
        return end;
    }
};

}  // namespace tablitsa
