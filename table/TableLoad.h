#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TableFormat.h"

namespace tablitsa {

class StringGrid;

// A table file read whole and its title line checked, before anything of the
// grid is touched.
struct TableFile {
    std::vector<std::string> names;  // columns 0..n, as the title line gives them
    TableFileLines lines;            // line 0 is the title line, then the data lines
    // What the file's bytes were found to be; Save writes the table back so.
    TextEncoding encoding = TextEncoding::Windows1251;
    bool byteOrderMark = false;

    int DataLineCount() const { return static_cast<int>(lines.size()) - 1; }
    TableTextOptions TextOptions() const { return {encoding, byteOrderMark}; }
};

// The error of a file that holds no line at all (empty, or a NUL first).
TableFileError NoLinesError(const std::string& path);

// A line whose row the cell store cannot hold; lines count from 1, the title
// line first.
class LineTooLong : public std::length_error {
public:
    explicit LineTooLong(std::size_t line);
    std::size_t Line() const { return line_; }

private:
    std::size_t line_;
};

// The error of such a line in the file at `path`.
TableFileError LineTooLongError(const std::string& path, std::size_t line);

// Throws LineTooLong(1) when the row of these names would not fit.
void CheckTitleFits(const std::vector<std::string>& names);
void CheckTitleFits(const TitleNames& names);

// Reads and checks the table file at `path`, and finds its encoding. nullopt
// when its title line is rejected. Throws TableFileError when the file cannot be read or holds no
// line at all.
std::optional<TableFile> ReadTableFile(const std::string& path);

// Puts a table into the grid as a load does, in one update batch: the store
// starts empty (no text of an earlier table survives), the names go into row 0
// (an empty name as " "), ColCount becomes the number of names, every data
// line's values go into its row (values beyond the last column stay in hidden
// cells), and RowCount becomes the number of lines when there are data lines.
// Data lines are read in the file's encoding. Throws LineTooLong for a line
// whose row would not fit, the grid then left part-filled.
void PutTableIntoGrid(const TableFile& table, StringGrid& grid);

}  // namespace tablitsa
