// CellStore: a copy of every cell with its bytes recoded.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "table/store/CellStore.h"
#include "table/store/CellStoreBlock.h"
#include "table/store/RowCodec.h"

namespace tablitsa {

using row_codec::CellRef;
using row_codec::ReadCell;

// Copies each row that has a block into the same row of out, replacing every text byte by the
// string map gives for it. Cells are decoded, recoded and encoded again one by one, and
// AssignRowBefore then installs the whole row. Columns stay as they are, and a cell whose bytes
// all map to nothing remains with an empty text. If it throws, out keeps the rows already written.
void CellStore::RecodeInto(CellStore& out, const ByteMap& map, Progress* progress) const {
    // Marks bytes that map to themselves, so the inner loop can push them without appending a
    // string.
    std::array<bool, 256> kept{};
    for (std::size_t b = 0; b < map.size(); ++b) {
        kept[b] = map[b] == std::string(1, static_cast<char>(b));
    }
    std::string text;
    std::string encoded;
    for (std::size_t d = 0; d < directories_.size(); ++d) {
        if (!directories_[d]) {
            continue;
        }
        for (std::size_t p = 0; p < kPageSize; ++p) {
            const Page* page = directories_[d]->pages[p];
            if (page == nullptr) {
                continue;
            }
            const int first = static_cast<int>((d << (2 * kPageBits)) | (p << kPageBits));
            for (int k = 0; k < kPageSize; ++k) {
                const Block* block = page->rows[k].block;
                if (block == nullptr) {
                    continue;
                }
                encoded.clear();
                for (std::size_t pos = 0; pos < block->size;) {
                    const CellRef ref = ReadCell(block->Data(), pos);
                    pos = ref.end;
                    const std::string_view old = row_codec::CellText(block->Data(), ref);
                    text.clear();
                    for (const char c : old) {
                        const auto b = static_cast<unsigned char>(c);
                        if (kept[b]) {
                            text.push_back(c);
                        } else {
                            text += map[b];
                        }
                    }
                    // Recoding can lengthen a text: three bytes, one of them mapped to two, become
                    // four. The limit is therefore checked on the result, before it is encoded.
                    if (text.size() > row_codec::kMaxLength) {
                        throw RowTooLong();
                    }
                    const std::size_t at = encoded.size();
                    encoded.resize(at + row_codec::EncodedCellSize(ref.col, text.size()));
                    row_codec::WriteCell(reinterpret_cast<unsigned char*>(encoded.data() + at),
                                         ref.col, text);
                }
                out.AssignRowBefore(first + k, encoded, std::numeric_limits<int>::max());
            }
            if (progress != nullptr) {
                progress->SetDone(static_cast<std::uint64_t>(first) + kPageSize);
            }
        }
    }
    out.colEnd_ = std::max(out.colEnd_, colEnd_);
}

}  // namespace tablitsa
