/*
 * Stores a sparse table of text cells and tells a listener what changed. A row number leads
 * through a directory and a page to one block, which holds the row's non-empty cells encoded in
 * ascending column order; rows without cells have no block. Narrow blocks and the pages come from
 * an arena of large chunks, wide blocks from malloc. Most writers build a complete new block and
 * hand it to InstallBlock, which frees the old one and drops the read cache. Cells at or past the
 * column count stay stored but out of view, and the row operations keep them in their own row.
 * Changes made inside an UpdateBatch are collected as flags and reported once, when the outermost
 * batch ends.
 */
#include "StringGrid.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace tablitsa {

namespace {

// One bit for each kind of change seen during a batch; EndBatch turns each set bit into at most
// one listener call.
enum DirtyBits : unsigned {
    kDirtyCounts = 1,
    kDirtyWidths = 2,
    kDirtyCurrent = 4,
    kDirtyCells = 8,
};

// Seven bits a byte, the low group first, the top bit set while more bytes follow: 300 becomes
// 0xAC 0x02.
void PutVarint(std::string& out, std::uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// Undoes PutVarint and leaves pos after the number. The loop stops at the first byte below 0x80,
// so pos must stand at the start of a complete varint. 0xAC 0x02 gives 44 + (2 << 7) = 300.
std::uint32_t GetVarint(const unsigned char* data, std::size_t& pos) {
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

// Each threshold passed adds a byte: 127 takes 1, 128 takes 2, the largest 32-bit value 5.
std::size_t VarintSize(std::uint32_t v) {
    return 1 + (v >= 1u << 7) + (v >= 1u << 14) + (v >= 1u << 21) + (v >= 1u << 28);
}

// The same encoding as PutVarint, into raw memory. The caller must have made room, as counted by
// VarintSize, and goes on from the returned pointer.
unsigned char* WriteVarint(unsigned char* out, std::uint32_t v) {
    while (v >= 0x80) {
        *out++ = static_cast<unsigned char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    *out++ = static_cast<unsigned char>(v);
    return out;
}

// Cells are a few bytes long: copied inline with two overlapping moves
// instead of a library call each.
void CopyBytes(unsigned char* to, const char* from, std::size_t n) {
    // For n = 11 the head covers bytes 0..7 and the tail 3..10; bytes 3..7 are written twice with
    // the same values, which costs less than a loop over the remainder.
    if (n >= 8 && n <= 16) {
        std::uint64_t head;
        std::uint64_t tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        // The same with four bytes: n = 5 takes bytes 0..3 and 1..4.
        std::uint32_t head;
        std::uint32_t tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n < 4) {
        // With n = 0 neither pointer is touched.
        for (std::size_t i = 0; i < n; ++i) {
            to[i] = static_cast<unsigned char>(from[i]);
        }
    } else {
        std::memcpy(to, from, n);
    }
}

// Must give exactly what WriteCell writes, since SetRowCells sizes its block by it. Column 3 with
// 5 bytes of text takes 1 + 1 + 5 = 7.
std::size_t EncodedCellSize(int col, std::size_t length) {
    return VarintSize(static_cast<std::uint32_t>(col)) +
           VarintSize(static_cast<std::uint32_t>(length)) + length;
}

// Column, length, then the bytes without a terminator. Returns where the next cell goes.
unsigned char* WriteCell(unsigned char* out, int col, std::string_view text) {
    out = WriteVarint(out, static_cast<std::uint32_t>(col));
    out = WriteVarint(out, static_cast<std::uint32_t>(text.size()));
    CopyBytes(out, text.data(), text.size());
    return out + text.size();
}

// The layout of WriteCell, appended to a string: column 2 with "ab" gives the bytes 02 02 61 62.
void PutCell(std::string& out, int col, std::string_view text) {
    PutVarint(out, static_cast<std::uint32_t>(col));
    PutVarint(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// One encoded cell as found by a scan.
struct CellRef {
    int col;
    std::size_t begin;  // offset of its encoding
    std::size_t end;    // offset after its bytes
    std::size_t textBegin;
};

// Decodes the two numbers in front of the text and steps over the text itself, so skipping a cell
// costs the same whatever its length. pos must stand at the start of a cell.
CellRef ReadCell(const unsigned char* data, std::size_t pos) {
    CellRef ref;
    ref.begin = pos;
    ref.col = static_cast<int>(GetVarint(data, pos));
    const std::uint32_t len = GetVarint(data, pos);
    ref.textBegin = pos;
    ref.end = pos + len;
    return ref;
}

}  // namespace

// Header of a row's storage; the encoded cells follow it directly in the same allocation. Cells
// are in strictly ascending column order and empty ones are not stored, which the scans rely on to
// stop early.
struct StringGrid::Block {
    std::uint32_t size;
    // Bytes available after the header. Together with the header size it gives back the allocated
    // footprint, by which DeleteBlock decides where the memory goes.
    std::uint32_t capacity;

    unsigned char* Data() { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* Data() const { return reinterpret_cast<const unsigned char*>(this + 1); }
    std::string_view Bytes() const {
        return {reinterpret_cast<const char*>(Data()), static_cast<std::size_t>(size)};
    }
    static std::size_t Footprint(const Block* block) { return sizeof(Block) + block->capacity; }

    // Offset of the first cell whose column is at least col.
    std::size_t LowerBound(int col, std::size_t from = 0) const {
        // Cells differ in length, so the search has to walk them one by one; from must be the
        // start of a cell or the end of the row.
        std::size_t pos = from;
        while (pos < size) {
            const CellRef ref = ReadCell(Data(), pos);
            if (ref.col >= col) {
                return pos;
            }
            pos = ref.end;
        }
        // No such cell: pos equals size here, so a substr from it yields an empty tail.
        return pos;
    }
};

namespace {

// Blocks up to this footprint come from the arena; wider rows are allocated
// one by one.
constexpr std::size_t kArenaLimit = 1024;
// Footprints are multiples of this, so footprint / kGrain numbers the free lists without gaps and
// the blocks stay aligned to 8 bytes.
constexpr std::size_t kGrain = 8;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A multiple of `to` stays as it is; 21 rounded to 8 gives (21 + 7) / 8 * 8 = 24.
std::size_t RoundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

}  // namespace

// Meant to be called after a buffer is reserved and before it is first written, as
// PermuteRowsInView does, because pages are given out at the first touch. It is a hint: the result
// of madvise is ignored and the contents do not change.
void AdviseHugePages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Below 8 MB the call is not made.
    if (bytes < 4 * kHugePage) {
        return;
    }
    // madvise wants a page-aligned start, and the neighbours of the buffer are not ours to advise,
    // so the range shrinks inwards to whole 4096-byte pages.
    const auto begin = RoundUp(reinterpret_cast<std::uintptr_t>(data), 4096);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / 4096 * 4096;
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

// Chunks grow from 4 KB to 2 MB. The 2 MB ones are aligned to and backed by
// huge pages where the system has them: a table of a million rows then costs
// a few dozen page faults and TLB entries instead of tens of thousands.
// A freed block goes to the list of its size and is given to the next block
// of exactly that size; nothing ever moves, so views of cells stay valid.
class StringGrid::Arena {
public:
    Arena() = default;
    // The arena owns its chunks; a copy would free them a second time.
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() {
        for (const Chunk& chunk : chunks_) {
            // Memory from mmap and from malloc must each go back the way it came.
            if (chunk.mapped) {
                ::munmap(chunk.data, chunk.size);
            } else {
                std::free(chunk.data);
            }
        }
    }

    // Whole chunks count, including the parts not handed out yet and the freed blocks.
    std::size_t Bytes() const { return bytes_; }

    // footprint: a multiple of kGrain, at least 16, at most kArenaLimit.
    void* Allocate(std::size_t footprint) {
        // The list of this exact footprint. A free block keeps the pointer to the next one in its
        // own first bytes, so the lists take no extra memory.
        void*& head = free_[footprint / kGrain];
        if (head != nullptr) {
            void* p = head;
            // Unlinks the block: the pointer stored in it becomes the new head.
            std::memcpy(&head, p, sizeof(void*));
            return p;
        }
        return AllocateRaw(footprint);
    }

    // Memory that is never given back before the arena goes; bytes a multiple of kGrain.
    void* AllocateRaw(std::size_t bytes) {
        // Before the first chunk both pointers are null, the difference is 0, and a chunk is made.
        if (static_cast<std::size_t>(end_ - next_) < bytes) {
            NewChunk(bytes);
        }
        void* p = next_;
        next_ += bytes;
        return p;
    }

    // Takes over every chunk of `other`, and so every block carved from
    // them; `other` ends with none. What is left of its last chunk goes unused.
    void Absorb(Arena& other) {
        chunks_.insert(chunks_.end(), other.chunks_.begin(), other.chunks_.end());
        bytes_ += other.bytes_;
        other.chunks_.clear();
        other.bytes_ = 0;
        other.next_ = nullptr;
        other.end_ = nullptr;
        // These lists point into chunks that now belong to this arena; left in place, `other`
        // would hand out memory it no longer owns.
        std::fill(std::begin(other.free_), std::end(other.free_), nullptr);
    }

    // footprint must be the one the block was allocated with, or a later Allocate would get a
    // block of the wrong size. The link overwrites the first bytes of the block, so its header
    // cannot be read afterwards.
    void Release(void* p, std::size_t footprint) {
        void*& head = free_[footprint / kGrain];
        std::memcpy(p, &head, sizeof(void*));
        head = p;
    }

private:
    struct Chunk {
        char* data;
        std::size_t size;
        // Tells the destructor whether munmap or free applies.
        bool mapped;
    };

    void NewChunk(std::size_t least) {
        // The rest of the old chunk is kept for a block of its size.
        const auto rest = static_cast<std::size_t>(end_ - next_);
        // Less than 16 bytes is no valid footprint, and above kArenaLimit there is no list. The
        // rest is a multiple of kGrain because the chunk sizes and all requests are.
        if (rest >= 16 && rest <= kArenaLimit) {
            Release(next_, rest);
        }
        // 4 KB doubled nine times is 2 MB, where the growth stops.
        std::size_t size = chunks_.empty() ? 4096 : std::min(chunks_.back().size * 2, kHugePage);
        // A request larger than the planned chunk widens it: 9000 bytes asked of an empty arena
        // give 12288 instead of 4096.
        size = std::max(size, RoundUp(least, 4096));
        Chunk chunk{nullptr, size, false};
        // A failed mapping is no error: data stays null, mapped stays false, and malloc supplies
        // the same size below.
        if (size == kHugePage) {
            chunk.data = MapAligned(size);
            chunk.mapped = chunk.data != nullptr;
        }
        if (chunk.data == nullptr) {
            chunk.data = static_cast<char*>(std::malloc(size));
            if (chunk.data == nullptr) {
                throw std::bad_alloc();
            }
        }
        chunks_.push_back(chunk);
        bytes_ += size;
        next_ = chunk.data;
        end_ = chunk.data + size;
    }

    static char* MapAligned(std::size_t size) {
        // Asks for 2 MB more than needed, so that a 2 MB boundary with `size` bytes after it must
        // lie inside whatever address comes back.
        void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) {
            return nullptr;
        }
        auto* base = static_cast<char*>(raw);
        const auto at = reinterpret_cast<std::uintptr_t>(base);
        char* aligned = base + (RoundUp(at, kHugePage) - at);
        if (aligned != base) {
            ::munmap(base, static_cast<std::size_t>(aligned - base));
        }
        // With size 2 MB and a base 1 MB past a boundary, 1 MB is cut off in front and (4 - 1) - 2
        // = 1 MB is left behind to unmap. An aligned base leaves the full extra 2 MB.
        const std::size_t tail = static_cast<std::size_t>(base + size + kHugePage - aligned) - size;
        if (tail != 0) {
            ::munmap(aligned + size, tail);
        }
#ifdef MADV_HUGEPAGE
        ::madvise(aligned, size, MADV_HUGEPAGE);
#endif
        return aligned;
    }

    std::vector<Chunk> chunks_;
    // next_..end_ is the part of the newest chunk not yet handed out; both are null while there is
    // no chunk.
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t bytes_ = 0;
    // 1024 / 8 + 1 entries, so that a footprint of exactly kArenaLimit has its own list at index
    // 128.
    void* free_[kArenaLimit / kGrain + 1] = {};
};

// The constructor, the moves and the destructor are defined here because Arena is a complete type
// only in this file, and destroying its unique_ptr needs that.
StringGrid::StringGrid() = default;
// listener_ is a raw pointer and is copied, so a moved-from grid still points at the listener.
// SwapContents has to sort that out itself.
StringGrid::StringGrid(StringGrid&&) noexcept = default;
StringGrid& StringGrid::operator=(StringGrid&&) noexcept = default;

StringGrid::~StringGrid() {
    // A listener may already be gone: the store's end is nobody's news.
    listener_ = nullptr;
    // Wide blocks come from malloc and hang on raw pointers, so no member's destructor would free
    // them.
    ClearCells();
}

// The top bits of the row pick the directory, the next kPageBits the page, the lowest kPageBits
// the slot. Null means the row holds no cells, for a negative row and for one beyond anything
// stored as well.
const StringGrid::Block* StringGrid::FindBlock(int row) const {
    const auto dir = static_cast<std::size_t>(row) >> (2 * kPageBits);
    if (row < 0 || dir >= directories_.size() || !directories_[dir]) {
        return nullptr;
    }
    const Page* page = directories_[dir]->pages[(row >> kPageBits) & (kPageSize - 1)];
    if (page == nullptr) {
        return nullptr;
    }
    return page->rows[row & (kPageSize - 1)].block;
}

// The same path as FindBlock, but it makes the directory and the page on the way. row must not be
// negative. It may throw std::bad_alloc, so callers that must not fail halfway call it beforehand.
// Growing directories_ moves pointers, not pages, so a slot's address holds.
StringGrid::RowPtr& StringGrid::RowSlot(int row) {
    const auto dir = static_cast<std::size_t>(row) >> (2 * kPageBits);
    if (dir >= directories_.size()) {
        directories_.resize(dir + 1);
    }
    if (!directories_[dir]) {
        directories_[dir] = std::make_unique<Directory>();
    }
    auto& page = directories_[dir]->pages[(row >> kPageBits) & (kPageSize - 1)];
    if (page == nullptr) {
        // In the arena's huge pages too: a million rows take a thousand of these.
        if (!arena_) {
            arena_ = std::make_unique<Arena>();
        }
        // Page() starts every slot out as null. A page is not freed on its own; its memory goes
        // with the arena.
        page = new (arena_->AllocateRaw(sizeof(Page))) Page();
    }
    return page->rows[row & (kPageSize - 1)];
}

// Returns a block with size 0 and its bytes unset; the caller fills Data() and then sets size. The
// block is counted here but belongs to no row until InstallBlock or a slot takes it.
StringGrid::Block* StringGrid::NewBlock(std::size_t capacity) {
    capacity = std::min<std::size_t>(capacity, std::numeric_limits<std::uint32_t>::max() - 64);
    // The header is 8 bytes, so a capacity of 13 gives 21, rounded up to 24. At least 16 keeps
    // room for the free-list link.
    const std::size_t footprint =
        std::max<std::size_t>(RoundUp(sizeof(Block) + capacity, kGrain), 16);
    void* p;
    if (footprint <= kArenaLimit) {
        if (!arena_) {
            arena_ = std::make_unique<Arena>();
        }
        p = arena_->Allocate(footprint);
    } else {
        p = std::malloc(footprint);
        if (p == nullptr) {
            throw std::bad_alloc();
        }
        // Wide blocks are counted apart: ClearCells must find and free each of them, and HeapBytes
        // adds them to the arena's size.
        largeBytes_ += footprint;
        ++largeBlocks_;
    }
    auto* block = static_cast<Block*>(p);
    block->size = 0;
    // What the rounding added is usable too: a footprint of 24 gives a capacity of 16, which a
    // later SetCell may fill in place.
    block->capacity = static_cast<std::uint32_t>(footprint - sizeof(Block));
    blockBytes_ += footprint;
    return block;
}

// The footprint is read first because Release overwrites the header. The comparison with
// kArenaLimit must match the one in NewBlock, or the memory would go back to the wrong owner.
void StringGrid::DeleteBlock(Block* block) {
    const std::size_t footprint = Block::Footprint(block);
    blockBytes_ -= footprint;
    if (footprint <= kArenaLimit) {
        arena_->Release(block, footprint);
    } else {
        largeBytes_ -= footprint;
        --largeBlocks_;
        std::free(block);
    }
}

// Puts block in the row, taking ownership of it, and frees the one there before, which ends all
// views of the row's old cells. old has to be the row's current block; it serves to spot the case
// of nothing before and nothing after, where no page should be made.
void StringGrid::InstallBlock(int row, const Block* old, Block* block) {
    if (block == nullptr && old == nullptr) {
        return;
    }
    RowPtr& slot = RowSlot(row);
    if (slot.block != nullptr) {
        DeleteBlock(slot.block);
    }
    slot.block = block;
    // cacheOffset_ was an offset into the old block.
    if (cacheRow_ == row) {
        cacheRow_ = -1;
    }
}

// Gives the row a copy of encoded; an empty encoding leaves the row without a block. A capacity
// below the encoded size is raised to it, so 0 means no slack.
void StringGrid::ReplaceRow(int row, std::string_view encoded, std::size_t capacity) {
    Block* fresh = nullptr;
    if (!encoded.empty()) {
        fresh = NewBlock(std::max(capacity, encoded.size()));
        std::memcpy(fresh->Data(), encoded.data(), encoded.size());
        fresh->size = static_cast<std::uint32_t>(encoded.size());
    }
    InstallBlock(row, FindBlock(row), fresh);
}

void StringGrid::PrefetchAhead(int row) const {
    // Rows read top to bottom after a sort lie anywhere in memory; asking for
    // a row a few ahead lets those reads overlap instead of waiting one by one.
    constexpr int kAhead = 16;
    // Keeps row + kAhead from overflowing int.
    if (row < 0 || row > std::numeric_limits<int>::max() - kAhead) {
        return;
    }
    if (const Block* ahead = FindBlock(row + kAhead)) {
        // Asks for the first bytes of the block and those 64 bytes on. A prefetch has no effect on
        // the result.
        __builtin_prefetch(ahead);
        __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 64);
    }
}

// Returns a view into the row's block, valid until that row changes; a cell that is not stored
// reads as empty. The position reached is remembered, so reading a row from left to right decodes
// it once in all. Even this const call writes the cache, so two threads must not read one grid at
// the same time.
std::string_view StringGrid::Cell(int col, int row) const {
    if (col < 0) {
        return {};
    }
    const Block* block = FindBlock(row);
    if (row != cacheRow_) {
        PrefetchAhead(row);
    }
    if (block == nullptr) {
        return {};
    }
    std::size_t pos = 0;
    // The remembered offset lies after the cell found last, hence the strict comparison: after
    // Cell(2) a read of column 5 goes on from there, while asking for column 2 again starts from
    // 0.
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
                return {reinterpret_cast<const char*>(data) + ref.textBegin,
                        ref.end - ref.textBegin};
            }
            // The column is absent: the offset stays at the start of the next higher cell. In a
            // row with cells 0 and 5, reading 3 leaves it at cell 5, ready for a read of 5.
            cacheOffset_ = pos;
            return {};
        }
        pos = ref.end;
    }
    // Past the last cell the offset is the row's end, so higher columns of this row come back
    // empty without a scan.
    cacheRow_ = row;
    cacheCol_ = col;
    cacheOffset_ = pos;
    return {};
}

void StringGrid::ReadRow(int row, std::span<std::string_view> cells) const {
    // The block lists non-empty cells only, so the gaps have to be cleared beforehand.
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
        // Columns ascend, so the first one beyond the span ends the work.
        if (static_cast<std::size_t>(ref.col) >= cells.size()) {
            return;
        }
        cells[static_cast<std::size_t>(ref.col)] = {
            reinterpret_cast<const char*>(data) + ref.textBegin, ref.end - ref.textBegin};
        pos = ref.end;
    }
}

