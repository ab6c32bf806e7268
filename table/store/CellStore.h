#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "table/store/Arena.h"
#include "table/store/Progress.h"

namespace tablitsa {

// One row write of a sort: row `to` takes the cells in view that row `from`
// held before the sort began.
struct RowMove {
    int to;
    int from;
    bool operator==(const RowMove&) const = default;
};

// The header of one row's block (CellStoreBlock.h), private to the store's
// files.
struct RowBlock;

// A sparse store of byte-string cells, indexed by column and row from 0; it
// knows nothing of what is in view. Where a call takes `colEnd`, it acts on
// the cells left of that column only.
//
// Storage: one block per written row holding its cells back to back as the
// row codec encodes them, reached through a two-level page table. Blocks of
// ordinary rows are carved out of an arena that the store owns, so a row
// costs no allocation header of its own and a whole table is freed at once.
// An unwritten cell or row costs nothing. No call tells anyone of a change.
class CellStore {
public:
    // The most bytes a row's encoding may take: a block's size and a cell's
    // length are 32 bits, and a block's header and rounding come on top.
    static constexpr std::size_t kMaxRowBytes = std::numeric_limits<std::uint32_t>::max() - 64;

    // A write whose row would not fit in kMaxRowBytes; thrown before
    // anything is allocated or changed.
    class RowTooLong : public std::length_error {
    public:
        RowTooLong();
    };

    // Bytes that a row takes encoded whose cell k lies in column k and is
    // lengths[k] bytes long (0: not written); any size past kMaxRowBytes
    // gives kMaxRowBytes + 1, so no sum overflows.
    static std::size_t EncodedRowBytes(std::span<const std::size_t> lengths);
    // Whether such a row fits in one block.
    static bool RowFits(std::span<const std::size_t> lengths) {
        return EncodedRowBytes(lengths) <= kMaxRowBytes;
    }
    // Whether a row of these values (an empty one not written) fits in one block.
    static bool RowFits(std::span<const std::string_view> values);
    // Whether SetCell(col, row, text) with a text of `length` bytes fits.
    bool CellFits(int col, int row, std::size_t length) const;

    CellStore();
    ~CellStore();
    CellStore(const CellStore&) = delete;
    CellStore& operator=(const CellStore&) = delete;
    CellStore(CellStore&&) noexcept;
    CellStore& operator=(CellStore&&) noexcept;

    // The cell's text: "" for a cell never written or a negative index. The
    // view stays valid until the row is next written.
    std::string_view Cell(int col, int row) const;
    // cells[k] := Cell(k, row) for every k below cells.size().
    void ReadRow(int row, std::span<std::string_view> cells) const;
    // Writes a cell (an empty text removes it); col and row are not negative.
    // Gives whether the store changed. Throws RowTooLong unless CellFits.
    bool SetCell(int col, int row, std::string_view text);
    // Writes values[k] into Cell(k, row) for every k; the row's cells right of
    // the last value keep their text. row is not negative. Throws RowTooLong,
    // changing nothing, when the row would not fit.
    void SetRowCells(int row, std::span<const std::string_view> values);
    // Empties the store; gives whether it held any cell.
    bool Clear();
    // Moves every row that `part` holds into this store at the same row,
    // replacing what this store held in those rows; no cell text is copied.
    // `part` ends empty. Gives false, changing nothing, when `part` held
    // nothing (or is this store).
    bool TakeRowsFrom(CellStore& part);

    // The row's cells left of colEnd, encoded.
    std::string RowBytesBefore(int row, int colEnd) const;
    // Puts the cells of `encoded` (from RowBytesBefore) that lie left of
    // colEnd into the row; the row's cells at or right of colEnd keep their
    // text, the rest are dropped. row is not negative.
    void AssignRowBefore(int row, std::string_view encoded, int colEnd);
    // Row m.to takes the cells left of colEnd that row m.from held before the
    // call, for every move at once; other cells stay at their rows. The rows
    // read must be the rows written, each once; otherwise throws
    // std::invalid_argument and changes nothing. A row with no cell at or
    // right of colEnd moves without a copy.
    void PermuteRowsBefore(std::span<const RowMove> moves, int colEnd);

