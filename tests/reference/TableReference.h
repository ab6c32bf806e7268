#pragma once

// The table text's reference forms: simple, whole-table ways of writing and
// reading it that the tests, the benchmarks and the fuzzers hold the program's
// own (streamed, piecewise, parallel) ways to.

#include <span>
#include <string>

#include "TableTextWriter.h"

namespace tablitsa {

class StringGrid;

// The file's content: every line followed by CR LF, the last one included.
std::string JoinTableLines(std::span<const std::string> lines);

// JoinTableLines(BuildTableLines(grid, options)) built at once: the whole
// text written into one string of its exact length.
std::string BuildTableText(const StringGrid& grid, const TableTextOptions& options = {});

}  // namespace tablitsa