// Splices one cell into the row's encoding, in place when the block has room, otherwise in a new
// block. An empty text removes the cell. When there is nothing to remove, nothing changes and the
// listener hears nothing.
void StringGrid::SetCell(int col, int row, std::string_view text) {
    if (col < 0 || row < 0) {
        throw std::out_of_range("Ячейка вне таблицы");
    }
    const Block* block = FindBlock(row);
    if (block == nullptr && text.empty()) {
        return;
    }
    if (!text.empty()) {
        // A high-water mark: emptying the cell later does not lower it, and ClearCells sets it
        // back to 0.
        colEnd_ = std::max(colEnd_, std::int64_t{col} + 1);
    }
    std::string encoded;
    if (block != nullptr) {
        const std::size_t at = block->LowerBound(col);
        // [at, after) is the encoding being replaced; it stays empty when the column has no cell,
        // and the new one is then inserted at `at`.
        std::size_t after = at;
        if (at < block->size && ReadCell(block->Data(), at).col == col) {
            after = ReadCell(block->Data(), at).end;
        }
        const std::string_view bytes = block->Bytes();
        if (after == at && text.empty()) {
            return;
        }
        Block* mutableBlock = const_cast<Block*>(block);
        // Encoded into a string of its own first: text may be a view into this very row, whose
        // bytes the memmove below shifts.
        std::string cell;
        if (!text.empty()) {
            PutCell(cell, col, text);
        }
        // A row of 20 bytes whose cell took 4 and now takes 7 comes to 20 - 4 + 7 = 23.
        const std::size_t newSize = block->size - (after - at) + cell.size();
        // Size 0 goes the other way on purpose: ReplaceRow then gets an empty encoding and the row
        // loses its block instead of keeping an empty one.
        if (newSize != 0 && newSize <= block->capacity) {
            // Fits in place: shift the tail and splice the cell in.
            unsigned char* data = mutableBlock->Data();
            std::memmove(data + at + cell.size(), data + after, block->size - after);
            std::memcpy(data + at, cell.data(), cell.size());
            mutableBlock->size = static_cast<std::uint32_t>(newSize);
            // The block keeps its address, but the offsets in it moved; views taken of this row
            // earlier no longer match their cells.
            if (cacheRow_ == row) {
                cacheRow_ = -1;
            }
            NotifyCell(col, row);
            return;
        }
        // Assembled aside because ReplaceRow makes the new block, copies into it and then frees
        // the one read here.
        encoded.reserve(newSize);
        encoded.append(bytes.substr(0, at));
        encoded.append(cell);
        encoded.append(bytes.substr(after));
    } else {
        PutCell(encoded, col, text);
    }
    // Slack for rows that grow a cell at a time, so filling a wide row stays linear.
    ReplaceRow(row, encoded, block == nullptr ? 0 : encoded.size() + encoded.size() / 2);
    NotifyCell(col, row);
}

