#pragma once

#include "TableLoad.h"

namespace tablitsa {

class StringGrid;

// PutTableIntoGrid with the data lines split into `parts` runs of lines, each
// parsed into a store of its own on a thread of its own (the first on the
// calling thread), then moved into the grid. The grid ends exactly as
// PutTableIntoGrid leaves it: cells, hidden cells, counts, one update batch.
// parts below 1 counts as 1. Throws what the parse throws (std::bad_alloc);
// the grid is then untouched.
void PutTableIntoGridInParts(const TableFile& table, StringGrid& grid, int parts);

// PutTableIntoGridInParts on every core the machine has, at most a few, when
// the table is large enough for threads to pay; otherwise on this thread.
void PutTableIntoGridParallel(const TableFile& table, StringGrid& grid);

}  // namespace tablitsa
