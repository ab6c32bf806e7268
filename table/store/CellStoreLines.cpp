// CellStore: whole rows and columns inserted and deleted.
#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "table/store/CellStore.h"
#include "table/store/CellStoreBlock.h"
#include "table/store/RowCodec.h"
#include "table/store/TakenCells.h"

namespace tablitsa {

namespace {

// Inserts and deletes whole rows and columns in a store where a row is a block of encoded cells,
// reached through directories and pages. Rows that stay are moved by their block pointers alone:
// the target pages are made first, then the slots are moved and the stale ones cleared. Column
// changes rewrite cells row by row in ShiftColumns, which works in both directions and runs the
// opposite way to undo a stopped pass. Cells taken out become chunks of entries (row, length,
// encoded cells) that the inserting methods accept back.
constexpr std::int64_t kRowLimit = INT_MAX;
// Rows between two looks at the progress's cancel.
constexpr int kCheckEvery = 4096;

void AppendCell(std::string& out, int col, std::string_view text) {
    const std::size_t at = out.size();
    out.resize(at + row_codec::EncodedCellSize(col, text.size()));
    row_codec::WriteCell(reinterpret_cast<unsigned char*>(out.data()) + at, col, text);
}

}  // namespace

// Asks only whether a block exists, so a row whose cells have all lost their text still counts and
// is moved with the others.
std::int64_t CellStore::SlotEnd() const {
    return RowEndWhere([](const Block* block) { return block != nullptr; });
}

// The row's high bits pick the directory, the next kPageBits the page, the lowest ones the slot.
// Were kPageBits 4, row 0x123 would be directory 1, page 2, slot 3. Null means that the page was
// never made, so its rows are empty.
CellStore::Page* CellStore::PageOf(std::int64_t row) const {
    const auto dir = static_cast<std::size_t>(row) >> (2 * kPageBits);
    if (dir >= directories_.size() || !directories_[dir]) {
        return nullptr;
    }
    return directories_[dir]->pages[(row >> kPageBits) & (kPageSize - 1)];
}

// Makes the pages that MoveSlots(from, to, n) will write to, and does all the allocating for it,
// so callers run it before they change anything. Ranges without a source page get no target page.
void CellStore::MakeTargetPages(std::int64_t from, std::int64_t to, std::int64_t n) {
    // The source's pages are listed before any is made: a page made ahead of
    // the walk would count as a source in turn.
    const std::int64_t end = from + n;
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    for (std::int64_t at = from; at < end;) {
        const std::int64_t pageEnd = std::min(end, (at | (kPageSize - 1)) + 1);
        const auto dir = static_cast<std::size_t>(at) >> (2 * kPageBits);
        if (dir >= directories_.size()) {
            break;
        }
        if (!directories_[dir]) {
            // A whole directory of no rows: skip it.
            at = std::min(end, static_cast<std::int64_t>(dir + 1) << (2 * kPageBits));
            continue;
        }
        if (PageOf(at) != nullptr) {
            runs.emplace_back(at, pageEnd);
        }
        at = pageEnd;
    }
    for (const auto& [first, last] : runs) {
        // A run lies within one page, so its target touches two pages at most, and asking for its
        // first and last slots makes both. With pages of 16, rows 16 to 31 moved by 5 land on 21
        // to 36, in the second and third pages.
        RowSlot(static_cast<int>(first - from + to));
        RowSlot(static_cast<int>(last - 1 - from + to));
    }
}

// A memmove over slots spread across pages; the ranges may overlap. It copies pointers and leaves
// the source slots as they were, so the caller must clear those not overwritten, or two slots
// would own one block. MakeTargetPages must have run for the same range.
void CellStore::MoveSlots(std::int64_t from, std::int64_t to, std::int64_t n) {
    constexpr std::int64_t kMask = kPageSize - 1;
    const auto move = [&](std::int64_t s, std::int64_t d, std::int64_t len) {
        Page* dst = PageOf(d);
        if (dst == nullptr) {
            return;  // nothing to land here: the source is empty
        }
        RowPtr* out = &dst->rows[d & kMask];
        const auto bytes = static_cast<std::size_t>(len) * sizeof(RowPtr);
        if (const Page* src = PageOf(s)) {
            std::memmove(out, &src->rows[s & kMask], bytes);
        } else {
            // A missing source page stands for empty slots, yet the target slots may still hold
            // pointers that have already been moved on, so they are zeroed.
            std::memset(static_cast<void*>(out), 0, bytes);
        }
    };
    if (n <= 0 || from == to) {
        return;
    }
    if (to > from) {
        // Back to front, so that no slot is overwritten before it is read.
        for (std::int64_t left = n; left > 0;) {
            const std::int64_t s = from + left - 1;
            const std::int64_t d = to + left - 1;
            // A step stops at whichever page start comes first, the source's or the target's. With
            // pages of 16, from 10, to 14 and n 10, the steps move 16-19 to 20-23, 12-15 to 16-19,
            // then 10-11 to 14-15.
            const std::int64_t len = std::min({left, (s & kMask) + 1, (d & kMask) + 1});
            move(s - len + 1, d - len + 1, len);
            left -= len;
        }
    } else {
        for (std::int64_t done = 0; done < n;) {
            const std::int64_t s = from + done;
            const std::int64_t d = to + done;
            const std::int64_t len =
                std::min({n - done, kPageSize - (s & kMask), kPageSize - (d & kMask)});
            move(s, d, len);
            done += len;
        }
    }
}

// Clears slots without deleting their blocks: after a move those belong to the slots they were
// copied to.
void CellStore::ForgetSlots(std::int64_t from, std::int64_t n) {
    constexpr std::int64_t kMask = kPageSize - 1;
    for (std::int64_t done = 0; done < n;) {
        const std::int64_t at = from + done;
        const std::int64_t len = std::min(n - done, kPageSize - (at & kMask));
        if (Page* page = PageOf(at)) {
            std::memset(static_cast<void*>(&page->rows[at & kMask]), 0,
                        static_cast<std::size_t>(len) * sizeof(RowPtr));
        }
        done += len;
    }
}

// The rows in put are numbered from the first inserted row. If making a block or a page throws,
// the rows stay as they were; at most some empty pages remain.
void CellStore::InsertRows(int row, int count, const std::vector<std::string>* put) {
    if (row < 0 || count < 0) {
        throw std::out_of_range("Строки вне таблицы");
    }
    if (count == 0) {
        return;
    }
    const std::int64_t end = SlotEnd();
    // The last used row, end - 1, and the last inserted row must both stay within kRowLimit. The
    // sums are 64-bit so that they cannot wrap.
    if ((end > row && end - 1 + count > kRowLimit) || row - 1 + std::int64_t{count} > kRowLimit) {
        throw std::out_of_range("Строки таблицы вышли бы за последнюю строку");
    }
    // Everything that may fail comes first: the blocks put in and the pages.
    std::vector<std::pair<int, Block*>> fresh;
    try {
        if (put != nullptr) {
            taken_cells::ForEachEncoded(*put, [&](int r, std::string_view encoded) {
                // An entry at or past count would land on a row that is moved there, and an empty
                // one needs no block.
                if (r >= count || encoded.empty()) {
                    return;
                }
                Block* block = NewBlock(encoded.size());
                std::memcpy(block->Data(), encoded.data(), encoded.size());
                block->size = static_cast<std::uint32_t>(encoded.size());
                fresh.emplace_back(row + r, block);
                RowSlot(row + r);
            });
        }
        if (end > row) {
            MakeTargetPages(row, std::int64_t{row} + count, end - row);
        }
    } catch (...) {
        for (const auto& [r, block] : fresh) {
            DeleteBlock(block);
        }
        throw;
    }
    if (end > row) {
        MoveSlots(row, std::int64_t{row} + count, end - row);
        // Only slots that held rows need clearing. With row 2, end 5 and count 2, rows 2-4 go to
        // 4-6 and slots 2-3 are cleared; with count 10 they go to 12-14 and just the three slots
        // 2-4 are cleared.
        ForgetSlots(row, std::min<std::int64_t>(count, end - row));
    }
    for (const auto& [r, block] : fresh) {
        // The new blocks go in after the move, since until then these slots held the old rows.
        // Their pages were made above.
        RowSlot(r).block = block;
        colEnd_ = std::max(colEnd_, block->ColEnd());
    }
    cacheRow_ = -1;
}

// Pages are made and the cells copied to taken before the first block is deleted, so a failure
// there loses no row. Entries are added to taken with rows numbered from row, as InsertRows
// expects them.
void CellStore::DeleteRows(int row, int count, std::vector<std::string>* taken) {
    if (row < 0 || count < 0) {
        throw std::out_of_range("Строки вне таблицы");
    }
    const std::int64_t end = SlotEnd();
    if (count == 0 || end <= row) {
        return;
    }
    const std::int64_t stop = std::min(end, std::int64_t{row} + count);
    if (end > stop) {
        MakeTargetPages(stop, row, end - stop);
    }
    for (std::int64_t r = row; r < stop; ++r) {
        const Block* block = FindBlock(static_cast<int>(r));
        if (block != nullptr && taken != nullptr) {
            taken_cells::AppendEncoded(*taken, static_cast<int>(r - row), block->Bytes());
        }
    }
    for (std::int64_t r = row; r < stop; ++r) {
        if (Page* page = PageOf(r)) {
            Block*& block = page->rows[r & (kPageSize - 1)].block;
            if (block != nullptr) {
                DeleteBlock(block);
                block = nullptr;
            }
        } else {
            r |= kPageSize - 1;  // no page: no row of it
        }
    }
    if (end > stop) {
        MoveSlots(stop, row, end - stop);
        // With row 2, count 3 and end 10, rows 5-9 move to 2-6, and slots 7-9 still hold stale or
        // empty pointers.
        ForgetSlots(end - count, count);
    }
    cacheRow_ = -1;
}

// Sums the encoded bytes in use, without block headers or spare capacity. Rows outside the store
// add nothing.
std::size_t CellStore::RowsBytes(int row, int count) const {
    std::size_t bytes = 0;
    const std::int64_t stop = std::min(SlotEnd(), std::int64_t{row} + count);
    for (std::int64_t r = std::max(row, 0); r < stop; ++r) {
        if (const Page* page = PageOf(r)) {
            if (const Block* block = page->rows[r & (kPageSize - 1)].block) {
                bytes += block->size;
            }
        } else {
            r |= kPageSize - 1;
        }
    }
    return bytes;
}

namespace {

// Walks the entries of chunks of taken cells in order, without a list of
// them: ten million rows would make that list a quarter of a gigabyte.
class EntryCursor {
public:
    explicit EntryCursor(const std::vector<std::string>* chunks) : chunks_(chunks) { Next(); }
    // The encoded cells of `row`'s entry, or nothing; rows asked must rise.
    std::string_view At(int row) {
        // Entries of lower rows are passed for good, which is why the rows asked for must rise.
        while (valid_ && row_ < row) {
            Next();
        }
        return valid_ && row_ == row ? encoded_ : std::string_view();
    }

private:
    // Reads one entry: the row, the length, then that many bytes. An entry lies wholly within its
    // chunk. encoded_ is a view into the chunk, so the chunks must stay unchanged while the cursor
    // is in use.
    void Next() {
        valid_ = false;
        while (chunks_ != nullptr && chunk_ < chunks_->size()) {
            const std::string& chunk = (*chunks_)[chunk_];
            if (pos_ < chunk.size()) {
                const auto* data = reinterpret_cast<const unsigned char*>(chunk.data());
                row_ = static_cast<int>(row_codec::ReadVarint(data, pos_));
                const std::uint32_t length = row_codec::ReadVarint(data, pos_);
                encoded_ = std::string_view(chunk).substr(pos_, length);
                pos_ += length;
                valid_ = true;
                return;
            }
            ++chunk_;
            pos_ = 0;
        }
    }

