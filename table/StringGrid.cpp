#include "StringGrid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tablitsa {

namespace {

enum DirtyBits : unsigned {
    kDirtyCounts = 1,
    kDirtyWidths = 2,
    kDirtyCurrent = 4,
    kDirtyCells = 8,
};

void PutVarint(std::string& out, std::uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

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

struct StringGrid::Block {
    std::uint32_t size;
    std::uint32_t capacity;

    unsigned char* Data() { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* Data() const { return reinterpret_cast<const unsigned char*>(this + 1); }
    std::string_view Bytes() const {
        return {reinterpret_cast<const char*>(Data()), static_cast<std::size_t>(size)};
    }

    static Block* Make(std::string_view bytes, std::size_t capacity) {
        capacity = std::max(capacity, bytes.size());
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + capacity));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        block->size = static_cast<std::uint32_t>(bytes.size());
        block->capacity = static_cast<std::uint32_t>(capacity);
        std::memcpy(block->Data(), bytes.data(), bytes.size());
        return block;
    }
    static std::size_t Footprint(const Block* block) { return sizeof(Block) + block->capacity; }

    // Offset of the first cell whose column is at least col.
    std::size_t LowerBound(int col, std::size_t from = 0) const {
        std::size_t pos = from;
        while (pos < size) {
            const CellRef ref = ReadCell(Data(), pos);
            if (ref.col >= col) {
                return pos;
            }
            pos = ref.end;
        }
        return pos;
    }
};

StringGrid::StringGrid() = default;

StringGrid::~StringGrid() {
    // A listener may already be gone: the store's end is nobody's news.
    listener_ = nullptr;
    ClearCells();
}

const StringGrid::Block* StringGrid::FindBlock(int row) const {
    const auto dir = static_cast<std::size_t>(row) >> (2 * kPageBits);
    if (row < 0 || dir >= directories_.size() || !directories_[dir]) {
        return nullptr;
    }
    const auto& page = directories_[dir]->pages[(row >> kPageBits) & (kPageSize - 1)];
    if (!page) {
        return nullptr;
    }
    return page->rows[row & (kPageSize - 1)].block;
}

StringGrid::RowPtr& StringGrid::RowSlot(int row) {
    const auto dir = static_cast<std::size_t>(row) >> (2 * kPageBits);
    if (dir >= directories_.size()) {
        directories_.resize(dir + 1);
    }
    if (!directories_[dir]) {
        directories_[dir] = std::make_unique<Directory>();
    }
    auto& page = directories_[dir]->pages[(row >> kPageBits) & (kPageSize - 1)];
    if (!page) {
        page = std::make_unique<Page>();
    }
    return page->rows[row & (kPageSize - 1)];
}

void StringGrid::ReplaceRow(int row, std::string_view encoded, std::size_t capacity) {
    if (encoded.empty() && FindBlock(row) == nullptr) {
        return;
    }
    RowPtr& slot = RowSlot(row);
    Block* fresh = encoded.empty() ? nullptr : Block::Make(encoded, capacity);
    if (slot.block != nullptr) {
        blockBytes_ -= Block::Footprint(slot.block);
        std::free(slot.block);
    }
    slot.block = fresh;
    if (fresh != nullptr) {
        blockBytes_ += Block::Footprint(fresh);
    }
    if (cacheRow_ == row) {
        cacheRow_ = -1;
    }
}

std::string_view StringGrid::Cell(int col, int row) const {
    if (col < 0) {
        return {};
    }
    const Block* block = FindBlock(row);
    if (block == nullptr) {
        return {};
    }
    std::size_t pos = 0;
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

void StringGrid::SetCell(int col, int row, std::string_view text) {
    if (col < 0 || row < 0) {
        throw std::out_of_range("Ячейка вне таблицы");
    }
    const Block* block = FindBlock(row);
    if (block == nullptr && text.empty()) {
        return;
    }
    std::string encoded;
    if (block != nullptr) {
        const std::size_t at = block->LowerBound(col);
        std::size_t after = at;
        if (at < block->size && ReadCell(block->Data(), at).col == col) {
            after = ReadCell(block->Data(), at).end;
        }
        const std::string_view bytes = block->Bytes();
        if (after == at && text.empty()) {
            return;
        }
        Block* mutableBlock = const_cast<Block*>(block);
        std::string cell;
        if (!text.empty()) {
            PutCell(cell, col, text);
        }
        const std::size_t newSize = block->size - (after - at) + cell.size();
        if (newSize != 0 && newSize <= block->capacity) {
            // Fits in place: shift the tail and splice the cell in.
            unsigned char* data = mutableBlock->Data();
            std::memmove(data + at + cell.size(), data + after, block->size - after);
            std::memcpy(data + at, cell.data(), cell.size());
            mutableBlock->size = static_cast<std::uint32_t>(newSize);
            if (cacheRow_ == row) {
                cacheRow_ = -1;
            }
            NotifyCell(col, row);
            return;
        }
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

void StringGrid::SetRowCells(int row, std::span<const std::string_view> values) {
    if (row < 0) {
        throw std::out_of_range("Ячейка вне таблицы");
    }
    std::string encoded;
    std::size_t total = 0;
    for (const auto& v : values) {
        total += v.size() + 2;
    }
    encoded.reserve(total);
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (!values[k].empty()) {
            PutCell(encoded, static_cast<int>(k), values[k]);
        }
    }
    if (const Block* block = FindBlock(row)) {
        encoded.append(block->Bytes().substr(block->LowerBound(static_cast<int>(values.size()))));
    }
    ReplaceRow(row, encoded);
    NotifyCells();
}

void StringGrid::ClearCells() {
    for (auto& dir : directories_) {
        if (!dir) {
            continue;
        }
        for (auto& page : dir->pages) {
            if (!page) {
                continue;
            }
            for (auto& slot : page->rows) {
                std::free(slot.block);
            }
        }
    }
    const bool hadCells = blockBytes_ != 0;
    std::vector<std::unique_ptr<Directory>>().swap(directories_);
    blockBytes_ = 0;
    cacheRow_ = -1;
    if (hadCells) {
        NotifyCells();
    }
}

RowSlice StringGrid::RowInView(int row) const {
    const Block* block = FindBlock(row);
    if (block == nullptr) {
        return {};
    }
    return RowSlice(std::string(block->Bytes().substr(0, block->LowerBound(colCount_))));
}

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
    std::string encoded(sliceBytes.substr(0, sliceEnd));
    if (const Block* block = FindBlock(row)) {
        encoded.append(block->Bytes().substr(block->LowerBound(colCount_)));
    }
    ReplaceRow(row, encoded);
    NotifyCells();
}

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
    if (!colWidths_.empty()) {
        colWidths_.resize(static_cast<std::size_t>(n), defaultColWidth_);
    }
    const bool moved = col_ >= n;
    if (moved) {
        col_ = n - 1;
    }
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
    if (colWidths_.empty()) {
        colWidths_.assign(static_cast<std::size_t>(colCount_), defaultColWidth_);
    }
    colWidths_[static_cast<std::size_t>(col)] = w;
    NotifyWidths();
}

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

std::size_t StringGrid::HeapBytes() const {
    std::size_t bytes = blockBytes_ + directories_.capacity() * sizeof(directories_[0]);
    for (const auto& dir : directories_) {
        if (!dir) {
            continue;
        }
        bytes += sizeof(Directory);
        for (const auto& page : dir->pages) {
            if (page) {
                bytes += sizeof(Page);
            }
        }
    }
    return bytes;
}

// Notifications

void StringGrid::NotifyCell(int col, int row) {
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
    const unsigned dirty = batchDirty_;
    batchDirty_ = 0;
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
    std::vector<std::string_view> views(list.begin(), list.end());
    Assign(std::span<const std::string_view>(views));
}

void RowView::Assign(std::span<const std::string_view> list) const {
    const std::size_t m = std::min(list.size(), static_cast<std::size_t>(grid_->ColCount()));
    StringGrid::UpdateBatch batch(*grid_);
    grid_->SetRowCells(row_, list.first(m));
}

void RowView::Assign(const RowView& other) const {
    grid_->AssignRowInView(row_, other.grid_->RowInView(other.row_));
}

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