    // Whole rows and columns in and out. Chunks of cells taken out or put
    // back are laid out as taken_cells (TakenCells.h) describes.
    //
    // Rows at and below `row` move down by `count`, so that rows [row,
    // row + count) are empty; only the row index moves, no cell is copied.
    // With `put`, those rows then take its cells (rows counted from `row`).
    // Throws std::out_of_range, changing nothing, when a stored row would
    // pass the last row an int can name.
    void InsertRows(int row, int count, const std::vector<std::string>* put = nullptr);
    // Rows [row, row + count) go, and the rows below move up by `count`;
    // only the row index moves. `taken`, when given, gets their cells.
    void DeleteRows(int row, int count, std::vector<std::string>* taken = nullptr);
    // The bytes the cells of rows [row, row + count) take encoded.
    std::size_t RowsBytes(int row, int count) const;
    // In every stored row, the cells at and right of column `col` move right
    // by `count`; with `put`, its cells then go into the columns [col, col +
    // count). Throws, changing nothing: std::out_of_range when a cell would
    // pass the last column an int can name, RowTooLong when a row would not
    // fit. `progress`, when given, gets rows done of a total and is checked:
    // WorkCancelled leaves the store as it was.
    void InsertColumns(int col, int count, const std::vector<std::string>* put,
                       Progress* progress = nullptr);
    // In every stored row, the cells of columns [col, col + count) go, those
    // right of them move left by `count`. `taken`, when given, gets the cells
    // gone. `progress` as for InsertColumns.
    void DeleteColumns(int col, int count, std::vector<std::string>* taken,
                       Progress* progress = nullptr);
    // About the bytes DeleteColumns would give `taken`; reads every stored
    // row. `progress` as for InsertColumns.
    std::size_t ColumnsBytes(int col, int count, Progress* progress = nullptr) const;
    // Whether SetRowCells(row, values) would fit.
    bool RowCellsFit(int row, std::span<const std::string_view> values) const;

    // What each byte of a text becomes when it is recoded: byte b becomes
    // the bytes map[b].
    using ByteMap = std::array<std::string, 256>;
    // Writes every cell of this store into `out`, which must be empty, at the
    // same place, each byte b of its text replaced by map[b]. `progress`, when
    // given, gets the rows done (row numbers, so its total should be the row
    // count). Throws RowTooLong when a row would not fit; `out` may then
    // hold some rows.
    void RecodeInto(CellStore& out, const ByteMap& map, Progress* progress = nullptr) const;

    // Bytes held on the heap (chunks, blocks and page tables).
    std::size_t HeapBytes() const;

    // Where the stored cells end, so a whole table can be walked, hidden
    // cells included, without copying a text. A cell counts only when its
    // text is not empty. 64 bits: a cell may lie in row or column INT_MAX.
    //
    // One past the last row holding a cell; 0 when the store holds none.
    // StoredColEnd(row) is 0 for every row at or past it and not 0 for the
    // row before it. Walks back over the page table from its end, reading no
    // text: cheap unless many rows past the last one held cells once.
    std::int64_t StoredRowEnd() const;
    // One past the last column of `row` holding a cell; 0 for a row without
    // one or a negative index. Cell(col, row) is "" for every col at or past
    // it and not "" for the column before it. Walks the row's cells once.
    std::int64_t StoredColEnd(int row) const;

    // The row's cells as the row codec lays them out (RowCodec.h), in rising
    // column order, hidden ones included: a view into its block, valid until
    // the row is next written; empty for a row with no cell. Lets a search
    // look at a whole row at once.
    std::string_view EncodedRow(int row) const;
    // Starts bringing the row's block into the cache, for a walk over rows
    // in either direction that will read it a few rows later.
    void PrefetchRow(int row) const;

private:
    using Block = RowBlock;  // header of one row's block
    struct RowPtr {
        Block* block = nullptr;
    };
    static constexpr int kPageBits = 10;
    static constexpr int kPageSize = 1 << kPageBits;
    struct Page {
        RowPtr rows[kPageSize];
    };
    struct Directory {
        Page* pages[kPageSize] = {};  // carved from the arena, freed with it
    };

