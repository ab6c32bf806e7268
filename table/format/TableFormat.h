#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/SystemError.h"
#include "table/format/EncodingDetect.h"
#include "table/format/TableTextWriter.h"
#include "table/store/Arena.h"

namespace tablitsa {

class StringGrid;

// A table file that could not be opened, read or written. The message, in
// Russian, names the file; the error number gives the system's reason.
class TableFileError : public SystemError {
public:
    using SystemError::SystemError;
};

// The column names of a title line, held as views into one copy of its text
// that the object owns, so that a title of 300,000 names costs no string of
// its own for each. Moves keep the views valid.
class TitleNames {
public:
    TitleNames() = default;
    // Moved only: a copy's cells would still view the first one's text.
    TitleNames(TitleNames&&) = default;
    TitleNames& operator=(TitleNames&&) = default;
    TitleNames(const TitleNames&) = delete;
    TitleNames& operator=(const TitleNames&) = delete;

    std::size_t size() const { return cells_.size(); }
    bool empty() const { return cells_.empty(); }
    // Name i, empty when the line gives an empty name.
    std::string_view operator[](std::size_t i) const {
        return cells_[i] == kEmptyNameCell ? std::string_view() : cells_[i];
    }
    // The title row's cells: the names, an empty one as kEmptyNameCell (a
    // name never holds a space, so that cell stands for nothing else).
    std::span<const std::string_view> Cells() const { return cells_; }
    std::vector<std::string> Strings() const;

    static constexpr std::string_view kEmptyNameCell = " ";

private:
    friend std::optional<TitleNames> ParseTitleNames(std::string_view line);
    // Written once, megabytes for a wide table: in huge pages.
    std::vector<char, LargeBufferAllocator<char>> text_;  // the line, separators removed
    std::vector<std::string_view, LargeBufferAllocator<std::string_view>> cells_;
};

// The column names held by a trimmed title line, or nullopt when the line is
// rejected (its text, separators removed, does not begin and end with "--").
[[nodiscard]] std::optional<TitleNames> ParseTitleNames(std::string_view line);
// The same names, each in a string of its own.
[[nodiscard]] std::optional<std::vector<std::string>> ParseTitleLine(std::string_view line);

// The values held by a trimmed data line, for columns 0, 1, ... of its row.
// Always at least one value. A line of an odd number of bytes loses its last
// character: one byte in Windows-1251, all the bytes of a well-formed last
// character in UTF-8 (one byte when it is not well-formed).
std::vector<std::string> ParseDataLine(std::string_view line,
                                       TextEncoding encoding = TextEncoding::Windows1251);

// The whole work of one data line: ParseDataLine without a copy of each
// value. `values` is filled with views that stay valid until this thread next
// parses a line or calls libmervsym. Safe to call from several threads at
// once, each on its own lines.
void ParseDataLineViews(std::string_view line, std::vector<std::string_view>& values,
                        TextEncoding encoding = TextEncoding::Windows1251);

}  // namespace tablitsa
