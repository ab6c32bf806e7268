#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/RecoveryJournal.h"
#include "document/TableCommands.h"
#include "document/TableHistory.h"
#include "document/TableJournal.h"
#include "fileio/FileIdentity.h"
#include "table/format/LoadFinding.h"
#include "table/format/TableFormat.h"
#include "table/store/CellStore.h"

namespace tablitsa {

class Progress;
class StringGrid;

// A block command was refused because the text it would write into
// Cells[col, row] (the first such cell in reading order) would overflow its
// row; nothing changed.
class CellsDoNotFit : public CellStore::RowTooLong {
public:
    CellsDoNotFit(int col, int row) : col_(col), row_(row) {}
    int Col() const { return col_; }
    int Row() const { return row_; }

private:
    int col_;
    int row_;
};

// What the window does besides the table, told by the document.
class DocumentView {
public:
    virtual ~DocumentView() = default;
    // A change was made (a command, a journal's record replayed): the view
    // sizes itself for it as the command does, and tells what it did.
    virtual ViewRecord ChangeMade(const TableChange& change) = 0;
    // A change was taken back (Backward) or done again: the view puts back
    // what `record` says it did then.
    virtual void ChangeStepped(const TableChange& change, Direction direction,
                               const ViewRecord& record) = 0;
    // The journal cannot be written, for the first time for this cause.
    virtual void JournalTroubled(const JournalTrouble& trouble) = 0;
    // The change about to be made touches `rows` rows and its undo would not
    // fit the history's budget (TableHistory::kMaxBytes): whether to make it
    // anyway, with the history forgotten. Asked before anything changes.
    virtual bool ConfirmWithoutUndo(std::int64_t rows) {
        static_cast<void>(rows);
        return true;
    }
};

// Runs work that can grow long with the table (a sort, rows put back in
// order, the whole table written to the journal, a block of cells written,
// rows or columns inserted or taken out) and returns once it has ended;
// throws what the work threw. The window runs it off its thread with a
// progress window; by default it runs here and now. Work of the cancellable
// kinds (Cells, Rows, Columns) checks its Progress and throws WorkCancelled
// when the user cancels; the document then leaves the table as it was.
class WorkRunner {
public:
    enum class Kind { RowOrder, WholeTable, Cells, Rows, Columns };
    virtual ~WorkRunner() = default;
    virtual void Run(Kind kind, const std::function<void(Progress&)>& work) = 0;
};

// The open table: the grid's store, the changes undo and redo walk, the
// recovery journal and the baseline that tells unsaved changes. Every change
// of the table goes through Apply, Undo, Redo or Typed; each is made to the
// store, recorded in the history and written to the journal as its effect,
// in that one place.
//
// Invariants:
// 1. The history's place is the table's state: the same place, the same
//    cells and counts.
// 2. While the journal records, replaying it onto a load of its base gives
//    the table as it stands (cells and counts), up to the records not yet
//    flushed.
// 3. HasUnsavedChanges is false exactly at the baseline's place, with no
//    edit pending and nothing changed outside the history.
class TableDocument {
public:
    using Place = std::uint64_t;

    // The document of `table`, whose journals go into `journalFolder` (empty:
    // none kept). `table` must outlive it.
    TableDocument(StringGrid& table, std::string journalFolder);
    TableDocument(const TableDocument&) = delete;
    TableDocument& operator=(const TableDocument&) = delete;

    StringGrid& Table() { return table_; }
    const StringGrid& Table() const { return table_; }
    void SetView(DocumentView* view) { view_ = view; }
    void SetRunner(WorkRunner* runner) { runner_ = runner; }

    // Makes the command's change, as one change that Undo takes back. Gives
    // whether the table changed: false for a command that changes nothing or
    // that its bounds refuse (TableCommands.h), and when the view declines a
    // change that cannot be undone (DocumentView::ConfirmWithoutUndo); one it
    // accepts is made with the history forgotten. Throws, changing nothing,
    // what the store throws (CellStore::RowTooLong, CellsDoNotFit,
    // std::out_of_range), and WorkCancelled when long work was cancelled.
    bool Apply(const TableCommand& command);
    // Undo and Redo; each gives false when there is nothing to take back or
    // to do again.
    bool Undo();
    bool Redo();
    // The cell editor wrote into Cells[col, row] as the user typed and has
    // closed: records the edit from `before` to the cell's text now.
    void Typed(int col, int row, std::string before);
    // Applies the journal's steps in order, as the commands do (a version 1
    // journal's undo and redo through the history). `progress`, when given,
    // counts the steps. Gives how many were applied.
    std::size_t Replay(const JournalReader& reader, Progress* progress = nullptr);

