#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/TableHistory.h"
#include "table/store/CellStore.h"

namespace tablitsa {

class Progress;
class StringGrid;

// A block of cells as spreadsheets put it on the clipboard: values separated
// by tabs, lines by line ends; a value holding a tab, a line end or a quote
// is quoted ("…", a quote inside doubled). Texts here are UTF-8.

// The lines of a block, each its values in order; lines may differ in length.
struct BlockLines {
    std::vector<std::vector<std::string>> lines;

    // The longest line's number of values.
    std::size_t Width() const;
};

// Splits `text` into lines at "\n" or "\r\n" (a line end at the very end
// makes no line of its own) and each line into values at tabs, undoing the
// quoting. A value that opens a quote never closed is taken as it stands.
BlockLines ParseBlockText(std::string_view text);

// Where the values that cleaning changed are: how many, and the first in
// reading order (line and value counted from 0).
struct BlockCleaning {
    std::size_t values = 0;
    std::size_t firstLine = 0;
    std::size_t firstValue = 0;
};

// Drops from `value` what a cell of the table file cannot keep: the format's
// separators (space, comma, both parentheses), control characters (below
// U+0020) and the byte-order mark U+FEFF. Tells whether anything went.
bool CleanBlockValue(std::string& value);
// Cleans every value of the block.
BlockCleaning CleanBlock(BlockLines& block);

// The cells of `block` placed with its first value at Cells[col, row], line
// i in row row + i and value j in column col + j; moved out of the block.
std::vector<CellText> BlockCells(BlockLines&& block, int col, int row);

// A rectangle of cells: columns [col, col + cols), rows [row, row + rows).
struct CellRange {
    int col = 0;
    int row = 0;
    int cols = 0;
    int rows = 0;
};

// Appends `value` to `out` as a value of block text, quoted when it must be.
void AppendBlockValue(std::string& out, std::string_view value);

// The block text of the cells of `range`, a line end after each row. Each
// byte b of a cell becomes map[b] when `map` is given (a table of another
// encoding than UTF-8). `progress`, when given, counts the rows and may
// cancel (WorkCancelled).
std::string FormatBlock(const StringGrid& grid, const CellRange& range,
                        const CellStore::ByteMap* map = nullptr, Progress* progress = nullptr);
// The cells of `range` that hold a text, each with the empty text: what
// clearing the range writes. `progress` as for FormatBlock.
std::vector<CellText> EmptiedCells(const StringGrid& grid, const CellRange& range,
                                   Progress* progress = nullptr);
// How many bytes FormatBlock would give, read without building the text.
std::uint64_t FormatBlockSize(const StringGrid& grid, const CellRange& range,
                              const CellStore::ByteMap* map = nullptr,
                              Progress* progress = nullptr);

}  // namespace tablitsa