// Writes columns 0..values.size() - 1 in one go: empty values remove their cells, and cells
// further right stay. The sizes are summed first and the cells written in a second pass, so both
// loops must skip the same values.
void StringGrid::SetRowCells(int row, std::span<const std::string_view> values) {
    if (row < 0) {
        throw std::out_of_range("Ячейка вне таблицы");
    }
    // Encoded straight into the row's new block: a load does this a million times.
    std::string_view tail;
    const Block* old = FindBlock(row);
    if (old != nullptr) {
        // Columns are stored as absolute numbers, so the cells kept can be copied as raw bytes.
        tail = old->Bytes().substr(old->LowerBound(static_cast<int>(values.size())));
    }
    std::size_t size = tail.size();
    std::size_t end = 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (!values[k].empty()) {
            size += EncodedCellSize(static_cast<int>(k), values[k].size());
            // One past the last non-empty value; trailing empty ones do not raise colEnd_.
            end = k + 1;
        }
    }
    colEnd_ = std::max(colEnd_, static_cast<std::int64_t>(end));
    Block* fresh = nullptr;
    if (size != 0) {
        fresh = NewBlock(size);
        unsigned char* out = fresh->Data();
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (!values[k].empty()) {
                out = WriteCell(out, static_cast<int>(k), values[k]);
            }
        }
        if (!tail.empty()) {
            std::memcpy(out, tail.data(), tail.size());
        }
        fresh->size = static_cast<std::uint32_t>(size);
    }
    // The old block is freed here and not earlier: tail, and possibly the values too, point into
    // it.
    InstallBlock(row, old, fresh);
    NotifyCells();
}

