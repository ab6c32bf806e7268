#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TableFormat.h"

namespace tablitsa {

class StringGrid;

// Builds a grid's file text a few lines at a time, into a buffer the caller
// reuses: the same bytes as BuildTableText(grid, options), without ever
// holding the whole text. The grid must not change while the builder is in
// use.
class TableTextChunks {
public:
    explicit TableTextChunks(const StringGrid& grid, const TableTextOptions& options = {});

    // The length of the whole text, byte-order mark included.
    std::uint64_t TotalSize() const;

    // Appends whole lines, each followed by CR LF, to `out`: at least one,
    // then more until `out` holds at least `limit` bytes or every line is in;
    // a line longer than the room left still goes in whole. Returns false,
    // appending nothing, once every line has been given.
    bool AppendTo(std::string& out, std::size_t limit);

    // Whether every line has been given.
    bool Done() const;

private:
    const StringGrid& grid_;
    TableTextOptions options_;
    int row_ = 0;
    std::vector<std::string_view> cells_;
};

// The length of line `row` of the file text, CR LF included, given the row's
// cells in view (a title cell of one space is written as an empty name).
std::uint64_t TableLineSize(int row, std::span<const std::string_view> cells);

// Appends lines [first, end) of the grid's file text to `out`, each followed
// by CR LF, line 0 after the byte-order mark when `options` write one: the
// bytes BuildTableText gives for those lines. `cells` is scratch of any size.
void AppendTableLines(const StringGrid& grid, const TableTextOptions& options, int first, int end,
                      std::string& out, std::vector<std::string_view>& cells);

}  // namespace tablitsa
