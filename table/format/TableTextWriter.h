#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/format/EncodingDetect.h"

namespace tablitsa {

class StringGrid;

// The length of line `row` of the file text, CR LF included, given the row's
// cells in view (a title cell of one space is written as an empty name).
std::uint64_t TableLineSize(int row, std::span<const std::string_view> cells);

// Writes a grid's cells in view as the file's text: the title line from row
// 0, then one data line per data row, each followed by CR LF, line 0 after
// the byte-order mark when `options` write one. A title cell of a single
// space (how a load keeps an empty name) is written as the empty name;
// nothing else is trimmed or escaped. Any run of lines can be written, into
// any string, so the text is built whole, in pieces, or on several threads
// (one writer each). The grid must not change while a writer is in use.
class TableTextWriter {
public:
    TableTextWriter(const StringGrid& grid, const TableTextOptions& options);

    int LineCount() const;
    // The length of the whole text, byte-order mark included.
    std::uint64_t TotalSize();
    // Appends lines [first, end), each followed by CR LF, to `out`.
    void Write(int first, int end, std::string& out);
    // Line `row` alone, without its CR LF, in a string of its own length.
    std::string Line(int row);

private:
    // Reads row `row` into cells_; gives the length of its line without CR LF.
    std::size_t ReadCells(int row);
    // Appends the line of the row in cells_, without CR LF.
    void Encode(int row, std::string& out) const;

    const StringGrid& grid_;
    TableTextOptions options_;
    std::vector<std::string_view> cells_;
};

// The length of the text TableTextWriter writes for the grid.
std::uint64_t TableTextSize(const StringGrid& grid, const TableTextOptions& options);

// The lines of the grid's file text, each in a string of its own, without
// CR LF; line 0 begins with the byte-order mark when `options` ask for one.
std::vector<std::string> BuildTableLines(const StringGrid& grid,
                                         const TableTextOptions& options = {});

}  // namespace tablitsa
