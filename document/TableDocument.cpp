#include "document/TableDocument.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "fileio/SystemError.h"
#include "table/store/Progress.h"
#include "table/store/RowSort.h"
#include "table/store/StringGrid.h"
#include "table/store/TakenCells.h"

namespace tablitsa {

namespace {

// Runs work here and now, for a document that no window shows.
class InlineRunner : public WorkRunner {
public:
    void Run(Kind, const std::function<void(Progress&)>& work) override {
        Progress progress;
        work(progress);
    }
};

WorkRunner::Kind KindOf(ChangeWork work) {
    switch (work) {
        case ChangeWork::Cells:
            return WorkRunner::Kind::Cells;
        case ChangeWork::Rows:
            return WorkRunner::Kind::Rows;
        case ChangeWork::Columns:
            return WorkRunner::Kind::Columns;
        default:
            return WorkRunner::Kind::RowOrder;
    }
}

// What an entry of taken cells costs beyond its cells: its row and length.
constexpr std::size_t kTakenEntryBytes = 10;
// Rows of a block command planned between two looks at the cancel.
constexpr std::size_t kPlanRowsPerCheck = 1024;

bool InReadingOrder(const CellText* a, const CellText* b) {
    return a->row != b->row ? a->row < b->row : a->col < b->col;
}

}  // namespace

TableDocument::TableDocument(StringGrid& table, std::string journalFolder)
    : table_(table), journal_(std::move(journalFolder)) {}

void TableDocument::RunLong(WorkRunner::Kind kind, const std::function<void(Progress&)>& work) {
    if (runner_ != nullptr) {
        runner_->Run(kind, work);
    } else {
        InlineRunner().Run(kind, work);
    }
}

std::optional<TableChange> TableDocument::Make(const TableCommand& command) {
    TableChange change;
    change.colBefore = change.colAfter = table_.Col();
    change.rowBefore = change.rowAfter = table_.Row();
    const int cols = table_.ColCount();
    const int rows = table_.RowCount();
    if (const auto* set = std::get_if<SetCells>(&command)) {
        return MakeCells(*set, std::move(change));
    }
    if (std::holds_alternative<InsertRows>(command) ||
        std::holds_alternative<DeleteRows>(command) ||
        std::holds_alternative<InsertColumns>(command) ||
        std::holds_alternative<DeleteColumns>(command)) {
        return MakeLines(command, std::move(change));
    }
    if (const auto* edit = std::get_if<EditCell>(&command)) {
        std::string before(table_.Cell(edit->col, edit->row));
        if (before == edit->text) {
            return std::nullopt;
        }
        change.what = CellEditChange{edit->col, edit->row, std::move(before), edit->text};
    } else if (std::holds_alternative<AddRow>(command)) {
        change.what = CountChange{cols, rows, cols, rows + 1, false, 0, {}, {}};
    } else if (const auto* add = std::get_if<AddColumn>(&command)) {
        // An empty name goes in as one space, which a save writes as an
        // empty name.
        std::string title = add->name.empty() ? std::string(" ") : add->name;
        change.what = CountChange{cols,
                                  rows,
                                  cols + 1,
                                  rows,
                                  true,
                                  cols,
                                  std::string(table_.Cell(cols, 0)),
                                  std::move(title)};
    } else if (const auto* shape = std::get_if<SetShape>(&command)) {
        CountChange counts{cols, rows, shape->cols, shape->rows, false, 0, {}, {}};
        if (shape->titleCol) {
            counts.wroteTitle = true;
            counts.titleCol = *shape->titleCol;
            counts.titleBefore = std::string(table_.Cell(*shape->titleCol, 0));
            counts.titleAfter = shape->title;
        }
        if (counts.colsBefore == counts.colsAfter && counts.rowsBefore == counts.rowsAfter &&
            (!counts.wroteTitle || counts.titleBefore == counts.titleAfter)) {
            return std::nullopt;
        }
        change.what = std::move(counts);
    } else if (const auto* sort = std::get_if<SortRows>(&command)) {
        std::vector<RowMove> written;
        bool moved = false;
        RunLong(WorkRunner::Kind::RowOrder, [&](Progress& progress) {
            moved = SortRowsByColumn(table_, sort->col, progress, written);
        });
        if (!moved) {
            return std::nullopt;
        }
        RowOrderChange order = RowOrderOf(written, cols);
        order.sortCol = sort->col;
        change.what = std::move(order);
        change.colAfter = table_.Col();
        change.rowAfter = table_.Row();
        return change;  // made already
    } else {
        change.what = std::get<ReorderRows>(command).order;
    }
    if (const auto* counts = std::get_if<CountChange>(&change.what);
        counts != nullptr && counts->wroteTitle &&
        !table_.CellFits(counts->titleCol, 0, counts->titleAfter.size())) {
        throw CellStore::RowTooLong();
    }
    if (MovesRows(change)) {
        RunLong(WorkRunner::Kind::RowOrder, [&](Progress& progress) {
            ApplyChange(table_, change, Direction::Forward, &progress);
        });
    } else {
        ApplyChange(table_, change, Direction::Forward);
    }
    change.colAfter = table_.Col();
    change.rowAfter = table_.Row();
    return change;
}

bool TableDocument::MayMake(std::size_t bytes, std::int64_t rows) {
    if (bytes <= undoBudget_) {
        return true;
    }
    if (!replaying_ && view_ != nullptr && !view_->ConfirmWithoutUndo(rows)) {
        return false;
    }
    withoutUndo_ = true;
    return true;
}

std::optional<TableChange> TableDocument::MakeCells(const SetCells& command, TableChange change) {
    const int cols = table_.ColCount();
    const int rows = table_.RowCount();
    for (const CellText& cell : command.cells) {
        if (cell.col < 0 || cell.row < 0) {
            throw std::out_of_range("Ячейка вне таблицы");
        }
    }
    CellsChange cells;
    cells.colsBefore = cols;
    cells.rowsBefore = rows;
    cells.colsAfter = command.exactCounts ? command.cols : std::max(cols, command.cols);
    cells.rowsAfter = command.exactCounts ? command.rows : std::max(rows, command.rows);
    // Columns added get an empty name, as Add column writes it.
    std::vector<CellText> names;
    for (int c = cols; !command.exactCounts && c < cells.colsAfter; ++c) {
        names.push_back(CellText{c, 0, " "});
    }
    // Every write in reading order; of two writes to one cell the later wins.
    std::vector<const CellText*> writes;
    writes.reserve(names.size() + command.cells.size());
    for (const CellText& cell : names) {
        writes.push_back(&cell);
    }
    for (const CellText& cell : command.cells) {
        writes.push_back(&cell);
    }
    if (!std::is_sorted(writes.begin(), writes.end(), InReadingOrder)) {
        std::stable_sort(writes.begin(), writes.end(), InReadingOrder);
    }
    std::int64_t touched = 0;
    RunLong(WorkRunner::Kind::Cells, [&](Progress& progress) {
        progress.SetDone(0);
        progress.SetTotal(writes.size());
        std::vector<std::string_view> row;
        std::size_t rowsSeen = 0;
        for (std::size_t begin = 0; begin < writes.size();) {
            const int r = writes[begin]->row;
            std::size_t end = begin + 1;
            while (end < writes.size() && writes[end]->row == r) {
                ++end;
            }
            if (++rowsSeen % kPlanRowsPerCheck == 0) {
                progress.SetDone(begin);
                progress.ThrowIfCancelled();
            }
            row.assign(static_cast<std::size_t>(writes[end - 1]->col) + 1, {});
            table_.ReadRow(r, row);
            const std::size_t changedBefore = cells.after.size();
            for (std::size_t k = begin; k < end; ++k) {
                const CellText& write = *writes[k];
                const bool last = k + 1 == end || writes[k + 1]->col != write.col;
                auto& now = row[static_cast<std::size_t>(write.col)];
                if (!last || now == write.text) {
                    continue;
                }
                cells.before.push_back(CellText{write.col, r, std::string(now)});
                cells.after.push_back(write);
            }
            if (cells.after.size() != changedBefore) {
                ++touched;
                for (std::size_t k = changedBefore; k < cells.after.size(); ++k) {
                    row[static_cast<std::size_t>(cells.after[k].col)] = cells.after[k].text;
                }
                if (!table_.RowCellsFit(r, row)) {
                    // Name the first cell whose text makes the row too long.
                    table_.ReadRow(r, row);
                    int col = cells.after.back().col;
                    for (std::size_t k = changedBefore; k < cells.after.size(); ++k) {
                        row[static_cast<std::size_t>(cells.after[k].col)] = cells.after[k].text;
                        if (!table_.RowCellsFit(r, row)) {
                            col = cells.after[k].col;
                            break;
                        }
                    }
                    throw CellsDoNotFit(col, r);
                }
            }
            begin = end;
        }
    });
    if (cells.after.empty() && cells.colsAfter == cols && cells.rowsAfter == rows) {
        return std::nullopt;
    }
    const std::size_t bytes =
        sizeof(TableChange) + CellTextsBytes(cells.before) + CellTextsBytes(cells.after);
    if (!MayMake(bytes, touched)) {
        return std::nullopt;
    }
    change.what = std::move(cells);
    RunLong(WorkRunner::Kind::Cells, [&](Progress& progress) {
        ApplyChange(table_, change, Direction::Forward, &progress);
    });
    change.colAfter = table_.Col();
    change.rowAfter = table_.Row();
    return change;
}

std::optional<TableChange> TableDocument::MakeLines(const TableCommand& command,
                                                    TableChange change) {
    constexpr std::int64_t kLast = std::numeric_limits<int>::max();
    const int cols = table_.ColCount();
    const int rows = table_.RowCount();
    LinesChange lines;
    lines.colsBefore = lines.colsAfter = cols;
    lines.rowsBefore = lines.rowsAfter = rows;
    // The current cell stays on its row and column when they stay, and on
    // the first one after a deleted range when they go.
    const auto stay = [](int at, int first, int count, int end) {
        return at >= first + count ? at - count : at >= first ? std::min(first, end - 1) : at;
    };
    if (const auto* insert = std::get_if<InsertRows>(&command)) {
        if (insert->count < 1 || insert->row < 1 || insert->row > rows ||
            rows + std::int64_t{insert->count} > kLast) {
            return std::nullopt;
        }
        lines = LinesChange{
            LinesChange::Kind::InsertRows, insert->row,  insert->count, cols, rows, cols,
            rows + insert->count,          insert->cells};
    } else if (const auto* erase = std::get_if<DeleteRows>(&command)) {
        if (erase->count < 1 || erase->row < 1 || erase->row + std::int64_t{erase->count} > rows ||
            rows - erase->count < 2) {
            return std::nullopt;
        }
        lines =
            LinesChange{LinesChange::Kind::DeleteRows, erase->row, erase->count, cols, rows, cols,
                        rows - erase->count,           {}};
        change.rowAfter = stay(table_.Row(), erase->row, erase->count, lines.rowsAfter);
        const std::size_t bytes = sizeof(TableChange) + table_.RowsBytes(erase->row, erase->count) +
                                  kTakenEntryBytes * static_cast<std::size_t>(erase->count);
        if (!MayMake(bytes, erase->count)) {
            return std::nullopt;
        }
    } else if (const auto* insert = std::get_if<InsertColumns>(&command)) {
        if (insert->count < 1 || insert->col < 0 || insert->col > cols ||
            cols + std::int64_t{insert->count} > kLast) {
            return std::nullopt;
        }
        lines = LinesChange{LinesChange::Kind::InsertColumns,
                            insert->col,
                            insert->count,
                            cols,
                            rows,
                            cols + insert->count,
                            rows,
                            insert->cells};
        if (lines.taken.empty()) {
            // Empty names, as Add column writes them.
            const std::vector<std::string_view> names(static_cast<std::size_t>(insert->count), " ");
            taken_cells::AppendRow(lines.taken, 0, names);
        }
    } else {
        const auto& erase = std::get<DeleteColumns>(command);
        if (erase.count < 1 || erase.col < 0 || erase.col + std::int64_t{erase.count} > cols ||
            cols - erase.count < 1) {
            return std::nullopt;
        }
        lines = LinesChange{LinesChange::Kind::DeleteColumns,
                            erase.col,
                            erase.count,
                            cols,
                            rows,
                            cols - erase.count,
                            rows,
                            {}};
        change.colAfter = stay(table_.Col(), erase.col, erase.count, lines.colsAfter);
        // What the whole store holds bounds what the columns give; only a
        // store past the budget is read for the exact figure.
        std::size_t bytes = sizeof(TableChange) + table_.HeapBytes() +
                            kTakenEntryBytes * static_cast<std::size_t>(table_.StoredRowEnd());
        if (bytes > undoBudget_) {
            RunLong(WorkRunner::Kind::Columns, [&](Progress& progress) {
                bytes =
                    sizeof(TableChange) + table_.ColumnsBytes(erase.col, erase.count, &progress);
            });
        }
        if (!MayMake(bytes, rows)) {
            return std::nullopt;
        }
    }
    const bool keep = !withoutUndo_;
    change.what = std::move(lines);
    LinesChange& made = std::get<LinesChange>(change.what);
    RunLong(made.Rows() ? WorkRunner::Kind::Rows : WorkRunner::Kind::Columns,
            [&](Progress& progress) {
                if (made.Inserts()) {
                    ApplyChange(table_, change, Direction::Forward, &progress);
                    return;
                }
                progress.ThrowIfCancelled();
                StringGrid::UpdateBatch batch(table_);
                std::vector<std::string>* taken = keep ? &made.taken : nullptr;
                if (made.Rows()) {
                    table_.DeleteRows(made.first, made.count, taken);
                } else {
                    table_.DeleteColumns(made.first, made.count, taken, &progress);
                }
                table_.SetColCount(made.colsAfter);
                table_.SetRowCount(made.rowsAfter);
                table_.SetCurrentCell(change.colAfter, change.rowAfter);
            });
    change.colAfter = table_.Col();
    change.rowAfter = table_.Row();
    return change;
}

bool TableDocument::Apply(const TableCommand& command) {
    withoutUndo_ = false;
    std::optional<TableChange> change = Make(command);
    if (!change) {
        return false;
    }
    if (std::exchange(withoutUndo_, false)) {
        // Too big to keep for undo: made, told and journaled, then the
        // history goes, and with it the way back to the baseline.
        if (view_ != nullptr) {
            view_->ChangeMade(*change);
        }
        Journal(*change, Direction::Forward);
        history_.Clear();
        return true;
    }
    Record(std::move(*change));
    return true;
}

void TableDocument::Typed(int col, int row, std::string before) {
    editPending_ = false;
    const std::string_view after = table_.Cell(col, row);
    if (after == before) {
        return;
    }
    TableChange change;
    change.what = CellEditChange{col, row, std::move(before), std::string(after)};
    change.colBefore = change.colAfter = col;
    change.rowBefore = change.rowAfter = row;
    Record(std::move(change));
}

void TableDocument::Record(TableChange change) {
    const ViewRecord view = view_ != nullptr ? view_->ChangeMade(change) : ViewRecord{};
    Journal(change, Direction::Forward);
    history_.Record(std::move(change), view);
}

bool TableDocument::Undo() {
    if (history_.NextUndo() == nullptr) {
        return false;
    }
    Step(Direction::Backward);
    return true;
}

bool TableDocument::Redo() {
    if (history_.NextRedo() == nullptr) {
        return false;
    }
    Step(Direction::Forward);
    return true;
}

void TableDocument::Step(Direction direction) {
    const bool back = direction == Direction::Backward;
    const TableHistory::Entry& entry = back ? *history_.NextUndo() : *history_.NextRedo();
    if (const ChangeWork work = LongWorkOf(entry.change); work != ChangeWork::None) {
        RunLong(KindOf(work), [&](Progress& progress) {
            ApplyChange(table_, entry.change, direction, &progress);
        });
    } else {
        ApplyChange(table_, entry.change, direction);
    }
    back ? history_.StepBack() : history_.StepForward();
    if (view_ != nullptr) {
        view_->ChangeStepped(entry.change, direction, entry.view);
    }
    Journal(entry.change, direction);
}

void TableDocument::Journal(const TableChange& change, Direction direction) {
    if (!journal_.Recording()) {
        return;
    }
    if (journal_.NeedsWholeTable()) {
        // The failed journal's changes are not all in the history any more:
        // the new one starts from the table as it stands, this change made.
        std::string whole;
        RunLong(WorkRunner::Kind::WholeTable,
                [&](Progress&) { whole = journal::Snapshot(table_); });
        journal_.Append(whole);
    } else {
        journal_.Append(journal::Effect(change, direction));
    }
    TellTrouble();
}

void TableDocument::TellTrouble() {
    if (std::optional<JournalTrouble> trouble = journal_.TakeTrouble(); trouble && view_) {
        view_->JournalTroubled(*trouble);
    }
}

std::optional<std::string> TableDocument::AddedTitle(const TableCommand& command,
                                                     std::size_t pending) const {
    const long long cols = table_.ColCount() + static_cast<long long>(pending);
    if (const auto* add = std::get_if<AddColumn>(&command)) {
        return add->name.empty() ? std::string(" ") : add->name;
    }
    if (const auto* shape = std::get_if<SetShape>(&command);
        shape != nullptr && shape->cols == cols + 1 && shape->rows == table_.RowCount() &&
        shape->titleCol == cols) {
        return shape->title;
    }
    return std::nullopt;
}

void TableDocument::AddColumns(std::vector<std::string>& titles) {
    const int cols = table_.ColCount();
    const int rows = table_.RowCount();
    const std::size_t count = titles.size();
    // The title row is written once for the whole run: column by column, each
    // write would copy the row again.
    std::vector<std::string_view> views(static_cast<std::size_t>(cols) + count);
    table_.ReadRow(0, views);
    std::vector<std::string> row(views.begin(), views.end());
    std::vector<std::string> before(row.begin() + cols, row.end());
    std::copy(titles.begin(), titles.end(), row.begin() + cols);
    views.assign(row.begin(), row.end());
    try {
        StringGrid::UpdateBatch batch(table_);
        table_.SetRowCells(0, views);
        table_.SetColCount(cols + static_cast<int>(count));
    } catch (const CellStore::RowTooLong&) {
        // Nothing changed: one by one, as far as they fit.
        for (std::string& title : titles) {
            Apply(AddColumn{title == " " ? std::string() : std::move(title)});
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int col = cols + static_cast<int>(i);
        CountChange counts{
            col, rows, col + 1, rows, true, col, std::move(before[i]), std::move(titles[i])};
        Record(
            TableChange{std::move(counts), table_.Col(), table_.Row(), table_.Col(), table_.Row()});
    }
}

std::size_t TableDocument::Replay(const JournalReader& reader, Progress* progress) {
    struct Replaying {
        bool& flag;
        explicit Replaying(bool& f) : flag(f) { flag = true; }
        ~Replaying() { flag = false; }
    } replaying(replaying_);
    const std::size_t total = reader.Changes();
    if (progress != nullptr) {
        progress->SetTotal(total);
        progress->SetDone(0);
    }
    std::size_t done = 0;
    // Columns added one after another, applied together.
    std::vector<std::string> added;
    const auto addPending = [&] {
        if (!added.empty()) {
            AddColumns(added);
            done += added.size();
            added.clear();
            if (progress != nullptr) {
                progress->SetDone(done);
            }
        }
    };
    reader.ForEachStep([&](JournalStep&& step) {
        if (auto* command = std::get_if<TableCommand>(&step)) {
            if (std::optional<std::string> title = AddedTitle(*command, added.size())) {
                added.push_back(std::move(*title));
                return;
            }
        }
        addPending();
        if (auto* command = std::get_if<TableCommand>(&step)) {
            Apply(*command);
        } else if (std::holds_alternative<UndoStep>(step)) {
            Undo();
        } else if (std::holds_alternative<RedoStep>(step)) {
            Redo();
        } else {
            ReplaceTable(std::get<TableSnapshot>(step));
        }
        ++done;
        if (progress != nullptr) {
            progress->SetDone(done);
        }
    });
    addPending();
    return done;
}

void TableDocument::ReplaceTable(const TableSnapshot& snapshot) {
    StringGrid whole;
    FillFromSnapshot(snapshot, whole);
    {
        StringGrid::UpdateBatch batch(table_);
        table_.ClearCells();
        table_.TakeRowsFrom(whole);
        table_.SetColCount(whole.ColCount());
        table_.SetRowCount(whole.RowCount());
    }
    // What the history held was made to another table.
    history_.Clear();
    untracked_ = true;
    journal_.Append(journal::Snapshot(table_));
}

void TableDocument::Loaded(const std::string& path, const FileIdentity& identity,
                           const TableTextOptions& text) {
    file_ = path;
    identity_ = identity;
    text_ = text;
    history_.Clear();
    baseline_ = history_.Where();
    editPending_ = false;
    untracked_ = false;
    finding_ = {};
    journal_.Restart({path, identity});
}

bool TableDocument::Written(const std::string& path, const FileIdentity& written) {
    baseline_ = history_.Where();
    untracked_ = false;
    if (!file_) {
        return false;
    }
    bool sameFile = *file_ == path;
    if (!sameFile) {
        // Another name for the same file (a link, a relative path) counts too.
        try {
            sameFile = IdentityOf(*file_) == written;
        } catch (const SystemError&) {
        }
    }
    if (sameFile) {
        identity_ = written;
        finding_ = {};
        journal_.Restart({*file_, written});
    }
    return sameFile;
}

void TableDocument::Recoded(const TableTextOptions& text, const std::string& path,
                            const FileIdentity& written) {
    text_ = text;
    history_.Clear();
    const bool own = Written(path, written);
    if (!own) {
        // Changes from here on are recorded against the file just written,
        // even when it is not the grid's: a replay cannot recode.
        journal_.Restart({path, written});
    }
}

const LoadFinding* TableDocument::FindingBefore(const std::string& path) const {
    if (!file_ || finding_.Empty()) {
        return nullptr;
    }
    bool sameFile = *file_ == path;
    if (!sameFile) {
        try {
            const std::optional<FileIdentity> target = IdentityOf(path);
            sameFile = target && IdentityOf(*file_) == target;
        } catch (const SystemError&) {
        }
    }
    return sameFile ? &finding_ : nullptr;
}

bool TableDocument::FileChangedElsewhere() const {
    if (!file_) {
        return false;
    }
    const std::optional<FileIdentity> now = IdentityOf(*file_);
    return now && *now != identity_;
}

}  // namespace tablitsa
