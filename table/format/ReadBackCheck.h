#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "table/format/TableFormat.h"

namespace tablitsa {

class StringGrid;

// Why a cell, or the table, would not load back as the grid shows it.
enum class ReadBackReason {
    // A table of one column: the file it makes loads with a second, empty
    // column. Reported at cell (0, 0).
    OneColumn,
    // A title row without data rows: the load keeps the row count it finds.
    // Reported at cell (0, 0).
    NoDataRow,
    // A CR, LF or NUL byte inside the cell: it ends the line, or the text.
    LineBreak,
    // A space, comma or parenthesis inside the cell (a title cell of a single
    // space is an empty name, and reads back): the load splits or drops it.
    Separator,
    // A hyphen in the last column's name: the load cuts the name there.
    HyphenInLastName,
    // An empty key in a row that holds values: the line loses its leading
    // space and every value moves one column left. Reported at the key.
    EmptyKey,
    // A key that starts with a control character: the load trims it away.
    KeyStartsWithControl,
    // The table's text would load in the other encoding and show other
    // letters: a Windows-1251 text whose bytes all make valid UTF-8, or a
    // UTF-8 text without the byte-order mark that is not valid UTF-8. Reported
    // at the first cell that holds a byte above 0x7F, or at the first cell
    // that is not valid UTF-8.
    EncodingChanges,
};

struct ReadBackProblem {
    int col;
    int row;
    ReadBackReason reason;
    bool operator==(const ReadBackProblem&) const = default;
};

// Whether the file TableTextWriter(grid, options) writes would load
// (LoadTableFile into a fresh store) into exactly the
// cells in view, the same ColCount and RowCount, and the same encoding (a text
// of ASCII alone reads the same in both). An empty name counts as a single
// space either way; cells beyond the counts do not matter.
//
// Gives the first `limit` problems, or none when the table loads back: the
// table's own first (one column, no data row), then one per cell in row
// order, then a change of encoding. One pass over the cells in view; nothing
// is copied. When it finds no problem and `textSize` is given, sets it to the
// length of that file, so a save need not go over the cells again for it.
// Never throws but std::bad_alloc.
[[nodiscard]] std::vector<ReadBackProblem> CheckReadBack(const StringGrid& grid,
                                                         const TableTextOptions& options,
                                                         std::size_t limit,
                                                         std::uint64_t* textSize = nullptr);

// The same answer, the rows checked in `parts` runs, each on a thread of its
// own (CheckReadBack picks the parts by the table's size).
std::vector<ReadBackProblem> CheckReadBackInParts(const StringGrid& grid,
                                                  const TableTextOptions& options,
                                                  std::size_t limit, int parts,
                                                  std::uint64_t* textSize = nullptr);

}  // namespace tablitsa
