#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace tablitsa {

class WindowFrame;

// The grid's own keys, each a command on the selection: Copy (Ctrl+Insert,
// Ctrl+Shift+C), Paste (Ctrl+V, Shift+Insert), Cut (Ctrl+X, Shift+Delete),
// Clear (Delete), Delete rows or columns (Ctrl+minus) and Insert a row or a
// column (Ctrl+plus, Ctrl+Shift+=). They act only while the grid itself has
// the focus: in the cell editor and the text fields the same keys act on the
// field's text. Every change is one change of the document.
class GridEditCommands : public QObject {
    Q_OBJECT
public:
    enum class Command { Copy, Paste, Cut, Clear, DeleteLines, InsertLines };
    // A copy of more than this many bytes of text asks first.
    static constexpr std::uint64_t kCopyAskAbove = std::uint64_t{100} << 20;

    explicit GridEditCommands(WindowFrame& form);

    // The command a key press stands for, whatever the keyboard layout: a
    // Cyrillic letter counts as the Latin letter on its key.
    static std::optional<Command> CommandOf(const QKeyEvent& key);
    // Runs one of the commands (as the window runs a command).
    void Run(Command command);

    // The selection's cells as text on the clipboard.
    void Copy();
    // The clipboard's text (PasteText).
    void Paste();
    // `text` written into the table from the selection's top-left cell right
    // and down, as one change; rows and columns are added where it runs past
    // the table. Values are cleaned of what a cell cannot keep, and the user
    // is told so once; a value the table's encoding or row cannot hold
    // refuses the whole paste, and the table stays as it was.
    void PasteText(const QString& text);
    // Copy, then Clear.
    void Cut();
    // Empties the selected cells.
    void Clear();
    // Deletes the selection's data rows, or the whole columns selected; at
    // least one data row and one column stay.
    void DeleteLines();
    // Inserts an empty data row above the current row, or an empty column
    // before the first of the whole columns selected.
    void InsertLines();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowFrame& form_;
};

}  // namespace tablitsa
