/*
 * Keeps a table's texts in store_ and, beside them, its counts, widths, fixed part and current
 * cell, and reports changes to one listener. A setter finishes its change first and then calls a
 * Notify method, which reaches the listener at once or, inside an UpdateBatch, only sets a bit in
 * batchDirty_. The end of the outermost batch turns these bits into at most one call of each kind.
 * The counts bound the view and not the store, so texts outside them survive when the table
 * shrinks.
 */
#include "table/store/StringGrid.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tablitsa {

namespace {

// Powers of two, so batchDirty_ can hold several at once: 1 | 8 = 9 means that counts and cells
// changed.
enum DirtyBits : unsigned {
    kDirtyCounts = 1,
    kDirtyWidths = 2,
    kDirtyCurrent = 4,
    kDirtyCells = 8,
};

}  // namespace

StringGrid::StringGrid() = default;
StringGrid::StringGrid(StringGrid&&) noexcept = default;
StringGrid& StringGrid::operator=(StringGrid&&) noexcept = default;

StringGrid::~StringGrid() {
    // A listener may already be gone: the store's end is nobody's news.
    listener_ = nullptr;
    ClearCells();
}

// Only negative indexes are refused: a cell beyond the counts goes to the store too, out of view.
// The listener hears of it only when the store returns true.
void StringGrid::SetCell(int col, int row, std::string_view text) {
    if (col < 0 || row < 0) {
        throw std::out_of_range("Ячейка вне таблицы");
    }
    if (store_.SetCell(col, row, text)) {
        NotifyCell(col, row);
    }
}

void StringGrid::SetRowCells(int row, std::span<const std::string_view> values) {
    if (row < 0) {
        throw std::out_of_range("Ячейка вне таблицы");
    }
    store_.SetRowCells(row, values);
    NotifyCells();
}

void StringGrid::ClearCells() {
    if (store_.Clear()) {
        NotifyCells();
    }
}

void StringGrid::TakeRowsFrom(StringGrid& part) {
    if (&part != this && store_.TakeRowsFrom(part.store_)) {
        NotifyCells();
        part.NotifyCells();
    }
}

// Shifts texts only, as do the three methods below: the counts, colWidths_ and the current cell
// stay, so a caller that wants a larger or smaller table must set the count as well.
void StringGrid::InsertRows(int row, int count, const std::vector<std::string>* put) {
    store_.InsertRows(row, count, put);
    NotifyCells();
}

void StringGrid::DeleteRows(int row, int count, std::vector<std::string>* taken) {
    store_.DeleteRows(row, count, taken);
    NotifyCells();
}

void StringGrid::InsertColumns(int col, int count, const std::vector<std::string>* put,
                               Progress* progress) {
    store_.InsertColumns(col, count, put, progress);
    NotifyCells();
}

void StringGrid::DeleteColumns(int col, int count, std::vector<std::string>* taken,
                               Progress* progress) {
    store_.DeleteColumns(col, count, taken, progress);
    NotifyCells();
}

RowSlice StringGrid::RowInView(int row) const {
    return RowSlice(store_.RowBytesBefore(row, colCount_));
}

void StringGrid::AssignRowInView(int row, const RowSlice& slice) {
    if (row < 0) {
        throw std::out_of_range("Ячейка вне таблицы");
    }
    store_.AssignRowBefore(row, slice.bytes_, colCount_);
    NotifyCells();
}

// An empty list returns before the notification, so sorting rows already in order causes no
// redraw.
void StringGrid::PermuteRowsInView(std::span<const RowMove> moves) {
    if (moves.empty()) {
        return;
    }
    store_.PermuteRowsBefore(moves, colCount_);
    NotifyCells();
}

// Keeps at least one column, and at least one that is not fixed. With 5 columns, 2 of them fixed,
// and column 4 current, a count of 2 leaves 1 fixed column and makes column 1 current. The
// listener is called only after all fields agree.
void StringGrid::SetColCount(int n) {
    if (n == colCount_) {
        return;
    }
    n = std::max(n, 1);
    if (n <= fixedCols_) {
        fixedCols_ = n - 1;
    }
    const int oldCols = colCount_;
    colCount_ = n;
    // An empty colWidths_ means that every column has the default width, so there is nothing to
    // resize.
    if (!colWidths_.empty()) {
        colWidths_.resize(static_cast<std::size_t>(n), defaultColWidth_);
    }
    const bool moved = col_ >= n;
    if (moved) {
        col_ = n - 1;
    }
    // The clamp can bring n back to the old count: 0 asked of a one-column table becomes 1, and no
    // change is reported.
    if (oldCols != colCount_) {
        NotifyCounts(oldCols, rowCount_);
    }
    if (moved) {
        NotifyCurrent();
    }
}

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