    // The grid's table came from the file at `path`, which had identity
    // `identity` (taken before it was read) and text `text`: it is the grid's
    // file from now on, the history starts afresh, the table as it stands is
    // the baseline, and the journal begins again from it.
    void Loaded(const std::string& path, const FileIdentity& identity,
                const TableTextOptions& text);
    // The table as it stands was written to the file at `path` (the grid's
    // own or another), which now has identity `written`: it is the new
    // baseline. The grid's file stays; when `path` is it (by name, or by the
    // identity it now has), its identity becomes `written` and the journal
    // begins again from it. Tells whether the file written was the grid's.
    bool Written(const std::string& path, const FileIdentity& written);
    // The table's cells were recoded into `text`'s encoding and written to
    // `path`, now of identity `written`: the changes made so far were made to
    // bytes of the other encoding, so the history starts afresh and the
    // journal begins from that file.
    void Recoded(const TableTextOptions& text, const std::string& path,
                 const FileIdentity& written);
    // Whether the cell being edited differs from its text before the edit.
    void SetEditPending(bool pending) { editPending_ = pending; }
    // Something Save would write has changed outside the history: the table
    // differs from the baseline until the next load or write.
    void EditedOutsideHistory() { untracked_ = true; }
    // The journal begins again from `base` (the start-up grid, no file).
    void RestartJournal(const JournalBase& base) { journal_.Restart(base); }
    // Removes the journal, as at the window's close.
    void StopJournal() { journal_.Stop(); }

    // The file the grid's table was last loaded from; none for the start-up
    // grid, which came from no file.
    const std::optional<std::string>& File() const { return file_; }
    bool IsFile(const std::string& path) const { return file_ && *file_ == path; }
    bool HasUnsavedChanges() const {
        return untracked_ || editPending_ || history_.Where() != baseline_;
    }
    // How Save writes the table's text: as its file was found (Windows-1251
    // for the start-up grid).
    const TableTextOptions& Text() const { return text_; }
    const TableHistory& History() const { return history_; }
    Place Where() const { return history_.Where(); }
    RecoveryJournal& Journal() { return journal_; }
    // The most bytes a change's undo may keep before the view is asked
    // (TableHistory::kMaxBytes); tests make it small.
    void SetUndoBudget(std::size_t bytes) { undoBudget_ = bytes; }

    // Whether another program has replaced or rewritten the grid's file since
    // it was last loaded or written here. A file that is gone has not: writing
    // it anew overwrites nothing. False without a file. Throws SystemError
    // naming the file when it cannot be looked at.
    bool FileChangedElsewhere() const;

    // What the last load found that the table will not keep, told again at
    // the first save over the grid's file; a load starts with none, and a
    // write of the grid's file ends it.
    void SetLoadFinding(LoadFinding finding) { finding_ = std::move(finding); }
    // The finding to repeat before writing the file at `path`: null unless it
    // names the grid's file (by name, or as the same file) and one is pending.
    const LoadFinding* FindingBefore(const std::string& path) const;

private:
    // The change `command` makes to the table as it stands, made; nothing
    // when it changes nothing.
    std::optional<TableChange> Make(const TableCommand& command);
    // Puts a made change into the history and the journal.
    void Record(TableChange change);
    void Step(Direction direction);
    void Journal(const TableChange& change, Direction direction);
    void TellTrouble();
    // The title `command` gives a column added at the end, `pending` columns
    // after the table's last; nothing for any other command.
    std::optional<std::string> AddedTitle(const TableCommand& command, std::size_t pending) const;
    // Adds one column per title, each a change of its own, writing the title
    // row once.
    void AddColumns(std::vector<std::string>& titles);
    // Makes the table the snapshot's, with no history.
    void ReplaceTable(const TableSnapshot& snapshot);
    void RunLong(WorkRunner::Kind kind, const std::function<void(Progress&)>& work);
    // The block, row and column commands' changes, made; nothing when the
    // command changes nothing, is refused or is declined.
    std::optional<TableChange> MakeCells(const SetCells& command, TableChange change);
    std::optional<TableChange> MakeLines(const TableCommand& command, TableChange change);
    // Whether a change whose undo keeps `bytes` over `rows` rows may be made:
    // asks the view when it would not fit the budget, and then marks the
    // change as one made without undo.
    bool MayMake(std::size_t bytes, std::int64_t rows);

    StringGrid& table_;
    DocumentView* view_ = nullptr;
    WorkRunner* runner_ = nullptr;
    TableHistory history_;
    RecoveryJournal journal_;
    std::optional<std::string> file_;
    FileIdentity identity_;
    TableTextOptions text_;
    Place baseline_ = 0;
    bool editPending_ = false;
    bool untracked_ = false;
    LoadFinding finding_;
    std::size_t undoBudget_ = TableHistory::kMaxBytes;
    // The change being made will not be kept for undo.
    bool withoutUndo_ = false;
    // A journal is being replayed: its changes were agreed to once already.
    bool replaying_ = false;
};

}  // namespace tablitsa
