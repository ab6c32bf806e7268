#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/store/CellStore.h"

namespace tablitsa {

class StringGrid;

// Told about every change a view has to show. A batch (StringGrid::UpdateBatch)
// folds what it changes into one notification of each kind at its end.
class StringGridListener {
public:
    virtual ~StringGridListener() = default;
    virtual void CellChanged(int col, int row) = 0;
    virtual void CountsChanged(int oldColCount, int oldRowCount) = 0;
    virtual void ColWidthsChanged() = 0;
    virtual void CurrentCellChanged() = 0;
    // Many cells changed at once: redraw them all.
    virtual void CellsChanged() = 0;
    // The whole table was replaced at once (StringGrid::SwapContents): cells,
    // counts, widths and current cell may all differ. By default told as each
    // of the changes above; a view would rather start afresh.
    virtual void TableReplaced(int oldColCount, int oldRowCount);
};

// A compact copy of the cells of one row that lie in view (columns below
// ColCount), as the store encodes them. Cheap to keep many of. This and the
// two views below serve the tests' reference code; the program does not
// call them.
class RowSlice {
public:
    RowSlice() = default;
    std::size_t ByteSize() const { return bytes_.size(); }
    bool operator==(const RowSlice&) const = default;

private:
    friend class StringGrid;
    explicit RowSlice(std::string bytes) : bytes_(std::move(bytes)) {}
    std::string bytes_;
};

// Live view of row r: element k is Cells[k, r], Count() is ColCount.
class RowView {
public:
    RowView(StringGrid& grid, int row) : grid_(&grid), row_(row) {}
    int Count() const;
    std::string_view operator[](int k) const;
    void Set(int k, std::string_view text) const;
    // Copies L into the row: the first min(L.size(), ColCount) cells take
    // L's strings; the row's cells beyond that keep their text.
    void Assign(std::span<const std::string> list) const;
    void Assign(std::span<const std::string_view> list) const;
    // Rows[r] := Rows[s]: copies exactly the columns in view.
    void Assign(const RowView& other) const;
    RowView& operator=(const RowView& other) {
        Assign(other);
        return *this;
    }
    RowView(const RowView&) = default;
    // Rows[r] copied into a plain string list: ColCount strings.
    std::vector<std::string> ToList() const;

private:
    StringGrid* grid_;
    int row_;
};

// Live view of column c: element k is Cells[c, k], Count() is RowCount.
class ColView {
public:
    ColView(StringGrid& grid, int col) : grid_(&grid), col_(col) {}
    int Count() const;
    std::string_view operator[](int k) const;
    void Set(int k, std::string_view text) const;

private:
    StringGrid* grid_;
    int col_;
};

// The string grid as the table: a sparse store of byte-string cells that is
// independent of the counts in view (a CellStore), the counts, the column
// widths and the current cell, and the listener told of their changes. Cells
// outside the counts keep their text, hidden.
class StringGrid {
public:
    static constexpr int kDefaultRowHeight = 24;
    static constexpr int kGridLineWidth = 1;

    StringGrid();
    ~StringGrid();
    StringGrid(const StringGrid&) = delete;
    StringGrid& operator=(const StringGrid&) = delete;

    void SetListener(StringGridListener* listener) { listener_ = listener; }

    // Exchanges everything the two tables hold (cells, counts, fixed counts,
    // widths, current cell) in constant time, so a table built aside replaces
    // the one on view at once. Each listener stays with its own table and is
    // told once, through TableReplaced. Throws std::logic_error, changing
    // nothing, while either table is inside an update batch.
    void SwapContents(StringGrid& other);

    // Cells[col, row]: "" for a cell never written or outside the counts.
    // Any index pair may be read; a negative one reads as "". The view stays
    // valid until the row is next written.
    std::string_view Cell(int col, int row) const { return store_.Cell(col, row); }
    // cells[k] := Cells[k, row] for every k below cells.size(): a whole row
    // read at once, as saving reads it. The views stay valid until the row
    // is next written.
    void ReadRow(int row, std::span<std::string_view> cells) const { store_.ReadRow(row, cells); }
    // Writes a cell anywhere (an empty text removes it). Throws
    // std::out_of_range for a negative index, CellStore::RowTooLong (changing
    // nothing) unless CellFits.
    void SetCell(int col, int row, std::string_view text);
    // Whether a text of `length` bytes can be written into Cells[col, row].
    bool CellFits(int col, int row, std::size_t length) const {
        return store_.CellFits(col, row, length);
    }
    // Writes values[k] into Cells[k, row] for every k, in view or not; the
    // row's cells right of the last value keep their text. Throws
    // CellStore::RowTooLong, changing nothing, when the row would not fit.
    void SetRowCells(int row, std::span<const std::string_view> values);
    // Empties the whole store; counts and widths stay.
    void ClearCells();
    // Moves every row that `part` holds into this store at the same row,
    // cells in view and hidden alike, replacing what this store held in
    // those rows; no cell text is copied. `part` ends empty (its counts stay).
    // Lets rows be filled on other threads, each into a store of its own.
    void TakeRowsFrom(StringGrid& part);

    // Whether SetRowCells(row, values) would fit.
    bool RowCellsFit(int row, std::span<const std::string_view> values) const {
        return store_.RowCellsFit(row, values);
    }