// Drops the cells, in view or not, and leaves counts, widths and the current cell alone.
void StringGrid::ClearCells() {
    // Blocks in the arena go with it; only wide rows are freed one by one.
    if (largeBlocks_ != 0) {
        for (auto& dir : directories_) {
            if (!dir) {
                continue;
            }
            for (auto& page : dir->pages) {
                if (!page) {
                    continue;
                }
                for (const auto& slot : page->rows) {
                    // The walk must come before arena_.reset(), because the pages it reads lie in
                    // the arena.
                    if (slot.block != nullptr && Block::Footprint(slot.block) > kArenaLimit) {
                        std::free(slot.block);
                    }
                }
            }
        }
    }
    // Taken before the counter is cleared; a grid that had no cells sends no notification.
    const bool hadCells = blockBytes_ != 0;
    colEnd_ = 0;
    // Unlike clear(), the swap gives back the vector's own memory as well.
    std::vector<std::unique_ptr<Directory>>().swap(directories_);
    arena_.reset();
    blockBytes_ = 0;
    largeBytes_ = 0;
    largeBlocks_ = 0;
    cacheRow_ = -1;
    if (hadCells) {
        NotifyCells();
    }
}

// Moves the rows of part in without copying cell bytes. A row that part holds replaces ours as a
// whole, cells out of view included; rows it lacks stay as they are. part ends without cells but
// keeps its counts.
void StringGrid::TakeRowsFrom(StringGrid& part) {
    if (&part == this || part.blockBytes_ == 0) {
        return;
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
    if (!arena_) {
        arena_ = std::make_unique<Arena>();
    }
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
            // Row number of the page's first slot, the reverse of the split in FindBlock.
            const int first = static_cast<int>((d << (2 * kPageBits)) | (p << kPageBits));
            for (int k = 0; k < kPageSize; ++k) {
                if (Block* block = theirs[p]->rows[k].block) {
                    // Both grids have this page, as happens where two neighbouring runs of rows
                    // meet, so the rows go over one by one. InstallBlock frees our block and takes
                    // it off our counters.
                    InstallBlock(first + k, mine[p]->rows[k].block, block);
                }
            }
        }
    }
    // part.arena_ is not null: part holds at least one block, its slot lies in a page, and pages
    // come from the arena.
    arena_->Absorb(*part.arena_);
    // Blocks of ours that were replaced are already subtracted, so the plain sum is right.
    blockBytes_ += part.blockBytes_;
    largeBytes_ += part.largeBytes_;
    largeBlocks_ += part.largeBlocks_;
    colEnd_ = std::max(colEnd_, part.colEnd_);
    // Dropped without visiting the slots: the pages and the wide blocks belong to this grid now.
    std::vector<std::unique_ptr<Directory>>().swap(part.directories_);
    part.arena_.reset();
    part.blockBytes_ = 0;
    part.largeBytes_ = 0;
    part.largeBlocks_ = 0;
    part.colEnd_ = 0;
    part.cacheRow_ = -1;
    cacheRow_ = -1;
    NotifyCells();
    part.NotifyCells();
}

