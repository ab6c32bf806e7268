/*
 * Keeps each written row as one block of encoded cells in rising column order, found through
 * directories of pages of row slots. Reads decode a block from its front, or from an offset that
 * Cell remembers; writes edit a block in place or build a new one, which InstallBlock puts in the
 * slot while deleting the one before. Pages and ordinary blocks live in the arena, blocks with a
 * footprint above Arena::kLargest come from malloc, and the byte counters follow both. A row left
 * without cells gives up its block, and a change to a row's block must drop the remembered offset.
 */
#include "table/store/CellStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "table/store/CellStoreBlock.h"
#include "table/store/RowCodec.h"

namespace tablitsa {

using row_codec::CellRef;
using row_codec::ReadCell;

namespace {

std::size_t RoundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

// Stands for every size that is too big, so sums never have to hold the real one.
constexpr std::size_t kPastLimit = CellStore::kMaxRowBytes + 1;
static_assert(CellStore::kMaxRowBytes <= row_codec::kMaxLength);

// a + b, or kPastLimit once it passes the limit.
std::size_t AddCapped(std::size_t a, std::size_t b) {
    // The second test subtracts instead of adding, so it cannot wrap; the first keeps that
    // subtraction from going below zero and makes kPastLimit stick once reached. With 10 bytes
    // left, b = 10 still fits and b = 11 gives kPastLimit.
    if (a > CellStore::kMaxRowBytes || b > CellStore::kMaxRowBytes - a) {
        return kPastLimit;
    }
    return a + b;
}

// A cell's encoded size, or kPastLimit; a length past the limit would be cut
// to 32 bits by the codec.
std::size_t CellBytes(int col, std::size_t length) {
    if (length > CellStore::kMaxRowBytes) {
        return kPastLimit;
    }
    return std::min(row_codec::EncodedCellSize(col, length), kPastLimit);
}

}  // namespace

CellStore::RowTooLong::RowTooLong()
    : std::length_error("Строка таблицы не помещается в память таблицы: в строке не более " +
                        std::to_string(kMaxRowBytes) + " байт") {}

namespace {

// The bytes of a row whose cell k is length(k) bytes long; past the limit, kPastLimit.
template <class Length>
std::size_t RowBytes(std::size_t count, Length length) {
    std::size_t size = 0;
    // Ends early once the limit is passed, as no later cell can bring the size back. A length of 0
    // is an unwritten cell and takes no bytes.
    for (std::size_t k = 0; k < count && size <= CellStore::kMaxRowBytes; ++k) {
        if (const std::size_t bytes = length(k); bytes != 0) {
            size = AddCapped(size, CellBytes(static_cast<int>(k), bytes));
        }
    }
    return size;
}

}  // namespace

std::size_t CellStore::EncodedRowBytes(std::span<const std::size_t> lengths) {
    return RowBytes(lengths.size(), [&](std::size_t k) { return lengths[k]; });
}

bool CellStore::RowFits(std::span<const std::string_view> values) {
    return RowBytes(values.size(), [&](std::size_t k) { return values[k].size(); }) <= kMaxRowBytes;
}

bool CellStore::CellFits(int col, int row, std::size_t length) const {
    std::size_t rest = 0;
    if (const Block* block = FindBlock(row)) {
        rest = block->size;
        const std::size_t at = block->LowerBound(col);
        if (at < block->size) {
            const CellRef ref = ReadCell(block->Data(), at);
            if (ref.col == col) {
                rest -= ref.end - ref.begin;
            }
        }
    }
    // An empty text removes the cell, so it adds no bytes.
    return AddCapped(rest, length == 0 ? 0 : CellBytes(col, length)) <= kMaxRowBytes;
}

CellStore::CellStore() = default;
CellStore::CellStore(CellStore&&) noexcept = default;
CellStore& CellStore::operator=(CellStore&&) noexcept = default;

// Blocks from malloc are held by plain pointers, which the members' own destructors would not
// free.
CellStore::~CellStore() {
    Clear();
}

CellStore::Block* CellStore::BlockAt(const std::vector<std::unique_ptr<Directory>>& directories,
                                     int row) {
    // The bits from 20 up pick the directory, the next 10 the page and the lowest 10 the slot: row
    // 1050000 is directory 1, page 1, slot 400. A negative row gives a huge dir here, but the test
    // below returns before it is used as an index.
    const auto dir = static_cast<std::size_t>(row) >> (2 * kPageBits);
    if (row < 0 || dir >= directories.size() || !directories[dir]) {
        return nullptr;
    }
    const Page* page = directories[dir]->pages[(row >> kPageBits) & (kPageSize - 1)];
    if (page == nullptr) {
        return nullptr;
    }
    return page->rows[row & (kPageSize - 1)].block;
}

Arena& CellStore::TheArena() {
    if (!arena_) {
        arena_ = std::make_unique<Arena>();
    }
    return *arena_;
}

CellStore::RowPtr& CellStore::RowSlot(int row) {
    const auto dir = static_cast<std::size_t>(row) >> (2 * kPageBits);
    if (dir >= directories_.size()) {
        directories_.resize(dir + 1);
    }
    if (!directories_[dir]) {
        directories_[dir] = std::make_unique<Directory>();
    }
    // A page is made at the first write to any of its 1024 rows and starts with null slots. It
    // does not move in memory afterwards, so the reference returned stays good while the arena
    // holds the page.
    auto& page = directories_[dir]->pages[(row >> kPageBits) & (kPageSize - 1)];
    if (page == nullptr) {
        // In the arena's huge pages too: a million rows take a thousand of these.
        page = new (TheArena().AllocateRaw(sizeof(Page))) Page();
    }
    return page->rows[row & (kPageSize - 1)];
}

CellStore::Block* CellStore::NewBlock(std::size_t needed, std::size_t capacity) {
    // Has to come before the clamp, whose lower bound must not exceed its upper one.
    if (needed > kMaxRowBytes) {
        throw RowTooLong();
    }
    capacity = std::clamp(capacity, needed, kMaxRowBytes);
    // Rounded to a size the arena has a list for: a header and capacity of 29 bytes together make
    // a footprint of 32.
    const std::size_t footprint =
        std::max(RoundUp(sizeof(Block) + capacity, Arena::kGrain), Arena::kSmallest);
    void* p;
    if (footprint <= Arena::kLargest) {
        p = TheArena().Allocate(footprint);
    } else {
        p = std::malloc(footprint);
        if (p == nullptr) {
            throw std::bad_alloc();
        }
        largeBytes_ += footprint;
        ++largeBlocks_;
    }
    auto* block = static_cast<Block*>(p);
    block->size = 0;
    // The bytes gained by rounding count as capacity. DeleteBlock works out the footprint from the
    // block alone, so this field must match what was really allocated.
    block->capacity = static_cast<std::uint32_t>(footprint - sizeof(Block));
    blockBytes_ += footprint;
    return block;
}

void CellStore::DeleteBlock(Block* block) {
    // Must equal the footprint NewBlock used, as it chooses between arena and malloc, names the
    // free list and is taken off the counters.
    const std::size_t footprint = Block::Footprint(block);
    blockBytes_ -= footprint;
    if (footprint <= Arena::kLargest) {
        arena_->Release(block, footprint);
    } else {
        largeBytes_ -= footprint;
        --largeBlocks_;
        std::free(block);
    }
}

void CellStore::InstallBlock(int row, const Block* old, Block* block) {
    // Leaves before RowSlot, which would make a page for a row that has nothing to store.
    if (block == nullptr && old == nullptr) {
        return;
    }
    RowPtr& slot = RowSlot(row);
    // What gets deleted is the slot's own block; `old` serves only the test above.
    if (slot.block != nullptr) {
        DeleteBlock(slot.block);
    }
    slot.block = block;
    // The remembered offset belongs to the block just replaced and means nothing in the new one.
    if (cacheRow_ == row) {
        cacheRow_ = -1;
    }
}

CellStore::Block* CellStore::JoinedBlock(std::string_view head, std::string_view tail) {
    // A row without cells is a null slot, not a block of size 0.
    if (head.size() + tail.size() == 0) {
        return nullptr;
    }
    Block* block = NewBlock(head.size() + tail.size());
    // An empty view may carry a null pointer, which memcpy must not get even for 0 bytes.
    if (!head.empty()) {
        std::memcpy(block->Data(), head.data(), head.size());
    }
    if (!tail.empty()) {
        std::memcpy(block->Data() + head.size(), tail.data(), tail.size());
    }
    block->size = static_cast<std::uint32_t>(head.size() + tail.size());
    return block;
}

void CellStore::PrefetchAhead(int row) const {
    // Rows read top to bottom after a sort lie anywhere in memory; asking for
    // a row a few ahead lets those reads overlap instead of waiting one by one.
    constexpr int kAhead = 16;
    constexpr int kLine = 64;
    // Keeps row + kAhead from overflowing near the largest int.
    if (row < 0 || row > std::numeric_limits<int>::max() - kAhead) {
        return;
    }
    if (const Block* ahead = FindBlock(row + kAhead)) {
        __builtin_prefetch(ahead);
        // The second cache line, for longer rows; a prefetch past the block's end does not fault.
        __builtin_prefetch(reinterpret_cast<const char*>(ahead) + kLine);
    }
}

std::string_view CellStore::Cell(int col, int row) const {
    if (col < 0) {
        return {};
    }
    const Block* block = FindBlock(row);
    // Reading a written row cell by cell asks only once, on arriving at the row.
    if (row != cacheRow_) {
        PrefetchAhead(row);
    }
    if (block == nullptr) {
        return {};
    }
    std::size_t pos = 0;
    // cacheOffset_ is where the first cell right of cacheCol_ starts, or the block's end, so a
    // scan may resume there only for a greater column. With cells in columns 2 and 5, Cell(2)
    // leaves it at cell 5, Cell(3) finds nothing and leaves it there, and Cell(5) then decodes a
    // single cell. The same or a smaller column starts from the front again.
    if (cacheRow_ == row && cacheCol_ < col) {
        pos = cacheOffset_;
    }
    const unsigned char* data = block->Data();
    while (pos < block->size) {
        const CellRef ref = ReadCell(data, pos);
        if (ref.col >= col) {
            cacheRow_ = row;
            cacheCol_ = col;
            if (ref.col == col) {
                cacheOffset_ = ref.end;
                return row_codec::CellText(data, ref);
            }
            cacheOffset_ = pos;
            return {};
        }
        pos = ref.end;
    }
    cacheRow_ = row;
    cacheCol_ = col;
    cacheOffset_ = pos;
    return {};
}

void CellStore::ReadRow(int row, std::span<std::string_view> cells) const {
    // Empty cells are not stored, so the loop below would leave old views in their places.
    std::fill(cells.begin(), cells.end(), std::string_view());
    const Block* block = FindBlock(row);
    PrefetchAhead(row);
    if (block == nullptr) {
        return;
    }
    const unsigned char* data = block->Data();
    std::size_t pos = 0;
    while (pos < block->size) {
        const CellRef ref = ReadCell(data, pos);
        // Columns rise along the block, so no later cell has a place in `cells` either.
        if (static_cast<std::size_t>(ref.col) >= cells.size()) {
            return;
        }
        cells[static_cast<std::size_t>(ref.col)] = row_codec::CellText(data, ref);
        pos = ref.end;
    }
}

bool CellStore::SetCell(int col, int row, std::string_view text) {
    Block* block = FindBlock(row);
    if (block == nullptr && text.empty()) {
        return false;
    }
    const std::size_t cellSize = text.empty() ? 0 : CellBytes(col, text.size());
    if (block == nullptr) {
        Block* fresh = NewBlock(cellSize);
        colEnd_ = std::max(colEnd_, std::int64_t{col} + 1);
        row_codec::WriteCell(fresh->Data(), col, text);
        fresh->size = static_cast<std::uint32_t>(cellSize);
        InstallBlock(row, nullptr, fresh);
        return true;
    }
    // [at, after) are the bytes to replace: the old cell, or an empty range where column order
    // puts a new one.
    const std::size_t at = block->LowerBound(col);
    std::size_t after = at;
    if (at < block->size && ReadCell(block->Data(), at).col == col) {
        after = ReadCell(block->Data(), at).end;
    }
    // Nothing to remove. Writing the text a cell already has is not detected and gives true.
    if (after == at && text.empty()) {
        return false;
    }
    // In a block of 20 bytes, replacing a cell of 5 with one of 7 gives 22.
    const std::size_t newSize = AddCapped(block->size - (after - at), cellSize);
    if (newSize > kMaxRowBytes) {
        throw RowTooLong();
    }
    if (!text.empty()) {
        colEnd_ = std::max(colEnd_, std::int64_t{col} + 1);
    }
    // A row that shrinks keeps its block and capacity. Size 0 goes on below instead, so that the
    // block is deleted.
    if (newSize != 0 && newSize <= block->capacity) {
        // Fits in place: shift the tail and splice the cell in.
        unsigned char* data = block->Data();
        // The tail moves before the cell is written, or a longer cell would overwrite its start;
        // the ranges may overlap, hence memmove. If the 5-byte cell above starts at 8, the 7 bytes
        // from 13 go to 15.
        std::memmove(data + at + cellSize, data + after, block->size - after);
        if (cellSize != 0) {
            row_codec::WriteCell(data + at, col, text);
        }
        block->size = static_cast<std::uint32_t>(newSize);
        if (cacheRow_ == row) {
            cacheRow_ = -1;
        }
        return true;
    }
    Block* fresh = nullptr;
    if (newSize != 0) {
        // Slack for rows that grow a cell at a time, so filling a wide row stays linear.
        fresh = NewBlock(newSize, newSize + newSize / 2);
        const std::string_view bytes = block->Bytes();
        unsigned char* out = fresh->Data();
        std::memcpy(out, bytes.data(), at);
        if (cellSize != 0) {
            row_codec::WriteCell(out + at, col, text);
        }
        std::memcpy(out + at + cellSize, bytes.data() + after, bytes.size() - after);
        fresh->size = static_cast<std::uint32_t>(newSize);
    }
    // Deletes the old block, so everything kept from it has to be copied by now.
    InstallBlock(row, block, fresh);
    return true;
}

void CellStore::SetRowCells(int row, std::span<const std::string_view> values) {
    // Encoded straight into the row's new block: a load does this a million times.
    std::string_view tail;
    const Block* old = FindBlock(row);
    if (old != nullptr) {
        // Cells from column values.size() on are carried over as encoded bytes. With 3 values, a
        // row holding columns 1 and 5 has cell 1 replaced or dropped and keeps cell 5.
        tail = old->Bytes().substr(old->LowerBound(static_cast<int>(values.size())));
    }
    std::size_t size = tail.size();
    std::size_t end = 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (!values[k].empty()) {
            size = AddCapped(size, CellBytes(static_cast<int>(k), values[k].size()));
            end = k + 1;
        }
    }
    if (size > kMaxRowBytes) {
        throw RowTooLong();
    }
    // colEnd_ already covers the cells of the tail, so only the new values can raise it.
    colEnd_ = std::max(colEnd_, static_cast<std::int64_t>(end));
    Block* fresh = nullptr;
    if (size != 0) {
        fresh = NewBlock(size);
        unsigned char* out = fresh->Data();
        // Writing by rising k and then the tail keeps the column order that lookups count on.
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (!values[k].empty()) {
                out = row_codec::WriteCell(out, static_cast<int>(k), values[k]);
            }
        }
        if (!tail.empty()) {
            std::memcpy(out, tail.data(), tail.size());
        }
        fresh->size = static_cast<std::uint32_t>(size);
    }
    InstallBlock(row, old, fresh);
}

