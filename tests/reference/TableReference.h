#pragma once

// The table text's reference forms: simple, whole-table ways of writing and
// reading it that the tests, the benchmarks and the fuzzers hold the program's
// own (streamed, piecewise, parallel) ways to.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/format/TableReader.h"
#include "table/format/TableTextWriter.h"

namespace tablitsa {

class StringGrid;

// The file's content: every line followed by CR LF, the last one included.
std::string JoinTableLines(std::span<const std::string> lines);

// JoinTableLines(BuildTableLines(grid, options)) built at once: the whole
// text written into one string of its exact length.
std::string BuildTableText(const StringGrid& grid, const TableTextOptions& options = {});

// Title names compared with names given, or with other names.
bool operator==(const TitleNames& names, const std::vector<std::string>& strings);
bool operator==(const TitleNames& names, const TitleNames& other);

// A table file read whole: what a load finds (no LoadFinding), and the
// file's lines, line 0 the title line.
struct TableFile : LoadedTable {
    TableFileLines lines;
};

// Reads and checks the table file at `path`, and finds its encoding. nullopt
// when its title line is rejected. Throws TableFileError when the file cannot
// be read or holds no line at all.
std::optional<TableFile> ReadTableFile(const std::string& path);

// Puts a table into the grid as a load does, line by line on this thread, in
// one update batch: the store starts empty (no text of an earlier table
// survives), the names go into row 0 (an empty name as " "), ColCount becomes
// the number of names, every data line's values go into its row (values
// beyond the last column stay in hidden cells), and RowCount becomes the
// number of lines when there are data lines. Data lines are read in the
// file's encoding. Throws LineTooLong for a line whose row would not fit, the
// grid then left part-filled.
void PutTableIntoGrid(const TableFile& table, StringGrid& grid);

// The same through TableLinesParser, the whole file one piece, its lines
// split into `parts` runs (below 1 counts as 1). The grid ends exactly as
// PutTableIntoGrid leaves it; on a throw it is untouched.
void PutTableIntoGridInParts(const TableFile& table, StringGrid& grid, int parts);

// PutTableIntoGridInParts with the runs picked by the cores.
void PutTableIntoGridParallel(const TableFile& table, StringGrid& grid);

// `utf8` (ASCII and the Cyrillic letters Windows-1251 holds) in `encoding`,
// worked out letter by letter: the tests' and benchmarks' texts are written
// in UTF-8. nullopt for a character Windows-1251 has no letter for here.
std::optional<std::string> InEncoding(TextEncoding encoding, std::string_view utf8);

}  // namespace tablitsa
