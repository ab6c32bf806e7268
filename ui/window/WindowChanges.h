#pragma once

#include <QByteArray>
#include <QObject>

#include <optional>
#include <string>

#include "document/TableDocument.h"

namespace tablitsa {

class WindowFrame;

// The window's side of the table's changes: turns typing and the undo keys
// into the document's calls, sizes the window for each change as the
// commands do (and puts those sizes back at undo and redo), runs the
// document's long work with the progress window, and tells the user when the
// recovery journal cannot be written. Ctrl+Z undoes the last change while
// the grid has the focus, Ctrl+Y and Ctrl+Shift+Z redo it; an open cell
// editor and the add-column field keep those keys for their own text.
class WindowChanges : public QObject, public DocumentView, public WorkRunner {
    Q_OBJECT
public:
    WindowChanges(WindowFrame& form, TableDocument& document);

    // Makes the command's change through the document (TableDocument::Apply).
    bool Apply(const TableCommand& command);
    // Undo and Redo; each does nothing when there is nothing to take back or
    // to do again. A change that moves rows runs as long work.
    void Undo();
    void Redo();

    // Replays a journal's changes through the document as long work: the
    // view hears of them once, at the end, and the window takes the sizes
    // the replayed commands give it.
    void Replay(const JournalReader& reader);

    ViewRecord ChangeMade(const TableChange& change) override;
    void ChangeStepped(const TableChange& change, Direction direction,
                       const ViewRecord& record) override;
    void JournalTroubled(const JournalTrouble& trouble) override;
    bool ConfirmWithoutUndo(std::int64_t rows) override;
    void Run(Kind kind, const std::function<void(Progress&)>& work) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window's and the grid's outer sizes and the scroll-room flags.
    struct Sizes {
        int formWidth, formHeight, gridWidth, gridHeight;
        bool vertPending, horzPending;
    };
    Sizes Capture() const;
    void Put(const Sizes& sizes);
    // The counts a change goes between, when it changes them.
    struct Counts {
        int colsBefore, rowsBefore, colsAfter, rowsAfter;
    };
    static std::optional<Counts> CountsOf(const TableChange& change);
    // Sizes as Add row and Add column do for the counts going from before to
    // after (or back), made from `sizes`.
    void Size(Sizes& sizes, const Counts& counts) const;
    // Keeps the sort entries standing for columns in view with their titles.
    void KeepSortItems(const TableChange& change, Direction direction);

    void EditOpened(int col, int row, const QByteArray& before);
    void EditClosed();
    void ContentChanged();

    struct OpenEdit {
        int col, row;
        std::string before;
    };

    WindowFrame& form_;
    TableDocument& document_;
    std::optional<OpenEdit> edit_;
    bool changing_ = false;  // the document is changing the table
    // While a replay runs off the window's thread: the sizes it leads to,
    // whether the sort entries must be built again, and trouble to tell.
    std::optional<Sizes> replaying_;
    bool sortItemsStale_ = false;
    std::optional<int> sortItemsWanted_;  // how many entries, when columns came or went
    std::optional<JournalTrouble> trouble_;
};

}  // namespace tablitsa
