#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tablitsa {

// Value types, numbered as the Windows registry numbers them.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

// The data of a 32-bit integer value: its 4 bytes, the lowest first.
std::string DwordData(std::uint32_t n);
// The integer whose data `data` is; `data` must be 4 bytes long.
std::uint32_t DwordOf(std::string_view data);

struct RegValue {
    std::string name;
    std::uint32_t type = 0;
    std::string data;  // the raw bytes; a string ends with its zero byte
    bool operator==(const RegValue&) const = default;
};

// The text of a key's values file, one line per value:
//
//   "name"="text"               string, the text and one zero byte
//   "name"=str(2):"text"        expandable string, likewise
//   "name"=dword:0000000a       32-bit integer, 4 bytes little-endian
//   "name"=hex(N):0a,00,ff      any other type N (in hex), or data that the
//                               forms above cannot hold; "hex:" is type 3
//
// Names and texts escape \ and " with a backslash, and line feed, carriage
// return and the zero byte as \n, \r and \0; every other byte is kept as it
// is (the texts are 8-bit, not UTF-8). Blank lines and lines that start with
// ';' are comments. A line in none of these forms is damaged: it is kept as
// a comment, ';' and its bytes, so a rewrite drops no text an administrator
// may want back and the file reads cleanly again.
struct ValuesLine {
    std::optional<RegValue> value;  // empty for a comment
    std::string text;               // the line as stored, without its line feed
};

struct ValuesText {
    // In file order. A value line that is not changed is written back byte
    // for byte as it was read.
    std::vector<ValuesLine> lines;
    // The first damaged line, counted from 1; 0 when there is none.
    std::size_t firstDamagedLine = 0;

    // The last value of that name, or null.
    const RegValue* Find(std::string_view name) const;
    // Replaces the value of that name where it first stood, dropping any
    // further lines of the same name, or appends it.
    void Set(RegValue value);
};

ValuesText ParseValues(std::string_view file);
// Every line ends with a line feed.
std::string FormatValues(const ValuesText& text);
std::string FormatValueLine(const RegValue& value);

}  // namespace tablitsa