    const std::vector<std::string>* chunks_;
    std::size_t chunk_ = 0;
    std::size_t pos_ = 0;
    int row_ = 0;
    std::string_view encoded_;
    bool valid_ = false;
};

}  // namespace

// Shifts the cells at or right of col in the rows below rowEnd, and returns the first row not
// done. On a cancel or an exception it sets stop instead of throwing, so that the caller can undo
// exactly the rows before the returned one. Only existing pages are visited, so rows named in put
// need theirs made beforehand.
int CellStore::ShiftColumns(bool insert, int col, int count, const std::vector<std::string>* put,
                            std::vector<std::string>* taken, std::int64_t rowEnd,
                            Progress* progress, std::exception_ptr& stop) {
    EntryCursor entries(put);
    std::string row;
    std::string mid;
    int sinceCheck = 0;
    for (std::size_t d = 0; d < directories_.size(); ++d) {
        if (!directories_[d]) {
            continue;
        }
        for (std::size_t p = 0; p < kPageSize; ++p) {
            Page* page = directories_[d]->pages[p];
            if (page == nullptr) {
                continue;
            }
            for (std::size_t k = 0; k < kPageSize; ++k) {
                const auto r =
                    static_cast<std::int64_t>((d << (2 * kPageBits)) | (p << kPageBits) | k);
                if (r >= rowEnd) {
                    return static_cast<int>(rowEnd);
                }
                const int at = static_cast<int>(r);
                if (++sinceCheck == kCheckEvery) {
                    sinceCheck = 0;
                    if (progress != nullptr) {
                        progress->SetDone(static_cast<std::uint64_t>(r));
                        if (progress->CancelRequested()) {
                            // Checked before the row is touched, so row at is not among those to
                            // undo.
                            stop = std::make_exception_ptr(WorkCancelled());
                            return at;
                        }
                    }
                }
                const std::string_view putHere = entries.At(at);
                Block* block = page->rows[k].block;
                const std::size_t head = block == nullptr ? 0 : block->LowerBound(col);
                // Nothing lies at or right of col and nothing is put in. A deletion has no put, so
                // DeleteFromRow is reached only with a block that has cells from head on.
                if ((block == nullptr || head == block->size) && putHere.empty()) {
                    continue;
                }
                try {
                    if (insert) {
                        InsertIntoRow(at, block, head, col, count, putHere, row);
                    } else {
                        DeleteFromRow(at, block, head, col, count, taken, mid);
                    }
                } catch (...) {
                    stop = std::current_exception();
                    return at;
                }
            }
        }
    }
    return static_cast<int>(std::min(rowEnd, kRowLimit));
}

// Joins the cells left of col, those put in, and the old ones moved right by count. Columns in put
// count from col and must be below count to keep the row in column order. The row is built in a
// buffer because a larger column may need more bytes, and the block stays untouched if the result
// is too long.
void CellStore::InsertIntoRow(int at, Block* block, std::size_t head, int col, int count,
                              std::string_view put, std::string& row) {
    const std::string_view bytes = block == nullptr ? std::string_view() : block->Bytes();
    row.assign(bytes.substr(0, head));
    const auto* putData = reinterpret_cast<const unsigned char*>(put.data());
    for (std::size_t pos = 0; pos < put.size();) {
        const row_codec::CellRef ref = row_codec::ReadCell(putData, pos);
        AppendCell(row, col + ref.col, row_codec::CellText(putData, ref));
        pos = ref.end;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t pos = head; pos < bytes.size();) {
        const row_codec::CellRef ref = row_codec::ReadCell(data, pos);
        AppendCell(row, ref.col + count, row_codec::CellText(data, ref));
        pos = ref.end;
    }
    if (row.size() > kMaxRowBytes) {
        throw RowTooLong();
    }
    // The block is reused when the new row fits its capacity; otherwise a new one is built before
    // the old one is replaced.
    if (block != nullptr && row.size() <= block->capacity) {
        std::memcpy(block->Data(), row.data(), row.size());
        block->size = static_cast<std::uint32_t>(row.size());
        return;
    }
    InstallBlock(at, block, JoinedBlock(row, {}));
}

// With col 3, count 2 and cells in columns 1, 3, 4 and 7, cells 3 and 4 go to mid as columns 0 and
// 1, and 7 becomes 5.
void CellStore::DeleteFromRow(int at, Block* block, std::size_t head, int col, int count,
                              std::vector<std::string>* taken, std::string& mid) {
    unsigned char* data = block->Data();
    // The cells that go, first, so that nothing changes if keeping them fails.
    mid.clear();
    std::size_t pos = head;
    while (pos < block->size) {
        const row_codec::CellRef ref = row_codec::ReadCell(data, pos);
        // From head on ref.col is at least col, so the difference cannot overflow, while col +
        // count could.
        if (ref.col - col >= count) {
            break;
        }
        AppendCell(mid, ref.col - col, row_codec::CellText(data, ref));
        pos = ref.end;
    }
    if (taken != nullptr && !mid.empty()) {
        taken_cells::AppendEncoded(*taken, at, mid);
    }
    // The cells right of them move left in place: a smaller column never
    // takes more bytes, so each lands at or before where it was read.
    std::size_t out = head;
    while (pos < block->size) {
        const row_codec::CellRef ref = row_codec::ReadCell(data, pos);
        const std::size_t length = ref.end - ref.textBegin;
        // The column and length are already in ref, so their old bytes may be overwritten. The new
        // header ends no later than the old text begins; the text may overlap its new place, hence
        // memmove.
        unsigned char* text = row_codec::WriteVarint(
            row_codec::WriteVarint(data + out, static_cast<std::uint32_t>(ref.col - count)),
            static_cast<std::uint32_t>(length));
        std::memmove(text, data + ref.textBegin, length);
        out = static_cast<std::size_t>(text - data) + length;
        pos = ref.end;
    }
    block->size = static_cast<std::uint32_t>(out);
    // A row left without cells gives up its block, so that SlotEnd no longer counts it.
    if (out == 0) {
        InstallBlock(at, block, nullptr);
    }
}

void CellStore::InsertColumns(int col, int count, const std::vector<std::string>* put,
                              Progress* progress) {
    if (col < 0 || count < 0) {
        throw std::out_of_range("Столбцы вне таблицы");
    }
    if (count == 0) {
        return;
    }
    // With colEnd_ 10, col 4 and count 3 this is 13. At col 12 nothing moves, but cells put in
    // could reach column 14, which makes it 15.
    std::int64_t newEnd = colEnd_ > col ? colEnd_ + count : colEnd_;
    std::int64_t rowEnd = SlotEnd();
    if (put != nullptr && !put->empty()) {
        newEnd = std::max(newEnd, std::int64_t{col} + count);
        taken_cells::ForEachEncoded(*put, [&](int r, std::string_view) {
            // It also lets ShiftColumns, which skips missing pages, reach the rows that are only
            // in put.
            RowSlot(r);  // pages made now cannot fail below
            rowEnd = std::max(rowEnd, std::int64_t{r} + 1);
        });
    }
    // newEnd is one past the last column, so it may exceed the highest column number by one.
    if (newEnd > kRowLimit + 1) {
        throw std::out_of_range("Столбцы таблицы вышли бы за последний столбец");
    }
    if (progress != nullptr) {
        progress->SetDone(0);
        progress->SetTotal(static_cast<std::uint64_t>(rowEnd));
    }
    std::exception_ptr stop;
    const int stopped = ShiftColumns(true, col, count, put, nullptr, rowEnd, progress, stop);
    if (stop) {
        std::exception_ptr ignored;
        // Deleting the same columns from the rows already done drops the cells put in and moves
        // the others back. No progress is passed, so a cancel cannot interrupt it. colEnd_ has not
        // been changed yet.
        ShiftColumns(false, col, count, nullptr, nullptr, stopped, nullptr, ignored);
        cacheRow_ = -1;
        std::rethrow_exception(stop);
    }
    colEnd_ = newEnd;
    cacheRow_ = -1;
}

void CellStore::DeleteColumns(int col, int count, std::vector<std::string>* taken,
                              Progress* progress) {
    if (col < 0 || count < 0) {
        throw std::out_of_range("Столбцы вне таблицы");
    }
    if (count == 0) {
        return;
    }
    std::vector<std::string> own;
    // The cells taken are collected even if the caller does not want them, because the undo below
    // needs them.
    std::vector<std::string>& out = taken != nullptr ? *taken : own;
    out.clear();
    const std::int64_t rowEnd = SlotEnd();
    if (progress != nullptr) {
        progress->SetDone(0);
        progress->SetTotal(static_cast<std::uint64_t>(rowEnd));
    }
    std::exception_ptr stop;
    const int stopped = ShiftColumns(false, col, count, nullptr, &out, rowEnd, progress, stop);
    if (stop) {
        // Put back what the rows before the stop gave: they are as before.
        std::exception_ptr ignored;
        ShiftColumns(true, col, count, &out, nullptr, stopped, nullptr, ignored);
        out.clear();
        cacheRow_ = -1;
        std::rethrow_exception(stop);
    }
    // colEnd_ is not lowered; it still bounds the columns in use from above.
    cacheRow_ = -1;
}

// Estimates what DeleteColumns would put in taken. Stored columns are absolute and those taken
// count from col, so the stored bytes are no fewer than the bytes taken.
std::size_t CellStore::ColumnsBytes(int col, int count, Progress* progress) const {
    constexpr std::size_t kEntryBytes = 10;  // a row's and a length's varints
    std::size_t bytes = 0;
    const std::int64_t rowEnd = SlotEnd();
    if (progress != nullptr) {
        progress->SetDone(0);
        progress->SetTotal(static_cast<std::uint64_t>(rowEnd));
    }
    for (std::int64_t r = 0; r < rowEnd; ++r) {
        if ((r % kCheckEvery) == 0 && progress != nullptr) {
            progress->SetDone(static_cast<std::uint64_t>(r));
            // Nothing is changed here, so a cancel can simply throw.
            progress->ThrowIfCancelled();
        }
        const Page* page = PageOf(r);
        if (page == nullptr) {
            r |= kPageSize - 1;
            continue;
        }
        const Block* block = page->rows[r & (kPageSize - 1)].block;
        if (block == nullptr) {
            continue;
        }
        const std::size_t from = block->LowerBound(col);
        const std::size_t to = row_codec::LowerBound(
            block->Data(), block->size,
            static_cast<int>(std::min<std::int64_t>(std::int64_t{col} + count, kRowLimit)), from);
        if (to > from) {
            bytes += to - from + kEntryBytes;
        }
    }
    return bytes;
}

// Tells whether the row stays within kMaxRowBytes once values replace its cells in columns 0 to
// values.size() - 1. With three values and old cells in columns 0, 2 and 5, only cell 5 is counted
// from the old row. Empty values take no cell, and the sum stops once it is over the limit.
bool CellStore::RowCellsFit(int row, std::span<const std::string_view> values) const {
    std::size_t size = 0;
    if (const Block* block = FindBlock(row)) {
        size = block->size - block->LowerBound(static_cast<int>(values.size()));
    }
    for (std::size_t k = 0; k < values.size() && size <= kMaxRowBytes; ++k) {
        if (!values[k].empty()) {
            size = size + row_codec::EncodedCellSize(static_cast<int>(k), values[k].size());
        }
    }
    return size <= kMaxRowBytes;
}

}  // namespace tablitsa
