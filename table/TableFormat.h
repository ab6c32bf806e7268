#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "SystemError.h"

namespace tablitsa {

class StringGrid;

// A table file that could not be opened, read or written. The message, in
// Russian, names the file; the error number gives the system's reason.
class TableFileError : public SystemError {
public:
    using SystemError::SystemError;
};

// The lines of a table file, trimmed. Owns the file's bytes; the lines are
// views into them and stay valid as long as this object (moves included).
class TableFileLines {
public:
    TableFileLines() = default;

    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    std::string_view operator[](std::size_t i) const { return lines_[i]; }
    auto begin() const { return lines_.begin(); }
    auto end() const { return lines_.end(); }
    std::span<const std::string_view> Lines() const { return lines_; }

private:
    friend TableFileLines ReadTableFileLines(const std::string& path);
    struct FreeBytes {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, FreeBytes> bytes_;
    std::vector<std::string_view> lines_;
};

// The lines of a table file for the grid's cells in view: the title line from
// row 0, then one data line per data row. Nothing is trimmed or escaped.
std::vector<std::string> BuildTableLines(const StringGrid& grid);

// The file's content: every line followed by CR LF, the last one included.
std::string JoinTableLines(std::span<const std::string> lines);

// JoinTableLines(BuildTableLines(grid)) built at once: the same bytes without
// a string of its own for every line, so a large table is turned into its
// file in a fraction of the time and the memory.
std::string BuildTableText(const StringGrid& grid);

// Reads the whole file and splits it into trimmed lines. CR, LF and CR LF end
// a line, LF CR ends two; the first NUL ends the text; a break at the very end
// starts no further line. Throws TableFileError when the file cannot be opened
// or read.
TableFileLines ReadTableFileLines(const std::string& path);

// The column names held by a trimmed title line, or nullopt when the line is
// rejected (its text, separators removed, does not begin and end with "--").
std::optional<std::vector<std::string>> ParseTitleLine(std::string_view line);

// The values held by a trimmed data line, for columns 0, 1, ... of its row.
// Always at least one value.
std::vector<std::string> ParseDataLine(std::string_view line);

// ParseDataLine without a copy of each value: `values` is filled with views
// that stay valid until this thread next parses a line or calls libmervsym.
void ParseDataLineViews(std::string_view line, std::vector<std::string_view>& values);

}  // namespace tablitsa