    // Whole rows and columns of the store in and out, hidden cells beyond the
    // counts with them, as CellStore::InsertRows and the rest do; the counts
    // and the current cell stay. Each tells one change of many cells, so a
    // view starts its drawing afresh instead of hearing of every row.
    void InsertRows(int row, int count, const std::vector<std::string>* put = nullptr);
    void DeleteRows(int row, int count, std::vector<std::string>* taken = nullptr);
    void InsertColumns(int col, int count, const std::vector<std::string>* put,
                       Progress* progress = nullptr);
    void DeleteColumns(int col, int count, std::vector<std::string>* taken,
                       Progress* progress = nullptr);
    std::size_t RowsBytes(int row, int count) const { return store_.RowsBytes(row, count); }
    std::size_t ColumnsBytes(int col, int count, Progress* progress = nullptr) const {
        return store_.ColumnsBytes(col, count, progress);
    }

    int ColCount() const { return colCount_; }
    int RowCount() const { return rowCount_; }
    void SetColCount(int n);
    void SetRowCount(int n);
    int FixedCols() const { return fixedCols_; }
    int FixedRows() const { return fixedRows_; }
    void SetFixedCols(int n);

    int DefaultColWidth() const { return defaultColWidth_; }
    // Drops every column's own width.
    void SetDefaultColWidth(int w);
    int ColWidth(int col) const;
    void SetColWidth(int col, int w);
    bool HasOwnColWidths() const { return !colWidths_.empty(); }
    int DefaultRowHeight() const { return kDefaultRowHeight; }

    // The current cell, always a data cell.
    int Col() const { return col_; }
    int Row() const { return row_; }
    // Ignored unless (col, row) is a data cell in view.
    void SetCurrentCell(int col, int row);

    // Row and column views, and whole-row copies: the tests' row-by-row
    // reference sort is written with them; the program moves rows with
    // PermuteRowsInView.
    RowView Rows(int row) { return RowView(*this, row); }
    ColView Cols(int col) { return ColView(*this, col); }

    RowSlice RowInView(int row) const;
    // Puts slice's cells into the row's columns in view; the row's cells
    // beyond the last column keep their text.
    void AssignRowInView(int row, const RowSlice& slice);
    // Row m.to takes the cells in view that row m.from held before the call,
    // for every move at once; cells beyond the last column stay at their rows.
    // The rows read must be the rows written, each once (a permutation of
    // them); otherwise throws std::invalid_argument and changes nothing.
    // Tells one change of many cells. A row with no cell beyond the last
    // column moves without a copy.
    void PermuteRowsInView(std::span<const RowMove> moves);

    // Makes `aside` (a fresh table) this one with every cell, in view or not,
    // recoded as CellStore::RecodeInto does: the same counts, widths and
    // current cell. Tells `aside`'s listener nothing. Throws
    // CellStore::RowTooLong when a row would not fit.
    void RecodeInto(StringGrid& aside, const CellStore::ByteMap& map,
                    Progress* progress = nullptr) const;

    // Folds the notifications of everything done while it lives into one of
    // each kind at its end. May nest.
    class UpdateBatch {
    public:
        explicit UpdateBatch(StringGrid& grid);
        ~UpdateBatch();
        UpdateBatch(const UpdateBatch&) = delete;
        UpdateBatch& operator=(const UpdateBatch&) = delete;

    private:
        StringGrid& grid_;
    };

    // Bytes the store holds on the heap (chunks, blocks and page tables).
    std::size_t HeapBytes() const { return store_.HeapBytes(); }

    // Where the stored cells end, in view and hidden alike, as
    // CellStore::StoredRowEnd and StoredColEnd give it: every cell with a
    // text lies in a row below StoredRowEnd() and, in its row, left of
    // StoredColEnd(row). The counts play no part.
    std::int64_t StoredRowEnd() const { return store_.StoredRowEnd(); }
    std::int64_t StoredColEnd(int row) const { return store_.StoredColEnd(row); }
    // The row's encoded cells and the hint to fetch a row soon, as
    // CellStore::EncodedRow and PrefetchRow give them.
    std::string_view EncodedRow(int row) const { return store_.EncodedRow(row); }
    void PrefetchRow(int row) const { store_.PrefetchRow(row); }

private:
    // Moves every member, listener and batch state included; only
    // SwapContents uses them.
    StringGrid(StringGrid&&) noexcept;
    StringGrid& operator=(StringGrid&&) noexcept;

    void NotifyCell(int col, int row);
    void NotifyCounts(int oldCols, int oldRows);
    void NotifyWidths();
    void NotifyCurrent();
    void NotifyCells();
    void EndBatch();

    CellStore store_;

    int colCount_ = 5;
    int rowCount_ = 5;
    int fixedCols_ = 0;
    int fixedRows_ = 1;
    int defaultColWidth_ = 64;
    std::vector<int> colWidths_;
    int col_ = 0;
    int row_ = 1;

    StringGridListener* listener_ = nullptr;
    int batchDepth_ = 0;
    unsigned batchDirty_ = 0;
    int batchOldCols_ = 0;
    int batchOldRows_ = 0;
};

}  // namespace tablitsa