// Copies the cells left of the column count, so the slice outlives later changes to the row. Cells
// out of view are left out; a row without cells gives an empty slice.
RowSlice StringGrid::RowInView(int row) const {
    const Block* block = FindBlock(row);
    if (block == nullptr) {
        return {};
    }
    return RowSlice(std::string(block->Bytes().substr(0, block->LowerBound(colCount_))));
}

// Replaces the cells in view by the slice and keeps the row's own cells beyond the column count.
// With 3 columns, a slice with cells 0, 2, 4 put on a row with cells 1, 3 leaves 0, 2 from the
// slice and 3 from the row.
void StringGrid::AssignRowInView(int row, const RowSlice& slice) {
    if (row < 0) {
        throw std::out_of_range("Ячейка вне таблицы");
    }
    const std::string_view sliceBytes = slice.bytes_;
    // A slice taken while more columns were in view brings only those still in view.
    std::size_t sliceEnd = 0;
    while (sliceEnd < sliceBytes.size()) {
        const CellRef ref =
            ReadCell(reinterpret_cast<const unsigned char*>(sliceBytes.data()), sliceEnd);
        if (ref.col >= colCount_) {
            break;
        }
        sliceEnd = ref.end;
    }
    std::string_view tail;
    const Block* old = FindBlock(row);
    if (old != nullptr) {
        tail = old->Bytes().substr(old->LowerBound(colCount_));
    }
    Block* fresh = nullptr;
    // The slice's columns all lie below colCount_ and the tail's at or above it, so joining the
    // two keeps the ascending order.
    if (sliceEnd + tail.size() != 0) {
        fresh = NewBlock(sliceEnd + tail.size());
        std::memcpy(fresh->Data(), sliceBytes.data(), sliceEnd);
        if (!tail.empty()) {
            std::memcpy(fresh->Data() + sliceEnd, tail.data(), tail.size());
        }
        fresh->size = static_cast<std::uint32_t>(sliceEnd + tail.size());
    }
    InstallBlock(row, old, fresh);
    NotifyCells();
}

