#pragma once

#include <QByteArray>
#include <QObject>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "TableHistory.h"

namespace tablitsa {

class TForm1;

// The window's undo and redo: the table's history (TableHistory) with, for
// each change, what it did to the window besides the table. Ctrl+Z undoes the
// last change while the grid has the focus, Ctrl+Y and Ctrl+Shift+Z redo it;
// an open cell editor and the add-column field keep those keys for their own
// text. Keeps the window's TableDocument told where the table stands.
class WindowHistory : public QObject {
    Q_OBJECT
public:
    explicit WindowHistory(TForm1& form);

    // One change as a command makes it: created before the command changes
    // anything, it sees what the command did to the table and the window by
    // the time it ends (or Done is called) and records that as one change;
    // a command that changed nothing records nothing. Only one at a time.
    class Change {
    public:
        enum class Kind { Counts, AddColumn, Sort };
        Change(WindowHistory& history, Kind kind);
        ~Change();
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

        // The rows a sort wrote.
        void RowsMoved(std::span<const RowMove> written);
        // Records the change now; later changes to the window are not part of
        // it.
        void Done();

    private:
        struct WindowState {
            int formWidth, formHeight, gridWidth, gridHeight;
            bool vertPending, horzPending;
            int cols, rows, col, row;
        };
        WindowState Capture() const;

        WindowHistory& history_;
        Kind kind_;
        WindowState before_;
        std::string titleBefore_;
        std::optional<RowOrderChange> order_;
        bool done_ = false;
    };

    // Undo and Redo; each does nothing when there is nothing to take back or
    // to do again. A change that moves rows runs as long work.
    void Undo();
    void Redo();
    // Forgets every change: the table just loaded is a new start.
    void Clear();
    // Writes `text` into a cell as one change, as an edit in its editor would.
    void EditCell(int col, int row, std::string_view text);
    // The window's recovery journal began again from the table as it stands:
    // it knows of no change before this place, so an undo or redo past it can
    // no longer be replayed from it.
    void JournalRestarted();
    TableHistory::Position Where() const { return changes_.Where(); }
    const TableHistory& Changes() const { return changes_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Undo (Backward) or Redo (Forward), with what the journal records of it.
    void Step(Direction direction);
    void Record(TableChange change, std::unique_ptr<ChangeExtra> extra);
    void Apply(const TableHistory::Entry& entry, Direction direction);
    void EditOpened(int col, int row, const QByteArray& before);
    void EditClosed();
    void ContentChanged();

    struct OpenEdit {
        int col, row;
        std::string before;
    };

    TForm1& form_;
    TableHistory changes_;
    std::optional<OpenEdit> edit_;
    bool changing_ = false;  // a recorded change or its undo is under way
    // How many undos and redos from here the journal can replay.
    std::size_t journalUndos_ = 0;
    std::size_t journalRedos_ = 0;
};

}  // namespace tablitsa
