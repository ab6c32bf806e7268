/*
 * Finds a row's block to hand out its encoded bytes or to warm the cache before a read; a row
 * without a block gives an empty view and no prefetch.
 */
#include "table/store/CellStore.h"
#include "table/store/CellStoreBlock.h"

namespace tablitsa {

std::string_view CellStore::EncodedRow(int row) const {
    const Block* block = FindBlock(row);
    return block == nullptr ? std::string_view() : block->Bytes();
}

void CellStore::PrefetchRow(int row) const {
    constexpr int kLine = 64;
    if (const Block* block = FindBlock(row)) {
        __builtin_prefetch(block);
        __builtin_prefetch(reinterpret_cast<const char*>(block) + kLine);
    }
}

}  // namespace tablitsa
