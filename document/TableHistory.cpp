/*
 * Turns recorded table changes into writes on the grid, in either direction, and keeps the bounded
 * list of them that undo and redo walk. ApplyChange makes a change or takes it back from the
 * texts, counts and row order the change itself carries, so both directions share one path. The
 * history never touches the grid: NextUndo or NextRedo gives the entry, and StepBack or
 * StepForward moves the place, so a caller must keep the two in step. Entry ids identify table
 * states, which is why they are handed out once and not reused.
 */
#include "document/TableHistory.h"

#include <algorithm>
#include <stdexcept>

#include "table/store/Progress.h"
#include "table/store/StringGrid.h"
#include "table/store/TakenCells.h"

namespace tablitsa {

namespace {

// The steps a row order change shows on a progress bar: the writes worked
// out, then the rows moved, which takes most of the time.
constexpr std::uint64_t kPlanSteps = 1;
constexpr std::uint64_t kMoveSteps = 4;

// Rows of cells written between two looks at the progress's cancel.
constexpr std::size_t kRowsPerCheck = 1024;

// Writes cells[begin, end), all of one row, into it at once.
void WriteRow(StringGrid& grid, const std::vector<CellText>& cells, std::size_t begin,
              std::size_t end, std::vector<std::string_view>& row) {
    // The cells must be in ascending column order, since the last one sizes the buffer. With cells
    // in columns 2 and 5 the row gets six views, and columns 0, 1, 3 and 4 go back as ReadRow gave
    // them.
    const int r = cells[begin].row;
    row.assign(static_cast<std::size_t>(cells[end - 1].col) + 1, {});
    grid.ReadRow(r, row);
    for (std::size_t k = begin; k < end; ++k) {
        row[static_cast<std::size_t>(cells[k].col)] = cells[k].text;
    }
    grid.SetRowCells(r, row);
}

// Writes `cells` (in reading order, each once) row by row. Asked to stop, it
// writes `undo` (the same cells' other texts) back into the rows done and
// throws WorkCancelled.
void WriteCells(StringGrid& grid, const std::vector<CellText>& cells,
                const std::vector<CellText>& undo, Progress* progress) {
    std::vector<std::string_view> row;
    if (progress != nullptr) {
        progress->SetDone(0);
        progress->SetTotal(cells.size());
    }
    std::size_t rows = 0;
    for (std::size_t begin = 0; begin < cells.size();) {
        std::size_t end = begin + 1;
        while (end < cells.size() && cells[end].row == cells[begin].row) {
            ++end;
        }
        // The check comes before the row is written, so at the first one 1023 rows are done and
        // `begin` is the first cell not yet written.
        if (progress != nullptr && ++rows % kRowsPerCheck == 0) {
            progress->SetDone(begin);
            if (progress->CancelRequested()) {
                // `undo` must match `cells` index for index in row and column. Only then does
                // `begin` cut both lists at the same row, so that exactly the rows already written
                // are put back.
                for (std::size_t b = 0; b < begin;) {
                    std::size_t e = b + 1;
                    while (e < begin && undo[e].row == undo[b].row) {
                        ++e;
                    }
                    WriteRow(grid, undo, b, e, row);
                    b = e;
                }
                throw WorkCancelled();
            }
        }
        WriteRow(grid, cells, begin, end, row);
        begin = end;
    }
}

void ApplyLines(StringGrid& grid, const LinesChange& lines, bool forward, Progress* progress) {
    const std::vector<std::string>* put = lines.taken.empty() ? nullptr : &lines.taken;
    if (progress != nullptr) {
        progress->ThrowIfCancelled();
    }
    // Undoing a deletion inserts lines just as redoing an insertion does, and the other two cases
    // delete. Only the column calls receive the progress; for rows the check above is the only
    // chance to cancel here.
    if (lines.Inserts() == forward) {
        lines.Rows() ? grid.InsertRows(lines.first, lines.count, put)
                     : grid.InsertColumns(lines.first, lines.count, put, progress);
    } else {
        lines.Rows() ? grid.DeleteRows(lines.first, lines.count)
                     : grid.DeleteColumns(lines.first, lines.count, nullptr, progress);
    }
    // The counts come from the record rather than from `first` and `count`, so each direction ends
    // at exactly the size recorded for it.
    grid.SetColCount(forward ? lines.colsAfter : lines.colsBefore);
    grid.SetRowCount(forward ? lines.rowsAfter : lines.rowsBefore);
}

}  // namespace

// Stores the order as offsets from the lowest row written: from[i] is where row firstRow + i gets
// its content, and rows not in `written` keep their own offset. Moves 5 from 7 and 7 from 5 give
// firstRow 5 and from {2, 1, 0}.
RowOrderChange RowOrderOf(std::span<const RowMove> written, int colEnd) {
    RowOrderChange change;
    change.colEnd = colEnd;
    if (written.empty()) {
        return change;
    }
    const auto [lo, hi] =
        std::minmax_element(written.begin(), written.end(),
                            [](const RowMove& a, const RowMove& b) { return a.to < b.to; });
    change.firstRow = lo->to;
    const std::size_t span = static_cast<std::size_t>(hi->to - lo->to) + 1;
    change.from.resize(span);
    for (std::size_t i = 0; i < span; ++i) {
        change.from[i] = static_cast<std::uint32_t>(i);
    }
    for (const RowMove& m : written) {
        // Testing against firstRow first keeps the difference from being negative when it is cast
        // to an unsigned type.
        if (m.from < change.firstRow ||
            static_cast<std::size_t>(m.from - change.firstRow) >= span) {
            throw std::invalid_argument("Строки перестановки не те, что записаны");
        }
        change.from[static_cast<std::size_t>(m.to - change.firstRow)] =
            static_cast<std::uint32_t>(m.from - change.firstRow);
    }
    return change;
}

// Backward swaps the two ends of each move, which inverts the permutation. With firstRow 5 and
// from {1, 2, 0}, forward fills row 5 from 6, 6 from 7 and 7 from 5; backward fills 6 from 5, 7
// from 6 and 5 from 7. Rows that stay are left out.
std::vector<RowMove> MovesOf(const RowOrderChange& change, Direction direction) {
    std::vector<RowMove> moves;
    for (std::size_t i = 0; i < change.from.size(); ++i) {
        if (change.from[i] == i) {
            continue;
        }
        const int to = change.firstRow + static_cast<int>(i);
        const int from = change.firstRow + static_cast<int>(change.from[i]);
        moves.push_back(direction == Direction::Forward ? RowMove{to, from} : RowMove{from, to});
    }
    return moves;
}

void ApplyChange(StringGrid& grid, const TableChange& change, Direction direction,
                 Progress* progress) {
    const bool forward = direction == Direction::Forward;
    if (const auto* order = std::get_if<RowOrderChange>(&change.what)) {
        if (progress != nullptr) {
            progress->SetDone(0);
            progress->SetTotal(kPlanSteps + kMoveSteps);
        }
        const std::vector<RowMove> moves = MovesOf(*order, direction);
        if (progress != nullptr) {
            progress->SetDone(kPlanSteps);
        }
        // Checked before the rows move, so a mismatch throws with the grid unchanged.
        if (order->colEnd != grid.ColCount()) {
            throw std::logic_error("Столбцы не те, что при сортировке");
        }
        grid.PermuteRowsInView(moves);
    }
    StringGrid::UpdateBatch batch(grid);
    if (const auto* cells = std::get_if<CellsChange>(&change.what)) {
        // The opposite texts go along as the way back if the user cancels. WriteCells then throws
        // before the counts and the current cell below are set.
        WriteCells(grid, forward ? cells->after : cells->before,
                   forward ? cells->before : cells->after, progress);
        grid.SetColCount(forward ? cells->colsAfter : cells->colsBefore);
        grid.SetRowCount(forward ? cells->rowsAfter : cells->rowsBefore);
    } else if (const auto* lines = std::get_if<LinesChange>(&change.what)) {
        ApplyLines(grid, *lines, forward, progress);
    } else if (const auto* edit = std::get_if<CellEditChange>(&change.what)) {
        grid.SetCell(edit->col, edit->row, forward ? edit->after : edit->before);
    } else if (const auto* counts = std::get_if<CountChange>(&change.what)) {
        // An added column must exist while its title is written. Going from 3 to 4 columns with
        // titleCol 3, forward grows first and then writes; backward writes first and then shrinks.
        if (forward) {
            grid.SetColCount(counts->colsAfter);
            grid.SetRowCount(counts->rowsAfter);
        }
        if (counts->wroteTitle) {
            grid.SetCell(counts->titleCol, 0, forward ? counts->titleAfter : counts->titleBefore);
        }
        if (!forward) {
            grid.SetColCount(counts->colsBefore);
            grid.SetRowCount(counts->rowsBefore);
        }
    }
    // Set last, once the table has the size for which this position was recorded.
    if (forward) {
        grid.SetCurrentCell(change.colAfter, change.rowAfter);
    } else {
        grid.SetCurrentCell(change.colBefore, change.rowBefore);
    }
    if (progress != nullptr) {
        progress->SetDone(progress->Total());
    }
}

bool MovesRows(const TableChange& change) {
    return std::holds_alternative<RowOrderChange>(change.what);
}

ChangeWork LongWorkOf(const TableChange& change) {
    if (std::holds_alternative<RowOrderChange>(change.what)) {
        return ChangeWork::RowOrder;
    }
    if (std::holds_alternative<CellsChange>(change.what)) {
        return ChangeWork::Cells;
    }
    if (const auto* lines = std::get_if<LinesChange>(&change.what)) {
        return lines->Rows() ? ChangeWork::Rows : ChangeWork::Columns;
    }
    return ChangeWork::None;
}

// Counts capacity, not length, because the allocated memory is what the budget limits. Short
// strings held inside the object are counted by their capacity too, so the sum can run slightly
// high.
std::size_t CellTextsBytes(const std::vector<CellText>& cells) {
    std::size_t bytes = cells.capacity() * sizeof(CellText);
    for (const CellText& cell : cells) {
        bytes += cell.text.capacity();
    }
    return bytes;
}

std::size_t ChangeBytes(const TableChange& change) {
    std::size_t bytes = sizeof(TableChange);
    if (const auto* edit = std::get_if<CellEditChange>(&change.what)) {
        bytes += edit->before.capacity() + edit->after.capacity();
    } else if (const auto* counts = std::get_if<CountChange>(&change.what)) {
        bytes += counts->titleBefore.capacity() + counts->titleAfter.capacity();
    } else if (const auto* order = std::get_if<RowOrderChange>(&change.what)) {
        bytes += order->from.capacity() * sizeof(std::uint32_t);
    } else if (const auto* cells = std::get_if<CellsChange>(&change.what)) {
        bytes += CellTextsBytes(cells->before) + CellTextsBytes(cells->after);
    } else if (const auto* lines = std::get_if<LinesChange>(&change.what)) {
        bytes += taken_cells::HeapBytes(lines->taken);
    }
    return bytes;
}

// With entries 4, 5 and 6 and two done, the place is 5; with none done it is base_, the state
// before the oldest entry kept.
TableHistory::Position TableHistory::Where() const {
    return done_ == 0 ? base_ : entries_[done_ - 1].id;
}

void TableHistory::Record(TableChange change, const ViewRecord& view) {
    // A new change ends the redo branch. If change 2 was undone, the next gets id 3, so a baseline
    // saved at 2 cannot match a different table.
    while (entries_.size() > done_) {
        bytes_ -= entries_.back().bytes;
        entries_.pop_back();
    }
    Entry entry;
    entry.id = next_++;
    entry.bytes = ChangeBytes(change);
    entry.change = std::move(change);
    entry.view = view;
    bytes_ += entry.bytes;
    entries_.push_back(std::move(entry));
    done_ = entries_.size();
    // The newest entry stays even when it alone exceeds kMaxBytes. All entries are done at this
    // point, so DropOldest can lower done_ safely.
    while (entries_.size() > kMaxChanges || (bytes_ > kMaxBytes && entries_.size() > 1)) {
        DropOldest();
    }
}

void TableHistory::DropOldest() {
    // Undoing everything left now ends in the state just after the dropped change, so that
    // change's id becomes the base.
    base_ = entries_.front().id;
    bytes_ -= entries_.front().bytes;
    entries_.pop_front();
    done_ -= 1;
}

void TableHistory::Clear() {
    entries_.clear();
    done_ = 0;
    bytes_ = 0;
    // A fresh id makes the place differ from every earlier one, so a baseline taken before the
    // clearing no longer matches.
    base_ = next_++;
}

// The pointer refers into the list, so it must not be used after Record or Clear, which can remove
// the entry.
const TableHistory::Entry* TableHistory::NextUndo() const {
    return done_ == 0 ? nullptr : &entries_[done_ - 1];
}

const TableHistory::Entry* TableHistory::NextRedo() const {
    return done_ == entries_.size() ? nullptr : &entries_[done_];
}

void TableHistory::StepBack() {
    if (done_ > 0) {
        done_ -= 1;
    }
}

void TableHistory::StepForward() {
    if (done_ < entries_.size()) {
        done_ += 1;
    }
}

}  // namespace tablitsa
