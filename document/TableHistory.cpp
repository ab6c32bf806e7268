#include "TableHistory.h"

#include <algorithm>
#include <stdexcept>

#include "Progress.h"
#include "StringGrid.h"

namespace tablitsa {

namespace {

// The steps a row order change shows on a progress bar: the writes worked
// out, then the rows moved, which takes most of the time.
constexpr std::uint64_t kPlanSteps = 1;
constexpr std::uint64_t kMoveSteps = 4;

}  // namespace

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
        if (m.from < change.firstRow ||
            static_cast<std::size_t>(m.from - change.firstRow) >= span) {
            throw std::invalid_argument("Строки перестановки не те, что записаны");
        }
        change.from[static_cast<std::size_t>(m.to - change.firstRow)] =
            static_cast<std::uint32_t>(m.from - change.firstRow);
    }
    return change;
}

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
        if (order->colEnd != grid.ColCount()) {
            throw std::logic_error("Столбцы не те, что при сортировке");
        }
        grid.PermuteRowsInView(moves);
    }
    StringGrid::UpdateBatch batch(grid);
    if (const auto* edit = std::get_if<CellEditChange>(&change.what)) {
        grid.SetCell(edit->col, edit->row, forward ? edit->after : edit->before);
    } else if (const auto* counts = std::get_if<CountChange>(&change.what)) {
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

std::size_t ChangeBytes(const TableChange& change) {
    std::size_t bytes = sizeof(TableChange);
    if (const auto* edit = std::get_if<CellEditChange>(&change.what)) {
        bytes += edit->before.capacity() + edit->after.capacity();
    } else if (const auto* counts = std::get_if<CountChange>(&change.what)) {
        bytes += counts->titleBefore.capacity() + counts->titleAfter.capacity();
    } else if (const auto* order = std::get_if<RowOrderChange>(&change.what)) {
        bytes += order->from.capacity() * sizeof(std::uint32_t);
    }
    return bytes;
}

TableHistory::Position TableHistory::Where() const {
    return done_ == 0 ? base_ : entries_[done_ - 1].id;
}

void TableHistory::Record(TableChange change, const ViewRecord& view) {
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
    while (entries_.size() > kMaxChanges || (bytes_ > kMaxBytes && entries_.size() > 1)) {
        DropOldest();
    }
}

void TableHistory::DropOldest() {
    base_ = entries_.front().id;
    bytes_ -= entries_.front().bytes;
    entries_.pop_front();
    done_ -= 1;
}

void TableHistory::Clear() {
    entries_.clear();
    done_ = 0;
    bytes_ = 0;
    base_ = next_++;
}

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