// Clamping to colCount_ - 1 leaves one column free for the current cell, which moves right if the
// fixed part now covers it: 9 asked of 5 columns gives 4.
void StringGrid::SetFixedCols(int n) {
    fixedCols_ = std::clamp(n, 0, colCount_ - 1);
    if (col_ < fixedCols_) {
        col_ = fixedCols_;
        NotifyCurrent();
    }
}

void StringGrid::SetDefaultColWidth(int w) {
    defaultColWidth_ = w;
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
    // The first width set for a single column fills the list for all of them, so the others keep
    // the default they had.
    if (colWidths_.empty()) {
        colWidths_.assign(static_cast<std::size_t>(colCount_), defaultColWidth_);
    }
    colWidths_[static_cast<std::size_t>(col)] = w;
    NotifyWidths();
}

// A target in the fixed part or outside the table is ignored, not clamped, and the current cell
// stays.
void StringGrid::SetCurrentCell(int col, int row) {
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

void StringGrid::SwapContents(StringGrid& other) {
    // The moves below carry the batch fields along with the contents, while an open UpdateBatch
    // stays bound to its grid object: its end would then count down the wrong depth.
    if (batchDepth_ != 0 || other.batchDepth_ != 0) {
        throw std::logic_error("Таблицу нельзя заменить посреди пакета изменений");
    }
    if (&other == this) {
        return;
    }
    // Listeners belong to the grid objects, not to the contents, so they are saved before the
    // moves carry them across.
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
    // Both listeners are back in place before either is called. Each gets its own grid's former
    // counts: a 3 by 10 grid that took 5 by 20 reports 3 and 10.
    listener_ = mine;
    other.listener_ = theirs;
    if (listener_ != nullptr) {
        listener_->TableReplaced(myCols, myRows);
    }
    if (other.listener_ != nullptr) {
        other.listener_->TableReplaced(theirCols, theirRows);
    }
}

void StringGrid::RecodeInto(StringGrid& aside, const CellStore::ByteMap& map,
                            Progress* progress) const {
    if (progress != nullptr) {
        progress->SetTotal(static_cast<std::uint64_t>(rowCount_));
    }
    // Recoding into a local store leaves `aside` untouched if the work throws. Its listener is not
    // told of the new contents.
    CellStore cells;
    store_.RecodeInto(cells, map, progress);
    aside.store_ = std::move(cells);
    aside.colCount_ = colCount_;
    aside.rowCount_ = rowCount_;
    aside.fixedCols_ = fixedCols_;
    aside.fixedRows_ = fixedRows_;
    aside.defaultColWidth_ = defaultColWidth_;
    aside.colWidths_ = colWidths_;
    aside.col_ = col_;
    aside.row_ = row_;
}

// Unless overridden, a replacement is told as four separate changes, in the order EndBatch uses:
// the counts come first, so later handlers already know the new size.
void StringGridListener::TableReplaced(int oldColCount, int oldRowCount) {
    CountsChanged(oldColCount, oldRowCount);
    ColWidthsChanged();
    CellsChanged();
    CurrentCellChanged();
}

// Notifications

void StringGrid::NotifyCell(int col, int row) {
    if (batchDepth_ > 0) {
        // A batch does not remember which cell changed: even a single one is reported as
        // CellsChanged at the end.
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
    // Batches nest. Only the outermost one records the starting counts, which EndBatch compares
    // with the final ones.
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
    if (--batchDepth_ > 0 || listener_ == nullptr) {
        return;
    }
    // Taken into a local first: a listener that opens a batch of its own resets batchDirty_, and
    // the remaining calls here must still be made.
    const unsigned dirty = batchDirty_;
    batchDirty_ = 0;
    // Counts that went from 3 to 5 and back to 3 within the batch are not reported.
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

void RowView::Assign(std::span<const std::string> list) const {
    // The views point into the caller's strings, which outlive this call.
    std::vector<std::string_view> views(list.begin(), list.end());
    Assign(std::span<const std::string_view>(views));
}

void RowView::Assign(std::span<const std::string_view> list) const {
    // Texts past the last column in view are dropped: of 5 texts given to a 3-column grid, the
    // first 3 are passed on.
    const std::size_t m = std::min(list.size(), static_cast<std::size_t>(grid_->ColCount()));
    StringGrid::UpdateBatch batch(*grid_);
    grid_->SetRowCells(row_, list.first(m));
}

// The grids may differ in width: the source row is cut at its own column count, and the target's
// count bounds what is replaced.
void RowView::Assign(const RowView& other) const {
    grid_->AssignRowInView(row_, other.grid_->RowInView(other.row_));
}

// Copies the texts, so the list stays valid when the table changes afterwards.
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
    return grid_->Cell(col_, k);
}

void ColView::Set(int k, std::string_view text) const {
    grid_->SetCell(col_, k, text);
}

}  // namespace tablitsa
