#include "ui/window/WindowChanges.h"

#include <QKeyEvent>
#include <QScopeGuard>

#include <algorithm>
#include <utility>

#include "fileio/SystemError.h"
#include "table/store/Progress.h"
#include "ui/base/Pixels.h"
#include "ui/base/SystemErrorText.h"
#include "ui/dialogs/QuestionBox.h"
#include "ui/dialogs/RecoveryQuestions.h"
#include "ui/grid/GridView.h"
#include "ui/window/WindowFrame.h"
#include "ui/work/LongWork.h"

namespace tablitsa {

namespace {

// An added row grows the grid, and the window while it grows with the table.
constexpr int kAddedRowHeight = 25;
// An added column widens the window and the grid by its width and a grid line.
constexpr int kGridLineWidth = 1;
// The room made once for the grid's vertical scroll bar: the window and the
// grid widen.
constexpr int kVertScrollFormWidth = 13;
constexpr int kVertScrollGridWidth = 20;
// The room made once for the grid's horizontal scroll bar: the grid and the
// window grow taller.
constexpr int kHorzScrollGridHeight = 20;
constexpr int kHorzScrollFormHeight = 15;

int AddPixels(int size, int amount, Direction direction) {
    return Pixels(static_cast<long long>(size) +
                  (direction == Direction::Forward ? 1LL : -1LL) * amount);
}

int Difference(int after, int before) {
    return Pixels(static_cast<long long>(after) - before);
}

// How many of the counts from `low` up to `high` - 1 are at most `limit`.
long long CountUpTo(long long low, long long high, long long limit) {
    return std::max(0LL, std::min(high, limit + 1) - low);
}

// The outer sizes along one direction (heights for rows, widths for
// columns), those across it, and the scroll bar's pending room.
struct Axis {
    int& formAlong;
    int& gridAlong;
    int& formAcross;
    int& gridAcross;
    bool& roomPending;
};

// Counts going from `before` to `after`: each count from the lower to the
// higher - 1 that is at most `limit` adds `step` along (or takes it off when
// the counts fall); counts past the limit make, the first time, the scroll
// bar's room across. Room once made is never given back.
void Grow(long long before, long long after, long long limit, long long step, Axis axis,
          int formRoom, int gridRoom) {
    if (after == before) {
        return;
    }
    const bool adding = after > before;
    const long long within =
        adding ? CountUpTo(before, after, limit) : -CountUpTo(after, before, limit);
    axis.formAlong = Pixels(axis.formAlong + within * step);
    axis.gridAlong = Pixels(axis.gridAlong + within * step);
    if (adding && within < after - before && axis.roomPending) {
        axis.formAcross = Pixels(static_cast<long long>(axis.formAcross) + formRoom);
        axis.gridAcross = Pixels(static_cast<long long>(axis.gridAcross) + gridRoom);
        axis.roomPending = false;
    }
}

}  // namespace

WindowChanges::WindowChanges(WindowFrame& form, TableDocument& document)
    : QObject(&form.Widget()), form_(form), document_(document) {
    GridView* grid = form_.StringGrid1;
    grid->installEventFilter(this);
    connect(grid, &GridView::CellEditOpened, this, &WindowChanges::EditOpened);
    connect(grid, &GridView::CellEditClosed, this, &WindowChanges::EditClosed);
    connect(&grid->Model(), &GridModel::ContentChanged, this, &WindowChanges::ContentChanged);
    document_.SetView(this);
    document_.SetRunner(this);
}

bool WindowChanges::eventFilter(QObject* watched, QEvent* event) {
    if (watched != form_.StringGrid1 || event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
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

bool WindowChanges::Apply(const TableCommand& command) {
    changing_ = true;
    const auto done = qScopeGuard([this] { changing_ = false; });
    return document_.Apply(command);
}

void WindowChanges::Undo() {
    form_.StringGrid1->CloseCellEditor();
    changing_ = true;
    const auto done = qScopeGuard([this] { changing_ = false; });
    document_.Undo();
}

void WindowChanges::Redo() {
    form_.StringGrid1->CloseCellEditor();
    changing_ = true;
    const auto done = qScopeGuard([this] { changing_ = false; });
    document_.Redo();
}

void WindowChanges::Replay(const JournalReader& reader) {
    GridView& grid = *form_.StringGrid1;
    grid.CloseCellEditor();
    changing_ = true;
    replaying_ = Capture();
    sortItemsStale_ = false;
    sortItemsWanted_.reset();
    const auto done = qScopeGuard([this] {
        Put(*replaying_);
        replaying_.reset();
        changing_ = false;
        if (sortItemsStale_) {
            form_.BuildSortItems(std::min<int>(sortItemsWanted_.value_or(form_.SortItemCount()),
                                               form_.StringGrid1->Table().ColCount()));
        }
        if (std::optional<JournalTrouble> trouble = std::exchange(trouble_, std::nullopt)) {
            JournalTroubled(*trouble);
        }
    });
    // The store changes on the worker: the view hears of it once, at the end.
    GridModel::Detached detached(grid.Model());
    form_.Work().Run(Job::Replay, [&](Progress& progress) { document_.Replay(reader, &progress); });
}

void WindowChanges::Run(Kind kind, const std::function<void(Progress&)>& work) {
    if (replaying_) {
        // Inside the replay's own long work already.
        Progress progress;
        work(progress);
        return;
    }
    if (kind == Kind::WholeTable) {
        // Only reads the store: the view goes on painting it.
        form_.Work().Run(Job::Journal, work);
        return;
    }
    GridModel::Detached detached(form_.StringGrid1->Model());
    switch (kind) {
        case Kind::Cells:
            form_.Work().Run(Job::Cells, work);
            return;
        case Kind::Rows:
            form_.Work().Run(Job::Rows, work);
            return;
        case Kind::Columns:
            form_.Work().Run(Job::Columns, work);
            return;
        case Kind::RowOrder:
        case Kind::WholeTable:
            break;
    }
    form_.Work().Run(Job::Sort, work);
}

WindowChanges::Sizes WindowChanges::Capture() const {
    const GridView& grid = *form_.StringGrid1;
    return {form_.OuterWidth(), form_.OuterHeight(),         grid.OuterWidth(),
            grid.OuterHeight(), form_.VertScrollRoomPending, form_.HorzScrollRoomPending};
}

void WindowChanges::Put(const Sizes& sizes) {
    GridView& grid = *form_.StringGrid1;
    if (form_.OuterWidth() != sizes.formWidth) {
        form_.SetOuterWidth(sizes.formWidth);
    }
    if (form_.OuterHeight() != sizes.formHeight) {
        form_.SetOuterHeight(sizes.formHeight);
    }
    if (grid.OuterWidth() != sizes.gridWidth) {
        grid.SetOuterWidth(sizes.gridWidth);
    }
    if (grid.OuterHeight() != sizes.gridHeight) {
        grid.SetOuterHeight(sizes.gridHeight);
    }
    form_.VertScrollRoomPending = sizes.vertPending;
    form_.HorzScrollRoomPending = sizes.horzPending;
}

std::optional<WindowChanges::Counts> WindowChanges::CountsOf(const TableChange& change) {
    if (const auto* counts = std::get_if<CountChange>(&change.what)) {
        return Counts{counts->colsBefore, counts->rowsBefore, counts->colsAfter, counts->rowsAfter};
    }
    if (const auto* cells = std::get_if<CellsChange>(&change.what)) {
        return Counts{cells->colsBefore, cells->rowsBefore, cells->colsAfter, cells->rowsAfter};
    }
    if (const auto* lines = std::get_if<LinesChange>(&change.what)) {
        return Counts{lines->colsBefore, lines->rowsBefore, lines->colsAfter, lines->rowsAfter};
    }
    return std::nullopt;
}

void WindowChanges::Size(Sizes& s, const Counts& change) const {
    // Rows: the window and the grid grow with each row added while the table
    // had at most countRows rows; past that the grid scrolls, and the first
    // time the window makes room for its scroll bar.
    Grow(change.rowsBefore, change.rowsAfter, form_.countRows, kAddedRowHeight,
         {s.formHeight, s.gridHeight, s.formWidth, s.gridWidth, s.vertPending},
         kVertScrollFormWidth, kVertScrollGridWidth);
    // Columns: the same with each column that ends at most countColumns.
    Grow(change.colsBefore + 1LL, change.colsAfter + 1LL, form_.countColumns,
         static_cast<long long>(form_.ColumnWidth) + kGridLineWidth,
         {s.formWidth, s.gridWidth, s.formHeight, s.gridHeight, s.horzPending},
         kHorzScrollFormHeight, kHorzScrollGridHeight);
}

ViewRecord WindowChanges::ChangeMade(const TableChange& change) {
    KeepSortItems(change, Direction::Forward);
    const std::optional<Counts> counts = CountsOf(change);
    if (!counts) {
        return {};
    }
    const Sizes before = replaying_ ? *replaying_ : Capture();
    Sizes after = before;
    Size(after, *counts);
    if (replaying_) {
        *replaying_ = after;
    } else {
        Put(after);
    }
    ViewRecord record;
    record.formWidth = Difference(after.formWidth, before.formWidth);
    record.formHeight = Difference(after.formHeight, before.formHeight);
    record.gridWidth = Difference(after.gridWidth, before.gridWidth);
    record.gridHeight = Difference(after.gridHeight, before.gridHeight);
    record.vertRoomCleared = before.vertPending && !after.vertPending;
    record.horzRoomCleared = before.horzPending && !after.horzPending;
    return record;
}

void WindowChanges::ChangeStepped(const TableChange& change, Direction direction,
                                  const ViewRecord& record) {
    Sizes s = replaying_ ? *replaying_ : Capture();
    s.formWidth = AddPixels(s.formWidth, record.formWidth, direction);
    s.formHeight = AddPixels(s.formHeight, record.formHeight, direction);
    s.gridWidth = AddPixels(s.gridWidth, record.gridWidth, direction);
    s.gridHeight = AddPixels(s.gridHeight, record.gridHeight, direction);
    const bool pending = direction == Direction::Backward;
    if (record.vertRoomCleared) {
        s.vertPending = pending;
    }
    if (record.horzRoomCleared) {
        s.horzPending = pending;
    }
    if (replaying_) {
        *replaying_ = s;
    } else {
        Put(s);
    }
    KeepSortItems(change, direction);
}

void WindowChanges::KeepSortItems(const TableChange& change, Direction direction) {
    // The sort entries stay as they are unless one stands for a column no
    // longer in view (Widen gave the added column one), its title changed, or
    // columns came or went among them.
    const int entries = replaying_ && sortItemsWanted_ ? *sortItemsWanted_ : form_.SortItemCount();
    const int cols = form_.StringGrid1->Table().ColCount();
    if (entries == 0) {
        return;
    }
    int wanted = std::min(entries, cols);
    bool stale = entries > cols;
    if (const auto* counts = std::get_if<CountChange>(&change.what)) {
        stale = stale || (counts->wroteTitle && counts->titleCol < entries);
    } else if (const auto* cells = std::get_if<CellsChange>(&change.what)) {
        stale = stale ||
                std::any_of(cells->after.begin(), cells->after.end(), [&](const CellText& cell) {
                    return cell.row == 0 && cell.col < entries;
                });
    } else if (const auto* lines = std::get_if<LinesChange>(&change.what)) {
        const bool columns = lines->kind == LinesChange::Kind::InsertColumns ||
                             lines->kind == LinesChange::Kind::DeleteColumns;
        // Made or taken back: columns came in or went out among the entries'
        // columns. Deleted columns put back right after the last entry had
        // entries of their own before.
        const bool inserted =
            (lines->kind == LinesChange::Kind::InsertColumns) == (direction == Direction::Forward);
        const bool putBack = inserted && direction == Direction::Backward;
        if (columns && (lines->first < entries || (putBack && lines->first == entries))) {
            const int among =
                inserted ? lines->count
                         : -(std::min(lines->first + lines->count, entries) - lines->first);
            wanted = std::clamp(entries + among, 0, cols);
            stale = true;
        }
    }
    if (!stale) {
        return;
    }
    if (replaying_) {
        sortItemsStale_ = true;
        sortItemsWanted_ = wanted;
    } else {
        form_.BuildSortItems(wanted);
    }
}

bool WindowChanges::ConfirmWithoutUndo(std::int64_t rows) {
    if (replaying_) {
        return true;  // the journal's change was made once already
    }
    QuestionBox box(&form_.Widget(), QMessageBox::Warning,
                    QStringLiteral("Это изменение нельзя будет отменить: оно затрагивает %1 "
                                   "строк. Продолжить?")
                        .arg(rows));
    QPushButton* go = box.AddButton(QStringLiteral("Продолжить"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.AddButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    return box.Ask(cancel, cancel) == go;
}

void WindowChanges::JournalTroubled(const JournalTrouble& trouble) {
    if (replaying_) {
        trouble_ = trouble;
        return;
    }
    const QString folder = QString::fromStdString(trouble.folder);
    if (trouble.error == kFolderOfAnotherUser) {
        TellJournalFolderNotOwn(&form_.Widget(), folder);
    } else {
        TellJournalNotWritten(&form_.Widget(), folder, SystemReasonText(trouble.error));
    }
}

void WindowChanges::EditOpened(int col, int row, const QByteArray& before) {
    if (edit_) {
        EditClosed();
    }
    edit_ = OpenEdit{col, row, before.toStdString()};
    ContentChanged();
}

void WindowChanges::EditClosed() {
    if (!edit_) {
        return;
    }
    OpenEdit edit = std::move(*edit_);
    edit_.reset();
    changing_ = true;
    const auto done = qScopeGuard([this] { changing_ = false; });
    document_.Typed(edit.col, edit.row, std::move(edit.before));
}

void WindowChanges::ContentChanged() {
    if (changing_) {
        return;
    }
    GridView& grid = *form_.StringGrid1;
    if (grid.OpenCellEditor() != nullptr) {
        // Typing: a change once the editor closes with another text.
        document_.SetEditPending(!edit_ ||
                                 grid.Table().Cell(edit_->col, edit_->row) != edit_->before);
        return;
    }
    document_.EditedOutsideHistory();
}

}  // namespace tablitsa