// Carries out all moves as if at once: each source is read as it was before the call. The rows
// written and the rows read must be the same set, each once, which is checked before anything
// changes. Cells beyond the column count do not travel.
void StringGrid::PermuteRowsInView(std::span<const RowMove> moves) {
    if (moves.empty()) {
        return;
    }
    int lo = moves[0].to;
    int hi = moves[0].to;
    for (const RowMove& m : moves) {
        if (m.to < 0 || m.from < 0) {
            throw std::invalid_argument("Перестановка строк вне таблицы");
        }
        lo = std::min(lo, m.to);
        hi = std::max(hi, m.to);
    }
    // Computed in size_t because hi - lo + 1 can exceed int.
    const std::size_t range = static_cast<std::size_t>(hi) - static_cast<std::size_t>(lo) + 1;
    // Per-row bookkeeping over the rows moved; rows scattered far apart take
    // the plain copying path instead.
    if (range > 4 * moves.size() + 4096) {
        // For 10 moves the limit is 4 * 10 + 4096 = 4136 rows.
        PermuteRowsByCopy(moves);
        return;
    }
    // kWritten marks a move's target, kRead a source already met, kBeyondView a row with cells out
    // of view, kMoved a block that lives on in another row and must not be freed.
    enum : std::uint8_t { kWritten = 1, kRead = 2, kBeyondView = 4, kMoved = 8 };
    std::vector<std::uint8_t> state;
    // Reserved, advised and only then filled, so that the first touch comes after the advice.
    state.reserve(range);
    AdviseHugePages(state.data(), range);
    state.resize(range, 0);
    auto at = [lo](int row) { return static_cast<std::size_t>(row - lo); };
    for (const RowMove& m : moves) {
        std::uint8_t& st = state[at(m.to)];
        if ((st & kWritten) != 0) {
            throw std::invalid_argument("Строка перестановки записана дважды");
        }
        st |= kWritten;
    }
    for (const RowMove& m : moves) {
        // The range test comes first because at() is an index. Every source must be a target not
        // read before; with as many sources as targets the two sets are then equal. 1 from 2 with
        // 2 from 1 passes; 1 from 2 with 2 from 3 fails at row 3.
        if (m.from < lo || m.from > hi || (state[at(m.from)] & (kWritten | kRead)) != kWritten) {
            throw std::invalid_argument("Строки перестановки не те, что записаны");
        }
        state[at(m.from)] |= kRead;
    }

    if (colEnd_ <= colCount_) {
        // No row has a cell beyond the last column: every row's block moves whole.
        std::vector<Block*> taken;
        // All sources are collected before any slot is written, since a slot written early may be
        // the source of a later move.
        taken.reserve(moves.size());
        AdviseHugePages(taken.data(), moves.size() * sizeof(Block*));
        for (const RowMove& m : moves) {
            taken.push_back(const_cast<Block*>(FindBlock(m.from)));
        }
        for (const RowMove& m : moves) {
            if (taken[&m - moves.data()] != nullptr) {
                RowSlot(m.to);  // pages made now cannot fail below
            }
        }
        for (std::size_t k = 0; k < moves.size(); ++k) {
            // Null on both sides is skipped so that no page is made for an empty row. No block is
            // freed: the moves form a permutation, so each one has a new row.
            if (taken[k] != nullptr || FindBlock(moves[k].to) != nullptr) {
                RowSlot(moves[k].to).block = taken[k];
            }
        }
        cacheRow_ = -1;
        NotifyCells();
        return;
    }

    // Every block as it was, and whether it holds cells beyond the last column.
    std::vector<Block*> old;
    old.reserve(range);
    AdviseHugePages(old.data(), range * sizeof(Block*));
    old.resize(range, nullptr);
    for (const RowMove& m : moves) {
        const Block* block = FindBlock(m.to);
        old[at(m.to)] = const_cast<Block*>(block);
        // The row has at least one cell at or beyond the column count.
        if (block != nullptr && block->LowerBound(colCount_) < block->size) {
            state[at(m.to)] |= kBeyondView;
        }
    }
    // Nothing is changed until every new block exists.
    std::vector<Block*> fresh;
    fresh.reserve(moves.size());
    AdviseHugePages(fresh.data(), moves.size() * sizeof(Block*));
    fresh.resize(moves.size(), nullptr);
    std::size_t made = 0;
    try {
        for (; made < moves.size(); ++made) {
            const RowMove& m = moves[made];
            Block* src = old[at(m.from)];
            Block* dst = old[at(m.to)];
            if (((state[at(m.from)] | state[at(m.to)]) & kBeyondView) == 0) {
                continue;  // the whole row is in view: its block moves
            }
            // The new row is the source's cells in view followed by the target's own cells out of
            // view. With 3 columns, source cells 0, 1, 4 and target cells 2, 5 give 0, 1, 5.
            const std::size_t inView = src == nullptr ? 0 : src->LowerBound(colCount_);
            const std::string_view tail = dst == nullptr
                                              ? std::string_view()
                                              : dst->Bytes().substr(dst->LowerBound(colCount_));
            if (inView + tail.size() != 0) {
                Block* block = NewBlock(inView + tail.size());
                if (inView != 0) {
                    std::memcpy(block->Data(), src->Data(), inView);
                }
                if (!tail.empty()) {
                    std::memcpy(block->Data() + inView, tail.data(), tail.size());
                }
                block->size = static_cast<std::uint32_t>(inView + tail.size());
                fresh[made] = block;
            }
        }
        for (const RowMove& m : moves) {
            if (old[at(m.from)] != nullptr) {
                RowSlot(m.to);  // pages made now cannot fail below
            }
        }
    } catch (...) {
        // Only blocks made above are in fresh at this point, and the rows still hold their old
        // ones, so freeing these restores the state before the call.
        for (std::size_t k = 0; k < made; ++k) {
            if (fresh[k] != nullptr) {
                DeleteBlock(fresh[k]);
            }
        }
        throw;
    }
    // Blocks that move whole join fresh only now; any earlier, the catch above would have freed
    // blocks the rows still hold.
    for (std::size_t k = 0; k < moves.size(); ++k) {
        const RowMove& m = moves[k];
        if (((state[at(m.from)] | state[at(m.to)]) & kBeyondView) == 0) {
            fresh[k] = old[at(m.from)];
            state[at(m.from)] |= kMoved;
        }
    }
    for (std::size_t k = 0; k < moves.size(); ++k) {
        if (fresh[k] != nullptr || old[at(moves[k].to)] != nullptr) {
            RowSlot(moves[k].to).block = fresh[k];
        }
    }
    // Frees the old blocks whose cells were copied instead of moved. It has to come last, as the
    // new blocks were built from them. Rows in the range that no move names have no kWritten and
    // stay untouched.
    for (std::size_t i = 0; i < range; ++i) {
        if ((state[i] & kWritten) != 0 && (state[i] & kMoved) == 0 && old[i] != nullptr) {
            DeleteBlock(old[i]);
        }
    }
    cacheRow_ = -1;
    NotifyCells();
}

