#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "table/format/TableTextWriter.h"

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
    std::uint64_t TotalSize() { return writer_.TotalSize(); }

    // Appends whole lines, each followed by CR LF, to `out`: at least one,
    // then more until `out` holds at least `limit` bytes or every line is in;
    // a line longer than the room left still goes in whole. Returns false,
    // appending nothing, once every line has been given.
    bool AppendTo(std::string& out, std::size_t limit);

    // Whether every line has been given.
    bool Done() const { return row_ >= writer_.LineCount(); }

private:
    TableTextWriter writer_;
    int row_ = 0;
};

}  // namespace tablitsa
