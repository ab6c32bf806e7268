/*
 * Turns key presses that reach the focused grid into clipboard and editing commands on its
 * selection. An event filter recognises the key, and Run carries the command out inside the
 * window's command wrapper. A command closes the cell editor before it reads the selection,
 * because the range and the cells are taken from the grid at that moment. Edits are built as
 * change objects and handed to the window's Changes, while the scans behind copying and clearing
 * run as jobs of its Work. A refusal or a cancelled question leaves as an exception, so whatever
 * would follow in the same command is skipped.
 */
#include "ui/window/GridEditCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "document/BlockText.h"
#include "document/TableDocument.h"
#include "table/store/Progress.h"
#include "ui/base/TextCodec.h"
#include "ui/dialogs/QuestionBox.h"
#include "ui/grid/GridView.h"
#include "ui/window/CyrillicLayoutShortcuts.h"
#include "ui/window/WindowChanges.h"
#include "ui/window/WindowFrame.h"
#include "ui/work/CommandBoundary.h"
#include "ui/work/LongWork.h"

namespace tablitsa {

namespace {

// A value named in a box shows no more than this many characters.
constexpr qsizetype kShownValueChars = 40;

// The key as it lies on a Latin layout: a Cyrillic letter gives the Latin
// key in its place.
int LatinKeyOf(int key) {
    // Zero means the key has no Latin counterpart; the key itself is then used, which keeps
    // Insert, Delete and the signs recognisable.
    const int latin = CyrillicLayoutShortcuts::LatinKeyOf(key);
    return latin != 0 ? latin : key;
}

QString ShownValue(const std::string& utf8) {
    QString value = QString::fromStdString(utf8);
    if (value.size() > kShownValueChars) {
        value = value.left(kShownValueChars) + QStringLiteral("…");
    }
    return value;
}

// The column is counted from one for the reader while the row number is shown as it is: column 0,
// row 5 reads «строка 5, столбец 1». Widening before the addition keeps the largest int from
// overflowing.
QString Place(int col, int row) {
    return QStringLiteral("строка %1, столбец %2").arg(row).arg(static_cast<qint64>(col) + 1);
}

// Compares addresses, not contents, so it relies on CodecFor giving the same object for an
// encoding each time.
bool IsUtf8(const TextCodec& codec) {
    return &codec == &CodecFor(TextEncoding::Utf8);
}

bool IsAscii(const std::string& text) {
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative and
    // count them as ASCII.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

[[noreturn]] void RefusePaste(const std::string& value, int col, int row, const QString& why) {
    // The three texts go into one arg call, which fills the places in a single pass: a pasted
    // value that itself contains «%1» is shown literally instead of being taken for a placeholder.
    throw std::runtime_error(QStringLiteral("Вставка не сделана: значение «%1» (%2) %3. "
                                            "Таблица не изменилась.")
                                 .arg(ShownValue(value), Place(col, row), why)
                                 .toStdString());
}

// Each value in the table's encoding; refuses the paste at the first one it
// cannot carry.
void EncodeBlock(BlockLines& block, const TextCodec& codec, int col, int row) {
    if (IsUtf8(codec)) {
        return;  // the clipboard's text came as UTF-8 already
    }
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        auto& line = block.lines[i];
        for (std::size_t j = 0; j < line.size(); ++j) {
            if (IsAscii(line[j])) {
                continue;  // the same bytes in either encoding
            }
            std::optional<std::string> bytes = codec.Encode(QString::fromStdString(line[j]));
            if (!bytes) {
                // Positions in the block are offsets from the paste's corner: with the corner at
                // column 2, row 5, the third value of the second line is reported for column 4,
                // row 6.
                RefusePaste(line[j], col + static_cast<int>(j), row + static_cast<int>(i),
                            QStringLiteral("содержит знаки, которых нет в кодировке %1, "
                                           "в которой хранится таблица")
                                .arg(codec.Name()));
            }
            line[j] = std::move(*bytes);
        }
    }
}

void TellCleaned(QWidget* parent, const BlockCleaning& cleaning, int col, int row) {
    QuestionBox box(parent, QMessageBox::Information,
                    QStringLiteral("Из вставленных значений убраны пробелы, запятые, скобки и "
                                   "управляющие символы, которых таблица не может хранить: "
                                   "%1 значений (первое — %2).")
                        .arg(static_cast<qulonglong>(cleaning.values))
                        .arg(Place(col + static_cast<int>(cleaning.firstValue),
                                   row + static_cast<int>(cleaning.firstLine))));
    QPushButton* ok = box.AddButton(QStringLiteral("ОК"), QMessageBox::AcceptRole);
    box.Ask(ok, ok);
}

}  // namespace

// The grid must exist before this object does, since the filter is installed on it here. The
// window's widget is the parent and so deletes this object.
GridEditCommands::GridEditCommands(WindowFrame& form) : QObject(&form.Widget()), form_(form) {
    form_.StringGrid1->installEventFilter(this);
}

std::optional<GridEditCommands::Command> GridEditCommands::CommandOf(const QKeyEvent& key) {
    // Keys of the numeric pad carry an extra modifier; dropping it lets the exact comparisons
    // below match the pad's plus, minus, Insert and Delete too.
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    const int k = LatinKeyOf(key.key());
    constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    if ((k == Qt::Key_Insert && mods == ctrl) || (k == Qt::Key_C && mods == ctrlShift)) {
        return Command::Copy;
    }
    if ((k == Qt::Key_V && mods == ctrl) || (k == Qt::Key_Insert && mods == shift)) {
        return Command::Paste;
    }
    if ((k == Qt::Key_X && mods == ctrl) || (k == Qt::Key_Delete && mods == shift)) {
        return Command::Cut;
    }
    if (k == Qt::Key_Delete && mods == Qt::NoModifier) {
        return Command::Clear;
    }
    if (k == Qt::Key_Minus && mods == ctrl) {
        return Command::DeleteLines;
    }
    // Ctrl+Shift+= comes as plus with Shift held; the keypad's plus without.
    if ((k == Qt::Key_Plus && (mods == ctrl || mods == ctrlShift)) ||
        (k == Qt::Key_Equal && mods == ctrlShift)) {
        return Command::InsertLines;
    }
    return std::nullopt;
}

bool GridEditCommands::eventFilter(QObject* watched, QEvent* event) {
    GridView* grid = form_.StringGrid1;
    const QEvent::Type type = event->type();
    if (watched != grid || (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)) {
        return QObject::eventFilter(watched, event);
    }
    // A key the cell editor left unused comes on to the grid: it stays the
    // editor's.
    if (QApplication::focusWidget() != grid || grid->OpenCellEditor() != nullptr) {
        return QObject::eventFilter(watched, event);
    }
    // The cast holds because both event types let through above are delivered as QKeyEvent.
    const std::optional<Command> command = CommandOf(*static_cast<QKeyEvent*>(event));
    if (!command) {
        return QObject::eventFilter(watched, event);
    }
    // Qt asks with ShortcutOverride before it tries shortcuts. Accepting makes it deliver the key
    // as an ordinary KeyPress, and the command runs on that second event, so one press runs it
    // once.
    if (type == QEvent::ShortcutOverride) {
        event->accept();  // the grid's key, whatever shortcut has it too
        return true;
    }
    Run(*command);
    return true;
}

void GridEditCommands::Run(Command command) {
    form_.RunWindowCommand([this, command] {
        switch (command) {
            case Command::Copy:
                Copy();
                break;
            case Command::Paste:
                Paste();
                break;
            case Command::Cut:
                Cut();
                break;
            case Command::Clear:
                Clear();
                break;
            case Command::DeleteLines:
                DeleteLines();
                break;
            case Command::InsertLines:
                InsertLines();
                break;
        }
    });
}

void GridEditCommands::Copy() {
    GridView& grid = *form_.StringGrid1;
    grid.CloseCellEditor();
    const CellRange range = grid.SelectedRange();
    const StringGrid& table = grid.Table();
    // Built on the first copy and kept. A table that is not UTF-8 is read through this map, so a
    // further encoding would need a map of its own here.
    static const CellStore::ByteMap kCp1251 = Utf8OfCp1251Bytes();
    const CellStore::ByteMap* map = IsUtf8(grid.Model().Codec()) ? nullptr : &kCp1251;
    // The store is only read: the view goes on painting it.
    std::uint64_t size = 0;
    // The first pass just measures, so the question about a large copy comes before memory is
    // taken for the text.
    form_.Work().Run(Job::Copy, [&](Progress& progress) {
        size = FormatBlockSize(table, range, map, &progress);
    });
    // The size is rounded up to whole units of 2^20 bytes: exactly 100 of them ask nothing, and
    // one byte more is shown as 101.
    if (size > kCopyAskAbove) {
        QuestionBox box(&form_.Widget(), QMessageBox::Question,
                        QStringLiteral("В буфер обмена будет скопировано %1 МБ текста. "
                                       "Копировать?")
                            .arg(static_cast<qulonglong>((size + (1U << 20) - 1) >> 20)));
        QPushButton* copy = box.AddButton(QStringLiteral("Копировать"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.AddButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
        // Declining throws instead of returning, so that Cut does not go on to clear cells that
        // were never copied.
        if (box.Ask(cancel, cancel) != copy) {
            throw SilentAbort();
        }
    }
    std::string text;
    form_.Work().Run(Job::Copy,
                     [&](Progress& progress) { text = FormatBlock(table, range, map, &progress); });
    // Set last, so a copy that is declined or fails in either pass leaves the clipboard's earlier
    // content in place.
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

void GridEditCommands::Paste() {
    PasteText(QApplication::clipboard()->text());
}

void GridEditCommands::PasteText(const QString& text) {
    GridView& grid = *form_.StringGrid1;
    grid.CloseCellEditor();
    if (text.isEmpty()) {
        return;
    }
    const CellRange at = grid.SelectedRange();
    BlockLines block = ParseBlockText(text.toStdString());
    const BlockCleaning cleaning = CleanBlock(block);
    // Everything up to here works on the local block, so a refusal halfway through encoding leaves
    // the table untouched.
    EncodeBlock(block, grid.Model().Codec(), at.col, at.row);
    const StringGrid& table = grid.Table();
    const long long width = static_cast<long long>(block.Width());
    const long long lines = static_cast<long long>(block.lines.size());
    // The sums are made in long long and checked first, which makes the narrowing to int below
    // exact. Pasting 1000 lines at row 2147483000 is refused here.
    if (at.col + width > std::numeric_limits<int>::max() ||
        at.row + lines > std::numeric_limits<int>::max()) {
        throw std::runtime_error(
            "Вставка не сделана: в таблице нет места для стольких строк "
            "и столбцов. Таблица не изменилась.");
    }
    SetCells command;
    // The table can grow but not shrink: with 5 columns, a block 4 wide at column 3 gives 7, and
    // one 2 wide at column 0 leaves 5.
    command.cols = std::max(table.ColCount(), at.col + static_cast<int>(width));
    command.rows = std::max(table.RowCount(), at.row + static_cast<int>(lines));
    // The block is moved away here; its width and line count were taken earlier because the
    // selection below still needs them.
    command.cells = BlockCells(std::move(block), at.col, at.row);
    try {
        form_.Changes().Apply(command);
    } catch (const CellsDoNotFit& overflow) {
        // The exception gives just the place, so the value is looked up among the cells of the
        // command, which must therefore stay intact through Apply. They are in the table's
        // encoding by now and are decoded for the message.
        const auto cell = std::find_if(
            command.cells.begin(), command.cells.end(),
            [&](const CellText& c) { return c.col == overflow.Col() && c.row == overflow.Row(); });
        const std::string value = cell == command.cells.end() ? std::string() : cell->text;
        RefusePaste(grid.Model().Codec().Decode(value).toStdString(), overflow.Col(),
                    overflow.Row(),
                    QStringLiteral("не помещается в строку таблицы: в одной строке не более "
                                   "%1 байт")
                        .arg(static_cast<qulonglong>(CellStore::kMaxRowBytes)));
    }
    grid.SelectRange({at.col, at.row, static_cast<int>(width), static_cast<int>(lines)});
    if (cleaning.values > 0) {
        TellCleaned(&form_.Widget(), cleaning, at.col, at.row);
    }
}

void GridEditCommands::Cut() {
    // Copy has to come first and finish: an exception from it skips Clear, and the cells keep
    // their values.
    Copy();
    Clear();
}

void GridEditCommands::Clear() {
    GridView& grid = *form_.StringGrid1;
    grid.CloseCellEditor();
    const CellRange range = grid.SelectedRange();
    // Read before the change together with the range, so that the same selection, whole columns or
    // not, can be set again afterwards.
    const bool whole = grid.WholeColumnsSelected();
    const StringGrid& table = grid.Table();
    SetCells command;
    // The current size is passed on, as clearing empties cells without adding or removing rows and
    // columns.
    command.cols = table.ColCount();
    command.rows = table.RowCount();
    form_.Work().Run(Job::Cells, [&](Progress& progress) {
        command.cells = EmptiedCells(table, range, &progress);
    });
    // With nothing to empty, no change is applied to the document.
    if (command.cells.empty()) {
        return;
    }
    form_.Changes().Apply(command);
    grid.SelectRange(range, whole);
}

void GridEditCommands::DeleteLines() {
    GridView& grid = *form_.StringGrid1;
    grid.CloseCellEditor();
    const CellRange range = grid.SelectedRange();
    const StringGrid& table = grid.Table();
    if (grid.WholeColumnsSelected()) {
        // The last column selected stays when all of them are.
        const int count = std::min(range.cols, table.ColCount() - 1);
        if (count > 0) {
            form_.Changes().Apply(DeleteColumns{range.col, count});
        }
        return;
    }
    // The last data row selected stays when all of them are.
    const int dataRows = table.RowCount() - table.FixedRows();
    // The count is also held to the rows that exist from the selection down. With 10 rows, one of
    // them fixed, selecting rows 1 to 9 deletes 8, and a range of 5 starting at row 8 deletes 2.
    // Without data rows the count is negative and nothing is deleted.
    const int count = std::min({range.rows, table.RowCount() - range.row, dataRows - 1});
    if (count > 0) {
        form_.Changes().Apply(DeleteRows{range.row, count});
    }
}

void GridEditCommands::InsertLines() {
    GridView& grid = *form_.StringGrid1;
    grid.CloseCellEditor();
    const StringGrid& table = grid.Table();
    if (grid.WholeColumnsSelected()) {
        const int col = grid.SelectedRange().col;
        form_.Changes().Apply(InsertColumns{col, 1});
        // The new column takes the index of the first selected one, and its data rows are selected
        // as a whole column, so repeating the command inserts another column and not a row.
        grid.SelectRange({col, table.FixedRows(), 1, table.RowCount() - table.FixedRows()}, true);
        return;
    }
    // The place is the table's current row, which is asked for separately from the selected range.
    form_.Changes().Apply(InsertRows{table.Row(), 1});
}

}  // namespace tablitsa
