// Any bytes as a table file, through the whole load: the encoding found, the
// file read and split into lines, the title check and names, every data line, libmervsym, and the
// cell store. Each step is checked against a plain restatement of the line
// format, written for clarity rather than speed.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "TableReference.h"
#include "table/format/TableFormat.h"
#include "table/format/TableLoad.h"
#include "table/format/TableReader.h"
#include "table/store/StringGrid.h"

namespace {

using tablitsa::StringGrid;
using Texts = std::vector<std::string>;

// Decodes code point by code point: no overlong form, no surrogate, nothing
// above U+10FFFF, no sequence cut short.
bool PlainUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xF8 ? 0
                                   : lead >= 0xF0 ? 4
                                   : lead >= 0xE0 ? 3
                                   : lead >= 0xC0 ? 2
                                                  : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (b & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// The text is what comes before the first NUL; a leading UTF-8 byte-order
// mark makes it UTF-8 and is no part of it; a text with bytes above 0x7F that
// is valid UTF-8 is UTF-8; anything else is Windows-1251.
struct PlainText {
    std::string_view text;
    tablitsa::TableTextOptions options;
};

PlainText PlainTextOf(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return {bytes.substr(3), {tablitsa::TextEncoding::Utf8, true}};
    }
    const bool high = std::any_of(bytes.begin(), bytes.end(),
                                  [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    if (high && PlainUtf8(bytes)) {
        return {bytes, {tablitsa::TextEncoding::Utf8, false}};
    }
    return {bytes, {}};
}

// CR, LF and CR LF end a line, LF CR ends two, a break at the very end starts
// no further line; each line trimmed of bytes 0x00-0x20 at both ends.
Texts PlainLines(std::string_view bytes) {
    Texts lines;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t j = i;
        while (j < bytes.size() && bytes[j] != '\r' && bytes[j] != '\n') {
            ++j;
        }
        std::string line(bytes.substr(i, j - i));
        while (!line.empty() && static_cast<unsigned char>(line.front()) <= 0x20) {
            line.erase(0, 1);
        }
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20) {
            line.pop_back();
        }
        lines.push_back(line);
        i = j;
        if (i < bytes.size() && bytes[i] == '\r') {
            ++i;
        }
        if (i < bytes.size() && bytes[i] == '\n') {
            ++i;
        }
    }
    return lines;
}

std::string WithoutSeparators(std::string text) {
    for (char c : {'(', ')', ','}) {
        text.erase(std::remove(text.begin(), text.end(), c), text.end());
    }
    return text;
}

std::optional<Texts> PlainTitle(std::string_view line) {
    std::string text = WithoutSeparators(std::string(line));
    if (text.size() < 2 || !text.starts_with("--") || !text.ends_with("--")) {
        return std::nullopt;
    }
    const auto spaces = std::count(text.begin(), text.end(), ' ');
    Texts names;
    for (long i = 0; i < spaces; ++i) {
        const std::size_t p = text.find(' ');
        names.push_back(i == 0 ? text.substr(2, p - 2) : text.substr(0, p));
        text.erase(0, p + 1);
    }
    // With no space the name is what lies between the leading "--" and the
    // next hyphen.
    const std::size_t from = spaces == 0 ? 2 : 0;
    const std::size_t hyphen = text.find('-', from);
    names.push_back(text.substr(from, hyphen - from));
    return names;
}

// An odd line loses its last character: a byte in Windows-1251, in UTF-8 the
// whole of a well-formed last character (else a byte).
Texts PlainValues(std::string_view line, tablitsa::TextEncoding encoding) {
    std::string text(line);
    if (text.size() % 2 == 1) {
        std::size_t drop = 1;
        if (encoding == tablitsa::TextEncoding::Utf8) {
            std::size_t start = text.size() - 1;
            while (start > 0 && text.size() - start < 4 &&
                   (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
                --start;
            }
            if (PlainUtf8(std::string_view(text).substr(start))) {
                drop = text.size() - start;
            }
        }
        text.erase(text.size() - drop);
        text += " )";
    }
    text = WithoutSeparators(text);
    Texts values;
    std::size_t p;
    while ((p = text.find(' ')) != std::string::npos) {
        values.push_back(text.substr(0, p));
        text.erase(0, p + 1);
    }
    values.push_back(text);
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tablitsa::fuzz::MemoryFile file("table");
    file.Fill(data, size);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const PlainText plain = PlainTextOf(bytes);
    const Texts lines = PlainLines(plain.text);
    const tablitsa::TextEncoding encoding = plain.options.encoding;

    const tablitsa::TableFileLines read = tablitsa::ReadTableFileLines(file.Path());
    FUZZ_REQUIRE(read.Text() == plain.options);
    FUZZ_REQUIRE(read.size() == lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        FUZZ_REQUIRE(read[i] == lines[i]);
    }

    std::optional<tablitsa::TableFile> table;
    try {
        table = tablitsa::ReadTableFile(file.Path());
    } catch (const tablitsa::TableFileError&) {
        FUZZ_REQUIRE(lines.empty());
        return 0;
    }
    FUZZ_REQUIRE(!lines.empty());
    const std::optional<Texts> names = PlainTitle(lines[0]);
    FUZZ_REQUIRE(table.has_value() == names.has_value());
    if (!table) {
        return 0;
    }
    FUZZ_REQUIRE(table->names == *names);

    StringGrid grid;
    grid.SetCell(7, 3, "left over from an earlier table");
    tablitsa::PutTableIntoGrid(*table, grid);
    const int columns = static_cast<int>(names->size());
    FUZZ_REQUIRE(grid.ColCount() == columns);
    FUZZ_REQUIRE(grid.RowCount() == (lines.size() > 1 ? static_cast<int>(lines.size()) : 5));
    for (int c = 0; c < columns; ++c) {
        const std::string& name = (*names)[static_cast<std::size_t>(c)];
        FUZZ_REQUIRE(grid.Cell(c, 0) == (name.empty() ? " " : name));
    }
    for (std::size_t r = 1; r < lines.size(); ++r) {
        const Texts values = PlainValues(lines[r], encoding);
        FUZZ_REQUIRE(tablitsa::ParseDataLine(lines[r], encoding) == values);
        const int row = static_cast<int>(r);
        for (std::size_t j = 0; j < values.size(); ++j) {
            FUZZ_REQUIRE(grid.Cell(static_cast<int>(j), row) == values[j]);
        }
        FUZZ_REQUIRE(grid.Cell(static_cast<int>(values.size()), row).empty());
    }
    if (lines.size() <= 3) {
        FUZZ_REQUIRE(grid.Cell(7, 3).empty());  // the store started empty
    }

    FUZZ_REQUIRE(table->text == plain.options);

    // What was loaded can be saved again.
    const Texts written = tablitsa::BuildTableLines(grid, table->text);
    FUZZ_REQUIRE(static_cast<int>(written.size()) == grid.RowCount());
    return 0;
}
