#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "table/store/CellStore.h"  // RowMove

namespace tablitsa {

class Progress;
class StringGrid;

// The edit of one cell: its text before and after.
struct CellEditChange {
    int col = 0;
    int row = 0;
    std::string before;
    std::string after;
};

// New counts (Add row, Add column), and for an added column the title cell it
// wrote.
struct CountChange {
    int colsBefore = 0;
    int rowsBefore = 0;
    int colsAfter = 0;
    int rowsAfter = 0;
    bool wroteTitle = false;
    int titleCol = 0;
    std::string titleBefore;
    std::string titleAfter;
};

// Rows that moved within the columns left of `colEnd` (a sort): row
// firstRow + i took the cells of row firstRow + from[i]. Four bytes a row
// over the rows between the first and the last one written.
// A sort of the data rows by column sortCol made it (-1: rows put in an
// order given outright, as an undone sort puts them back).
struct RowOrderChange {
    int colEnd = 0;
    int firstRow = 0;
    std::vector<std::uint32_t> from;
    int sortCol = -1;
};

// One cell's text, as a block command writes it.
struct CellText {
    int col = 0;
    int row = 0;
    std::string text;

    bool operator==(const CellText&) const = default;
};

// Cells one block command wrote (SetCells), and the counts it grew the table
// to: `before` holds the same cells' texts before it, in the same order.
// Each cell is there once, in reading order (row, then column), and only
// where its text changed.
struct CellsChange {
    int colsBefore = 0;
    int rowsBefore = 0;
    int colsAfter = 0;
    int rowsAfter = 0;
    std::vector<CellText> before;
    std::vector<CellText> after;
};

// Whole rows or columns of the store inserted or taken out, [first,
// first + count), with what a deletion took, so that undo puts it back.
struct LinesChange {
    enum class Kind { InsertRows, DeleteRows, InsertColumns, DeleteColumns };
    Kind kind = Kind::InsertRows;
    int first = 0;
    int count = 0;
    int colsBefore = 0;
    int rowsBefore = 0;
    int colsAfter = 0;
    int rowsAfter = 0;
    // What a deletion took, laid out as taken_cells (TakenCells.h) keeps it:
    // for rows, each stored row whole, hidden cells included; for columns,
    // each stored row's cells of those columns, names included. For an
    // insertion, what the inserted rows or columns hold (the names of
    // inserted columns, a replayed undo's cells). Empty for a deletion made
    // without undo.
    std::vector<std::string> taken;

    bool Rows() const { return kind == Kind::InsertRows || kind == Kind::DeleteRows; }
    bool Inserts() const { return kind == Kind::InsertRows || kind == Kind::InsertColumns; }
};

// One change to the table as the store sees it, with the current cell before
// and after it.
struct TableChange {
    std::variant<CellEditChange, CountChange, RowOrderChange, CellsChange, LinesChange> what;
    int colBefore = 0;
    int rowBefore = 1;
    int colAfter = 0;
    int rowAfter = 1;
};

enum class Direction { Backward, Forward };

// The row order change of the row writes `written` (each row written once,
// reading rows that are the rows written), over the columns left of colEnd.
RowOrderChange RowOrderOf(std::span<const RowMove> written, int colEnd);
// The row writes that take the table from before the change to after it
// (Forward) or back (Backward).
std::vector<RowMove> MovesOf(const RowOrderChange& change, Direction direction);

// Makes the store as it was before `change` (Backward) or after it (Forward),
// given that it is as it was after it or before it. Cells beyond a row order
// change's columns stay where they are. `progress`, when given, sees a total
// and reaches it; cells written and columns moved look at its cancel, and
// WorkCancelled leaves the store as it was.
void ApplyChange(StringGrid& grid, const TableChange& change, Direction direction,
                 Progress* progress = nullptr);
// Whether the change moves rows, the kind whose application can be long.
bool MovesRows(const TableChange& change);
// The kind of long work applying the change is, if it can grow long with the
// table: rows moved, cells written, rows or columns inserted or taken out.
enum class ChangeWork { None, RowOrder, Cells, Rows, Columns };
ChangeWork LongWorkOf(const TableChange& change);
// What the texts keep on the heap, with the list.
std::size_t CellTextsBytes(const std::vector<CellText>& cells);
// What the change keeps on the heap and in itself.
std::size_t ChangeBytes(const TableChange& change);

// What the window did besides the table for one change: the pixels it added
// to its own and the grid's outer sizes, and the scroll-room flags it
// cleared. Kept with the change, so that undo and redo put it back.
struct ViewRecord {
    int formWidth = 0;
    int formHeight = 0;
    int gridWidth = 0;
    int gridHeight = 0;
    bool vertRoomCleared = false;
    bool horzRoomCleared = false;

    bool operator==(const ViewRecord&) const = default;
};

// The changes that can be undone and redone, oldest first, and the place in
// them. Every state of the table the history can reach has a Position of its
// own: the same number means the same table.
class TableHistory {
public:
    using Position = std::uint64_t;
    static constexpr std::size_t kMaxChanges = 100;
    static constexpr std::size_t kMaxBytes = std::size_t{512} << 20;

    struct Entry {
        Position id = 0;  // the place once this change is done
        TableChange change;
        ViewRecord view;
        std::size_t bytes = 0;
    };

    TableHistory() = default;
    TableHistory(const TableHistory&) = delete;
    TableHistory& operator=(const TableHistory&) = delete;

    // Where the table stands now.
    Position Where() const;
    // The change just made: the changes undone before it go, then the oldest
    // while more than kMaxChanges are kept or more than kMaxBytes are held;
    // the change just made always stays.
    void Record(TableChange change, const ViewRecord& view = {});
    // Forgets every change; the table stands at a new place.
    void Clear();

    // The change Undo takes back and the one Redo does again; null when none.
    const Entry* NextUndo() const;
    const Entry* NextRedo() const;
    // The place moves past the change once it has been taken back or done.
    void StepBack();
    void StepForward();

    std::size_t Count() const { return entries_.size(); }
    std::size_t Bytes() const { return bytes_; }

private:
    void DropOldest();

    std::deque<Entry> entries_;
    std::size_t done_ = 0;  // entries_[0, done_) are done
    Position base_ = 0;     // the place before the oldest change kept
    Position next_ = 1;
    std::size_t bytes_ = 0;
};

}  // namespace tablitsa