// For few rows spread over a wide range: its memory grows with the number of moves, not with the
// distance between them.
void StringGrid::PermuteRowsByCopy(std::span<const RowMove> moves) {
    std::vector<int> to;
    std::vector<int> from;
    to.reserve(moves.size());
    from.reserve(moves.size());
    for (const RowMove& m : moves) {
        to.push_back(m.to);
        from.push_back(m.from);
    }
    std::sort(to.begin(), to.end());
    std::sort(from.begin(), from.end());
    // Sorted, the two lists must be equal and free of repeats, the same condition
    // PermuteRowsInView checks with its flags.
    if (to != from || std::adjacent_find(to.begin(), to.end()) != to.end()) {
        throw std::invalid_argument("Строки перестановки не те, что записаны");
    }
    std::vector<RowSlice> slices;
    slices.reserve(moves.size());
    for (const RowMove& m : moves) {
        slices.push_back(RowInView(m.from));
    }
    // One CellsChanged for the whole permutation instead of one a row.
    UpdateBatch batch(*this);
    for (std::size_t k = 0; k < moves.size(); ++k) {
        AssignRowInView(moves[k].to, slices[k]);
    }
}

// Changes the columns in view, not the cells: those cut off stay stored and show again when the
// count grows.
void StringGrid::SetColCount(int n) {
    if (n == colCount_) {
        return;
    }
    n = std::max(n, 1);
    // At least one column stays outside the fixed ones: with 2 fixed, shrinking to 2 columns
    // leaves 1 fixed.
    if (n <= fixedCols_) {
        fixedCols_ = n - 1;
    }
    const int oldCols = colCount_;
    colCount_ = n;
    // An empty vector means that every column has the default width, and it stays empty here.
    if (!colWidths_.empty()) {
        colWidths_.resize(static_cast<std::size_t>(n), defaultColWidth_);
    }
    const bool moved = col_ >= n;
    if (moved) {
        col_ = n - 1;
    }
    // Asking for 0 when there is 1 column is raised to 1 and changes nothing, so nothing is
    // reported.
    if (oldCols != colCount_) {
        NotifyCounts(oldCols, rowCount_);
    }
    if (moved) {
        NotifyCurrent();
    }
}

// The counterpart of SetColCount for rows: at least one row remains, one of them not fixed, and
// rows beyond the count keep their cells.
void StringGrid::SetRowCount(int n) {
    if (n == rowCount_) {
        return;
    }
    n = std::max(n, 1);
    if (n <= fixedRows_) {
        fixedRows_ = n - 1;
    }
    const int oldRows = rowCount_;
    rowCount_ = n;
    const bool moved = row_ >= n;
    if (moved) {
        row_ = n - 1;
    }
    if (oldRows != rowCount_) {
        NotifyCounts(colCount_, oldRows);
    }
    if (moved) {
        NotifyCurrent();
    }
}

void StringGrid::SetFixedCols(int n) {
    fixedCols_ = std::clamp(n, 0, colCount_ - 1);
    // The current cell may not lie in a fixed column, so it moves right to the first free one.
    if (col_ < fixedCols_) {
        col_ = fixedCols_;
        NotifyCurrent();
    }
}

void StringGrid::SetDefaultColWidth(int w) {
    defaultColWidth_ = w;
    // Widths set for single columns are forgotten as well.
    colWidths_.clear();
    NotifyWidths();
}

int StringGrid::ColWidth(int col) const {
    if (col >= 0 && static_cast<std::size_t>(col) < colWidths_.size()) {
        return colWidths_[static_cast<std::size_t>(col)];
    }
    return defaultColWidth_;
}

void StringGrid::SetColWidth(int col, int w) {
    if (col < 0 || col >= colCount_) {
        return;
    }
    // The first width set on its own fills the vector, so the other columns keep the default of
    // this moment.
    if (colWidths_.empty()) {
        colWidths_.assign(static_cast<std::size_t>(colCount_), defaultColWidth_);
    }
    colWidths_[static_cast<std::size_t>(col)] = w;
    NotifyWidths();
}

void StringGrid::SetCurrentCell(int col, int row) {
    // A fixed cell or one outside the table is ignored without an error.
    if (col < fixedCols_ || col >= colCount_ || row < fixedRows_ || row >= rowCount_) {
        return;
    }
    if (col == col_ && row == row_) {
        return;
    }
    col_ = col;
    row_ = row;
    NotifyCurrent();
}

