#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TableHistory.h"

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
struct SetCells {
    std::vector<CellText> cells;
    int cols = 0;
    int rows = 0;
};

// `count` empty data rows inserted above row `row` (1 <= row <= RowCount; at
// RowCount they go at the end). Whole rows of the store move, hidden cells
// past the last column with them.
struct InsertRows {
    int row = 1;
    int count = 1;
};

// The data rows [row, row + count) taken out; the title row never is, and at
// least one data row remains.
struct DeleteRows {
    int row = 1;
    int count = 1;
};

// `count` empty columns with empty names inserted before column `col`
// (0 <= col <= ColCount), in every row of the store.
struct InsertColumns {
    int col = 0;
    int count = 1;
};

// The columns [col, col + count) taken out of every row of the store, names
// included; at least one column remains.
struct DeleteColumns {
    int col = 0;
    int count = 1;
};

using TableCommand = std::variant<EditCell, AddRow, AddColumn, SortRows, SetShape, ReorderRows,
                                  SetCells, InsertRows, DeleteRows, InsertColumns, DeleteColumns>;

}  // namespace tablitsa
