#pragma once

#include <optional>
#include <string>
#include <variant>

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

using TableCommand = std::variant<EditCell, AddRow, AddColumn, SortRows, SetShape, ReorderRows>;

}  // namespace tablitsa