// The arena's share already covers pages and narrow blocks; wide blocks and directories are added
// to it. Column widths are not counted.
std::size_t StringGrid::HeapBytes() const {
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

void StringGrid::SwapContents(StringGrid& other) {
    // An open UpdateBatch refers to its grid object, while the depth and flags it relies on would
    // move to the other one.
    if (batchDepth_ != 0 || other.batchDepth_ != 0) {
        throw std::logic_error("Таблицу нельзя заменить посреди пакета изменений");
    }
    if (&other == this) {
        return;
    }
    StringGridListener* const mine = listener_;
    StringGridListener* const theirs = other.listener_;
    const int myCols = colCount_;
    const int myRows = rowCount_;
    const int theirCols = other.colCount_;
    const int theirRows = other.rowCount_;
    StringGrid held(std::move(other));
    other = std::move(*this);
    *this = std::move(held);
    // What `held` keeps now is nobody's: it must free nothing and tell no one.
    held.listener_ = nullptr;
    // The moves carried the listeners along with the contents; each goes back to its own grid.
    // Both are told only after both grids are complete, each with its own former counts.
    listener_ = mine;
    other.listener_ = theirs;
    if (listener_ != nullptr) {
        listener_->TableReplaced(myCols, myRows);
    }
    if (other.listener_ != nullptr) {
        other.listener_->TableReplaced(theirCols, theirRows);
    }
}

// Spells a replacement out as the four ordinary notifications, in the order EndBatch uses.
void StringGridListener::TableReplaced(int oldColCount, int oldRowCount) {
    CountsChanged(oldColCount, oldRowCount);
    ColWidthsChanged();
    CellsChanged();
    CurrentCellChanged();
}

// Notifications

void StringGrid::NotifyCell(int col, int row) {
    // Within a batch the position is lost: even a single changed cell is reported as CellsChanged.
    if (batchDepth_ > 0) {
        batchDirty_ |= kDirtyCells;
    } else if (listener_ != nullptr) {
        listener_->CellChanged(col, row);
    }
}

void StringGrid::NotifyCounts(int oldCols, int oldRows) {
    if (batchDepth_ > 0) {
        batchDirty_ |= kDirtyCounts;
    } else if (listener_ != nullptr) {
        listener_->CountsChanged(oldCols, oldRows);
    }
}

void StringGrid::NotifyWidths() {
    if (batchDepth_ > 0) {
        batchDirty_ |= kDirtyWidths;
    } else if (listener_ != nullptr) {
        listener_->ColWidthsChanged();
    }
}

void StringGrid::NotifyCurrent() {
    if (batchDepth_ > 0) {
        batchDirty_ |= kDirtyCurrent;
    } else if (listener_ != nullptr) {
        listener_->CurrentCellChanged();
    }
}

void StringGrid::NotifyCells() {
    if (batchDepth_ > 0) {
        batchDirty_ |= kDirtyCells;
    } else if (listener_ != nullptr) {
        listener_->CellsChanged();
    }
}

StringGrid::UpdateBatch::UpdateBatch(StringGrid& grid) : grid_(grid) {
    // The outermost batch notes the counts to compare with at the end and starts with no flags;
    // nested ones only raise the depth.
    if (grid_.batchDepth_++ == 0) {
        grid_.batchDirty_ = 0;
        grid_.batchOldCols_ = grid_.colCount_;
        grid_.batchOldRows_ = grid_.rowCount_;
    }
}

StringGrid::UpdateBatch::~UpdateBatch() {
    grid_.EndBatch();
}

void StringGrid::EndBatch() {
    // Without a listener the flags stay set, and the next outermost batch clears them.
    if (--batchDepth_ > 0 || listener_ == nullptr) {
        return;
    }
    // Copied and cleared before the calls, so that a listener opening a batch of its own does not
    // disturb the flags tested below.
    const unsigned dirty = batchDirty_;
    batchDirty_ = 0;
    // Counts that changed and came back within the batch, such as 5 to 8 to 5, are not reported.
    if ((dirty & kDirtyCounts) != 0 && (batchOldCols_ != colCount_ || batchOldRows_ != rowCount_)) {
        listener_->CountsChanged(batchOldCols_, batchOldRows_);
    }
    if ((dirty & kDirtyWidths) != 0) {
        listener_->ColWidthsChanged();
    }
    if ((dirty & kDirtyCells) != 0) {
        listener_->CellsChanged();
    }
    if ((dirty & kDirtyCurrent) != 0) {
        listener_->CurrentCellChanged();
    }
}

// Row and column views

int RowView::Count() const {
    return grid_->ColCount();
}

std::string_view RowView::operator[](int k) const {
    return grid_->Cell(k, row_);
}

void RowView::Set(int k, std::string_view text) const {
    grid_->SetCell(k, row_, text);
}

// Only views are made here; the strings must last until the call returns, which the caller's span
// ensures.
void RowView::Assign(std::span<const std::string> list) const {
    std::vector<std::string_view> views(list.begin(), list.end());
    Assign(std::span<const std::string_view>(views));
}

void RowView::Assign(std::span<const std::string_view> list) const {
    // Values beyond the column count are dropped, so they cannot overwrite cells out of view. A
    // shorter list leaves the cells to its right as they are.
    const std::size_t m = std::min(list.size(), static_cast<std::size_t>(grid_->ColCount()));
    StringGrid::UpdateBatch batch(*grid_);
    grid_->SetRowCells(row_, list.first(m));
}

void RowView::Assign(const RowView& other) const {
    // The slice is a copy, so both views may name the same row. It is cut at the other grid's
    // column count when taken and at this grid's when assigned.
    grid_->AssignRowInView(row_, other.grid_->RowInView(other.row_));
}

// One string for each column in view, empty ones included, copied so that later changes to the row
// do not reach them.
std::vector<std::string> RowView::ToList() const {
    std::vector<std::string> list;
    list.reserve(static_cast<std::size_t>(Count()));
    for (int k = 0; k < Count(); ++k) {
        list.emplace_back((*this)[k]);
    }
    return list;
}

int ColView::Count() const {
    return grid_->RowCount();
}

std::string_view ColView::operator[](int k) const {
    // Each k is another row, so the column cache of Cell does not help and each row is scanned
    // from its start; reading downwards profits from PrefetchAhead.
    return grid_->Cell(col_, k);
}

void ColView::Set(int k, std::string_view text) const {
    grid_->SetCell(col_, k, text);
}

}  // namespace tablitsa
