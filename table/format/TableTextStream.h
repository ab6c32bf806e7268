#pragma once

#include <cstddef>

#include "fileio/ByteSink.h"
#include "table/format/TableTextWriter.h"

namespace tablitsa {

class Progress;
class StringGrid;

// Gives the grid's file text (the bytes TableTextWriter writes) to `sink` in
// pieces of about `pieceBytes`: `builders` threads build the next pieces while
// this one writes the last, so building and writing overlap and at most
// `builders` + 1 pieces are held. `progress` (may be null) is advanced by the
// bytes given. Throws what the sink throws (the builders are stopped first)
// or what building throws (std::bad_alloc). The grid must not change
// meanwhile.
void StreamTableText(const StringGrid& grid, const TableTextOptions& options, ByteSink& sink,
                     Progress* progress, std::size_t pieceBytes = std::size_t{4} << 20,
                     int builders = 2);

}  // namespace tablitsa
