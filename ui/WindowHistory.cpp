/*
 * Records changes to the grid's table, along with what they did to the window, and takes them back
 * or does them again on keys pressed in the grid. A change comes from EditCell, from an editor
 * session between EditOpened and EditClosed, or from a Change object that compares the window
 * before and after a command; all three end in Record. Step replays an entry through Apply, then
 * moves the history, the document and the journal along. While the class alters the table itself,
 * changing_ is up, so that ContentChanged does not take this for an outside edit.
 */
#include "WindowHistory.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "GridView.h"
#include "LongWorkCommands.h"
#include "Unit1.h"

namespace tablitsa {

namespace {

// What a change did to the window besides the table: the pixel amounts it
// added to the window's and the grid's outer sizes, and the scroll-room flags
// it cleared.
struct WindowDelta : ChangeExtra {
    // Amounts, not sizes: if a command widened the window from 800 to 860 and the user then
    // dragged it to 900, undo gives 840.
    int formWidth = 0;
    int formHeight = 0;
    int gridWidth = 0;
    int gridHeight = 0;
    bool vertRoomCleared = false;
    bool horzRoomCleared = false;

    std::size_t ByteSize() const override { return sizeof(WindowDelta); }
};

int AddPixels(int size, int amount, Direction direction) {
    // Summed in 64 bits and clamped, since a sum of two ints may not fit an int.
    const long long sum =
        static_cast<long long>(size) + (direction == Direction::Forward ? 1LL : -1LL) * amount;
    return static_cast<int>(std::clamp<long long>(sum, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

int Difference(int after, int before) {
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(after) - before,
                                                  std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

}  // namespace

WindowHistory::WindowHistory(TForm1& form) : form_(form) {
    GridView* grid = form_.StringGrid1;
    grid->installEventFilter(this);
    connect(grid, &GridView::CellEditOpened, this, &WindowHistory::EditOpened);
    connect(grid, &GridView::CellEditClosed, this, &WindowHistory::EditClosed);
    connect(&grid->Model(), &GridModel::ContentChanged, this, &WindowHistory::ContentChanged);
}

bool WindowHistory::eventFilter(QObject* watched, QEvent* event) {
    if (watched != form_.StringGrid1 || event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is dropped so that it cannot spoil the exact comparisons below.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool undo = key->key() == Qt::Key_Z && modifiers == Qt::ControlModifier;
    const bool redo =
        (key->key() == Qt::Key_Y && modifiers == Qt::ControlModifier) ||
        (key->key() == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier));
    if (!undo && !redo) {
        return QObject::eventFilter(watched, event);
    }
    form_.RunWindowCommand([this, undo] { undo ? Undo() : Redo(); });
    return true;
}

void WindowHistory::Undo() {
    Step(Direction::Backward);
}

void WindowHistory::Redo() {
    Step(Direction::Forward);
}

void WindowHistory::Step(Direction direction) {
    // Closed first, so that text still being typed becomes an entry of its own before the next
    // entry is looked up.
    form_.StringGrid1->CloseCellEditor();
    const bool back = direction == Direction::Backward;
    const TableHistory::Entry* entry = back ? changes_.NextUndo() : changes_.NextRedo();
    if (entry == nullptr) {
        return;
    }
    Apply(*entry, direction);
    // Stepped after Apply: if that throws, the history stays where it was. Where() must be read
    // after the step.
    back ? changes_.StepBack() : changes_.StepForward();
    form_.document_.MovedTo(Where());
    // These count the entries the journal can follow each way. Two records give 2 and 0, an undo
    // then 1 and 1, a redo 2 and 0 again.
    std::size_t& known = back ? journalUndos_ : journalRedos_;
    if (known == 0) {
        // A change made before the journal began: a replay could not take
        // it back or do it again, so the journal would restore another table.
        form_.journal_.Stop();
        return;
    }
    --known;
    ++(back ? journalRedos_ : journalUndos_);
    back ? form_.journal_.Undone() : form_.journal_.Redone();
}

void WindowHistory::Clear() {
    // An edit still open is forgotten without an entry.
    edit_.reset();
    changes_.Clear();
    JournalRestarted();
}

// The history's entries stay and can still be undone in the window, but stepping over one of them
// now stops the journal.
void WindowHistory::JournalRestarted() {
    journalUndos_ = 0;
    journalRedos_ = 0;
}

void WindowHistory::EditCell(int col, int row, std::string_view text) {
    StringGrid& table = form_.StringGrid1->Table();
    // Copied before the cell is overwritten, as the entry needs the old text.
    std::string before(table.Cell(col, row));
    if (before == text) {
        return;
    }
    {
        // Unmark lowers the flag even when SetCell throws, and the block ends before Record.
        changing_ = true;
        struct Unmark {
            bool& flag;
            ~Unmark() { flag = false; }
        } unmark{changing_};
        table.SetCell(col, row, text);
    }
    TableChange change;
    change.what = CellEditChange{col, row, std::move(before), std::string(text)};
    change.colBefore = change.colAfter = col;
    change.rowBefore = change.rowAfter = row;
    Record(std::move(change), nullptr);
}

void WindowHistory::Apply(const TableHistory::Entry& entry, Direction direction) {
    GridView& grid = *form_.StringGrid1;
    changing_ = true;
    struct Unmark {
        bool& flag;
        ~Unmark() { flag = false; }
    } unmark{changing_};
    // Moving rows runs as long work; other changes are applied right here.
    if (MovesRows(entry.change)) {
        ApplyChangeInBackground(form_.Work(), grid, entry.change, direction);
    } else {
        ApplyChange(grid.Table(), entry.change, direction);
    }
    // Cell edits are recorded with no extra: the cast then gives null and the window is left
    // alone.
    if (const auto* delta = dynamic_cast<const WindowDelta*>(entry.extra.get())) {
        form_.SetOuterWidth(AddPixels(form_.OuterWidth(), delta->formWidth, direction));
        form_.SetOuterHeight(AddPixels(form_.OuterHeight(), delta->formHeight, direction));
        grid.SetOuterWidth(AddPixels(grid.OuterWidth(), delta->gridWidth, direction));
        grid.SetOuterHeight(AddPixels(grid.OuterHeight(), delta->gridHeight, direction));
        // Undo raises again a flag that the command cleared; redo clears it once more.
        const bool pending = direction == Direction::Backward;
        if (delta->vertRoomCleared) {
            form_.VertScrollRoomPending = pending;
        }
        if (delta->horzRoomCleared) {
            form_.HorzScrollRoomPending = pending;
        }
    }
    // The sort entries stay as they are unless one stands for a column no
    // longer in view (Widen gave the added column one) or its title changed.
    const auto* counts = std::get_if<CountChange>(&entry.change.what);
    const int entries = static_cast<int>(form_.SortItems.size());
    const int cols = grid.Table().ColCount();
    if (counts != nullptr && entries > 0 &&
        (entries > cols || (counts->wroteTitle && counts->titleCol < entries))) {
        // With 5 entries and 4 columns left, 4 are built; with 3 entries and 5 columns, a new
        // title in column 1 rebuilds the same 3.
        form_.BuildSortItems(std::min(entries, cols));
    }
}

void WindowHistory::Record(TableChange change, std::unique_ptr<ChangeExtra> extra) {
    changes_.Record(std::move(change), std::move(extra));
    form_.document_.MovedTo(Where());
    ++journalUndos_;
    // A new change leaves nothing to redo, in the journal too.
    journalRedos_ = 0;
}

void WindowHistory::EditOpened(int col, int row, const QByteArray& before) {
    // An edit whose close was not seen is recorded now, before its place is taken.
    if (edit_) {
        EditClosed();
    }
    edit_ = OpenEdit{col, row, before.toStdString()};
    ContentChanged();
}

void WindowHistory::EditClosed() {
    if (!edit_) {
        return;
    }
    const OpenEdit edit = std::move(*edit_);
    // Emptied before anything else is called, so a second close finds no edit and records nothing.
    edit_.reset();
    form_.document_.SetEditPending(false);
    const std::string_view after = form_.StringGrid1->Table().Cell(edit.col, edit.row);
    // Text typed and then put back leaves no entry.
    if (after == edit.before) {
        return;
    }
    TableChange change;
    change.what = CellEditChange{edit.col, edit.row, edit.before, std::string(after)};
    change.colBefore = change.colAfter = edit.col;
    change.rowBefore = change.rowAfter = edit.row;
    Record(std::move(change), nullptr);
}

void WindowHistory::ContentChanged() {
    if (changing_) {
        return;
    }
    GridView& grid = *form_.StringGrid1;
    // If the text changes before EditOpened has run, edit_ is empty and the edit counts as
    // pending; EditOpened calls here again to settle it.
    if (grid.OpenCellEditor() != nullptr) {
        // Typing: a change once the editor closes with another text.
        form_.document_.SetEditPending(!edit_ ||
                                       grid.Table().Cell(edit_->col, edit_->row) != edit_->before);
        return;
    }
    form_.document_.EditedOutsideHistory();
}

// Change

WindowHistory::Change::Change(WindowHistory& history, Kind kind)
    : history_(history), kind_(kind), before_(Capture()) {
    if (kind_ == Kind::AddColumn) {
        // With 3 columns this is column 3, one past the last: the title cell the added column will
        // take. It must be read before the command writes it.
        titleBefore_ = history_.form_.StringGrid1->Table().Cell(before_.cols, 0);
    }
    history_.changing_ = true;
}

// Records the change if Done was not called, also when the command leaves by an exception. An
// exception must not escape from here, as that would end the program.
WindowHistory::Change::~Change() {
    try {
        Done();
    } catch (...) {
        // Not recorded: the change stays, and so does whatever it changed.
    }
    history_.changing_ = false;
}

WindowHistory::Change::WindowState WindowHistory::Change::Capture() const {
    const TForm1& form = history_.form_;
    const GridView& grid = *form.StringGrid1;
    const StringGrid& table = grid.Table();
    // Filled by position, so the order must match WindowState's fields.
    return {form.OuterWidth(),  form.OuterHeight(),         grid.OuterWidth(),
            grid.OuterHeight(), form.VertScrollRoomPending, form.HorzScrollRoomPending,
            table.ColCount(),   table.RowCount(),           table.Col(),
            table.Row()};
}

// A sort must call this before Done, or it is not recorded.
void WindowHistory::Change::RowsMoved(std::span<const RowMove> written) {
    order_ = RowOrderOf(written, history_.form_.StringGrid1->Table().ColCount());
}

void WindowHistory::Change::Done() {
    if (done_) {
        return;
    }
    // Set before the work, so that the destructor does not try again after a throw.
    done_ = true;
    history_.changing_ = false;
    const WindowState after = Capture();
    const StringGrid& table = history_.form_.StringGrid1->Table();
    TableChange change;
    change.colBefore = before_.col;
    change.rowBefore = before_.row;
    change.colAfter = after.col;
    change.rowAfter = after.row;
    if (kind_ == Kind::Sort) {
        // No row moved, so there is nothing to undo.
        if (!order_ || order_->from.empty()) {
            return;
        }
        change.what = std::move(*order_);
    } else {
        CountChange counts{before_.cols, before_.rows, after.cols, after.rows, false, 0, {}, {}};
        // Going from 3 columns to 4 stores titleCol 3, with that cell's text before and after.
        if (kind_ == Kind::AddColumn && after.cols > before_.cols) {
            counts.wroteTitle = true;
            counts.titleCol = before_.cols;
            counts.titleBefore = std::move(titleBefore_);
            counts.titleAfter = std::string(table.Cell(before_.cols, 0));
        }
        // A command that changed no count and wrote no title leaves no entry, even if a size
        // differs.
        if (counts.colsBefore == counts.colsAfter && counts.rowsBefore == counts.rowsAfter &&
            !counts.wroteTitle) {
            return;
        }
        change.what = std::move(counts);
    }
    auto delta = std::make_unique<WindowDelta>();
    delta->formWidth = Difference(after.formWidth, before_.formWidth);
    delta->formHeight = Difference(after.formHeight, before_.formHeight);
    delta->gridWidth = Difference(after.gridWidth, before_.gridWidth);
    delta->gridHeight = Difference(after.gridHeight, before_.gridHeight);
    // Noted when the flag was up before and is down now; a flag that went up is not recorded.
    delta->vertRoomCleared = before_.vertPending && !after.vertPending;
    delta->horzRoomCleared = before_.horzPending && !after.horzPending;
    history_.Record(std::move(change), std::move(delta));
}

}  // namespace tablitsa
