#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "table/format/TableFormat.h"

namespace tablitsa {

// The error of a file that holds no line at all (empty, or a NUL first).
[[nodiscard]] TableFileError NoLinesError(const std::string& path);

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
[[nodiscard]] TableFileError LineTooLongError(const std::string& path, std::size_t line);

// Throws LineTooLong(1) when the row of these names would not fit.
void CheckTitleFits(const TitleNames& names);

}  // namespace tablitsa