    // The row's block, or null; `row` may be anything.
    const Block* FindBlock(int row) const { return BlockAt(directories_, row); }
    Block* FindBlock(int row) { return BlockAt(directories_, row); }
    static Block* BlockAt(const std::vector<std::unique_ptr<Directory>>& directories, int row);
    void PrefetchAhead(int row) const;
    // The row's slot, made with its page if need be. Throws std::bad_alloc.
    RowPtr& RowSlot(int row);
    Arena& TheArena();
    // An empty block for at least `capacity` bytes (capped at kMaxRowBytes)
    // that holds at least `needed`. Throws std::bad_alloc, and RowTooLong
    // when `needed` passes kMaxRowBytes.
    Block* NewBlock(std::size_t needed, std::size_t capacity);
    Block* NewBlock(std::size_t needed) { return NewBlock(needed, needed); }
    void DeleteBlock(Block* block);
    // Puts `block` (may be null) in the row's slot and deletes `old`, the
    // block the slot holds now.
    void InstallBlock(int row, const Block* old, Block* block);
    // A new block holding `head` then `tail`; null when both are empty.
    Block* JoinedBlock(std::string_view head, std::string_view tail);
    void PermuteRowsByCopy(std::span<const RowMove> moves, int colEnd);
    // One past the last row whose slot holds a block; 0 for none.
    // One past the last row of the index whose block `holds` (nothing: 0),
    // walking the index backwards.
    template <typename Holds>
    std::int64_t RowEndWhere(Holds holds) const {
        for (std::size_t d = directories_.size(); d-- > 0;) {
            if (!directories_[d]) {
                continue;
            }
            for (std::size_t p = kPageSize; p-- > 0;) {
                const Page* page = directories_[d]->pages[p];
                if (page == nullptr) {
                    continue;
                }
                for (std::size_t k = kPageSize; k-- > 0;) {
                    if (holds(page->rows[k].block)) {
                        const std::size_t row = (d << (2 * kPageBits)) | (p << kPageBits) | k;
                        return static_cast<std::int64_t>(row) + 1;
                    }
                }
            }
        }
        return 0;
    }
    std::int64_t SlotEnd() const;
    // The page holding the row's slot, or null; `row` is not negative.
    Page* PageOf(std::int64_t row) const;
    // Makes the pages that slots [from, from + n) moved to `to` would land
    // in, for every page of the source that exists.
    void MakeTargetPages(std::int64_t from, std::int64_t to, std::int64_t n);
    // Slots [from, from + n) move to [to, to + n), overlapping or not; a
    // source page that does not exist moves as empty slots. The pages the
    // non-empty slots land in must exist (MakeTargetPages).
    void MoveSlots(std::int64_t from, std::int64_t to, std::int64_t n);
    // Empties slots [from, from + n) without deleting their blocks.
    void ForgetSlots(std::int64_t from, std::int64_t n);
    // Rewrites the stored rows below rowEnd for InsertColumns (insert) or
    // DeleteColumns; gives the row it stopped before. Stops, having changed
    // the rows before it, at a cancel or a row that would not fit, with
    // `stop` set to what to throw.
    int ShiftColumns(bool insert, int col, int count, const std::vector<std::string>* put,
                     std::vector<std::string>* taken, std::int64_t rowEnd, Progress* progress,
                     std::exception_ptr& stop);
    // One row of ShiftColumns: its cells from offset `head` on (the first at
    // or right of `col`) move, and `put`'s cells go in, or the cells of the
    // columns go out into `taken`. Change nothing when they throw.
    void InsertIntoRow(int at, Block* block, std::size_t head, int col, int count,
                       std::string_view put, std::string& row);
    void DeleteFromRow(int at, Block* block, std::size_t head, int col, int count,
                       std::vector<std::string>* taken, std::string& mid);

    std::vector<std::unique_ptr<Directory>> directories_;
    std::unique_ptr<Arena> arena_;
    std::size_t blockBytes_ = 0;  // footprints of the live blocks
    std::size_t largeBytes_ = 0;  // of those, the blocks allocated one by one
    std::size_t largeBlocks_ = 0;
    // No cell lies at or right of this column; a bound that only a clear lowers.
    std::int64_t colEnd_ = 0;

    // Last lookup, so reading a row's cells left to right is linear.
    mutable int cacheRow_ = -1;
    mutable int cacheCol_ = -1;
    mutable std::size_t cacheOffset_ = 0;
};

}  // namespace tablitsa