bool CellStore::Clear() {
    // Blocks in the arena go with it; only wide rows are freed one by one.
    if (largeBlocks_ != 0) {
        // Has to run before the arena goes, since the pages that lead to these blocks lie in it.
        for (auto& dir : directories_) {
            if (!dir) {
                continue;
            }
            for (auto& page : dir->pages) {
                if (!page) {
                    continue;
                }
                for (const auto& slot : page->rows) {
                    if (slot.block != nullptr && Block::Footprint(slot.block) > Arena::kLargest) {
                        std::free(slot.block);
                    }
                }
            }
        }
    }
    const bool hadCells = blockBytes_ != 0;
    colEnd_ = 0;
    // The swap also gives back the vector's capacity, which clear() would keep.
    std::vector<std::unique_ptr<Directory>>().swap(directories_);
    arena_.reset();
    blockBytes_ = 0;
    largeBytes_ = 0;
    largeBlocks_ = 0;
    cacheRow_ = -1;
    return hadCells;
}

bool CellStore::TakeRowsFrom(CellStore& part) {
    if (&part == this || part.blockBytes_ == 0) {
        return false;
    }
    // Everything that may fail comes first: the directories, and the arena
    // that takes over part's chunks.
    if (directories_.size() < part.directories_.size()) {
        directories_.resize(part.directories_.size());
    }
    for (std::size_t d = 0; d < part.directories_.size(); ++d) {
        if (part.directories_[d] && !directories_[d]) {
            directories_[d] = std::make_unique<Directory>();
        }
    }
    // Made before any row is replaced, because DeleteBlock uses arena_ without creating it.
    Arena& arena = TheArena();
    for (std::size_t d = 0; d < part.directories_.size(); ++d) {
        if (!part.directories_[d]) {
            continue;
        }
        Page** mine = directories_[d]->pages;
        Page* const* theirs = part.directories_[d]->pages;
        for (std::size_t p = 0; p < kPageSize; ++p) {
            if (theirs[p] == nullptr) {
                continue;
            }
            if (mine[p] == nullptr) {
                // The page itself moves: it lies in a chunk that moves too.
                mine[p] = theirs[p];
                continue;
            }
            // The row of the page's first slot, the reverse of the split in BlockAt: d = 1 and p =
            // 2 give 1048576 + 2048 = 1050624.
            const int first = static_cast<int>((d << (2 * kPageBits)) | (p << kPageBits));
            for (int k = 0; k < kPageSize; ++k) {
                // A null slot in `part` leaves this store's row as it is.
                if (Block* block = theirs[p]->rows[k].block) {
                    InstallBlock(first + k, mine[p]->rows[k].block, block);
                }
            }
        }
    }
    // An arena exists here even if all of part's blocks came from malloc, since their pages were
    // carved from it.
    arena.Absorb(*part.arena_);
    // InstallBlock has already taken the replaced blocks off these counters, so part's totals are
    // added whole.
    blockBytes_ += part.blockBytes_;
    largeBytes_ += part.largeBytes_;
    largeBlocks_ += part.largeBlocks_;
    // May overshoot when only a replaced row reached that far; it remains a valid bound.
    colEnd_ = std::max(colEnd_, part.colEnd_);
    std::vector<std::unique_ptr<Directory>>().swap(part.directories_);
    // Absorb left this arena without chunks, so the moved pages and blocks outlive it.
    part.arena_.reset();
    part.blockBytes_ = 0;
    part.largeBytes_ = 0;
    part.largeBlocks_ = 0;
    part.colEnd_ = 0;
    part.cacheRow_ = -1;
    cacheRow_ = -1;
    return true;
}

std::int64_t CellStore::StoredRowEnd() const {
    return RowEndWhere([](const Block* block) { return block != nullptr && block->ColEnd() != 0; });
}

std::int64_t CellStore::StoredColEnd(int row) const {
    const Block* block = FindBlock(row);
    return block == nullptr ? 0 : block->ColEnd();
}

std::size_t CellStore::HeapBytes() const {
    // Pages and small blocks lie inside the arena's chunks, which Bytes counts whole with their
    // free space. Adding blockBytes_ would count the small blocks twice, so only the blocks from
    // malloc are added.
    std::size_t bytes = (arena_ ? arena_->Bytes() + sizeof(Arena) : 0) + largeBytes_ +
                        directories_.capacity() * sizeof(directories_[0]);
    for (const auto& dir : directories_) {
        if (!dir) {
            continue;
        }
        bytes += sizeof(Directory);
    }
    return bytes;
}

}  // namespace tablitsa
