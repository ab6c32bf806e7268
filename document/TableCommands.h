#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/TableHistory.h"

namespace tablitsa {

// The commands that change the table, each as the document applies it: the
// window makes them from input, the journal's replay from its records, the
// tests by hand. Texts are bytes of the table's encoding.

// Writes `text` into Cells[col, row].
struct EditCell {
    int col = 0;
    int row = 0;
    std::string text;
};

// One data row more at the end.
struct AddRow {};

// One column more at the end, `name` written into its title cell (an empty
// name as one space, which a save writes as an empty name).
struct AddColumn {
    std::string name;
};

// Sorts the data rows by column `col` (SortRowsByColumn).
struct SortRows {
    int col = 0;
};

// Makes the counts `cols` and `rows`, and writes `title` into the title cell
// of `titleCol` when one is given: how an added row or column, or one taken
// back, is replayed.
struct SetShape {
    int cols = 0;
    int rows = 0;
    std::optional<int> titleCol;
    std::string title;
};

// Puts the rows in the order `order` gives (Forward), as an undone sort does.
struct ReorderRows {
    RowOrderChange order;
};

// Writes each text into its cell as one change (a paste, a cut or a clear of
// a selection, a replace of every match), first making the table at least
// `cols` columns and `rows` rows: columns added so get an empty name, and the
// hidden texts past the last column come into view as Add column brings them.
// A cell written twice takes its last text. Throws, changing nothing,
// std::out_of_range for a negative index and CellsDoNotFit when a row would
// not fit.
struct SetCells {
    std::vector<CellText> cells;
    int cols = 0;
    int rows = 0;
    // The counts become exactly `cols` and `rows` and no name is written:
    // how a journal's record of such a change, made or taken back, replays.
    bool exactCounts = false;
};

// `count` empty data rows inserted above row `row` (1 <= row <= RowCount; at
// RowCount they go at the end). Whole rows of the store move, hidden cells
// past the last column with them. Outside those bounds, or past the last row
// an int names, the command changes nothing and Apply gives false.
struct InsertRows {
    int row = 1;
    int count = 1;
    // What a deletion of these rows took (LinesChange::taken): the rows are
    // put back with it instead of empty, as a replayed undo does.
    std::vector<std::string> cells = {};
};

// The data rows [row, row + count) taken out, with the hidden cells of those
// rows; the rows below move up. A range that is not all data rows in view,
// or that would leave no data row, changes nothing and Apply gives false.
struct DeleteRows {
    int row = 1;
    int count = 1;
};

// `count` empty columns inserted before column `col` (0 <= col <= ColCount),
// in every row of the store, each named with an empty name (one space, as
// Add column writes it). Outside those bounds the command changes nothing
// and Apply gives false.
struct InsertColumns {
    int col = 0;
    int count = 1;
    // What a deletion of these columns took (LinesChange::taken), names
    // included: they are put back with it, as a replayed undo does.
    std::vector<std::string> cells = {};
};

// The columns [col, col + count) taken out of every row of the store, names
// and hidden rows included; the columns right of them move left. A range
// that is not all columns in view, or that would leave no column, changes
// nothing and Apply gives false.
struct DeleteColumns {
    int col = 0;
    int count = 1;
};

using TableCommand = std::variant<EditCell, AddRow, AddColumn, SortRows, SetShape, ReorderRows,
                                  SetCells, InsertRows, DeleteRows, InsertColumns, DeleteColumns>;

}  // namespace tablitsa
