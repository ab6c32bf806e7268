// A grid is saved and loaded again. The read-back check must say exactly
// whether the cells in view come back as they were; when it finds nothing,
// saving what was loaded gives the same bytes. A grid whose cells hold no
// separator comes back whatever the check says, but for what the format itself
// changes: an empty name loads as " ", and a table of one column loads with a
// second, empty one.
//
// Input: a byte of columns, a byte of rows, a byte of text options (the low
// two bits: Windows-1251, UTF-8, UTF-8 with the byte-order mark; the next bit:
// cells taken as they come, separators and all), then for every cell in row
// order a length byte and that many bytes of text (cut short when the input
// ends).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "ReadBackTruth.h"
#include "TableReference.h"
#include "table/format/ReadBackCheck.h"
#include "table/format/TableFormat.h"
#include "table/format/TableLoad.h"
#include "table/store/StringGrid.h"

namespace {

using tablitsa::StringGrid;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::string Text(std::size_t length) {
        length = std::min(length, size_ - pos_);
        std::string text(reinterpret_cast<const char*>(data_ + pos_), length);
        pos_ += length;
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Takes out what the format reads as structure: the separators, the bytes
// that end a line or the text, a hyphen in the last name, and at the start of
// a data line's key the bytes that trimming removes. An empty key would let
// trimming shift the row, so it becomes "k".
std::string CellText(std::string text, int col, int row, int cols) {
    auto drop = [&](auto pred) {
        text.erase(std::remove_if(text.begin(), text.end(), pred), text.end());
    };
    drop([](char c) {
        return c == ' ' || c == ',' || c == '(' || c == ')' || c == '\0' || c == '\r' || c == '\n';
    });
    if (row == 0 && col == cols - 1 && cols > 1) {
        drop([](char c) { return c == '-'; });
    }
    if (row > 0 && col == 0) {
        const auto first = std::find_if(
            text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x20; });
        text.erase(text.begin(), first);
        if (text.empty()) {
            text = "k";
        }
    }
    return text;
}

const tablitsa::TableTextOptions kOptions[] = {
    {},
    {tablitsa::TextEncoding::Utf8, false},
    {tablitsa::TextEncoding::Utf8, true},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tablitsa::fuzz::MemoryFile file("round-trip");
    Input in(data, size);
    const int cols = 1 + in.Byte() % 12;
    const int rows = 1 + in.Byte() % 12;
    const std::uint8_t mode = in.Byte();
    const tablitsa::TableTextOptions options = kOptions[(mode & 3) % 3];
    const bool raw = (mode & 4) != 0;
    StringGrid saved;
    saved.SetColCount(cols);
    saved.SetRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            std::string text = in.Text(in.Byte() % 24);
            saved.SetCell(c, r, raw ? text : CellText(std::move(text), c, r, cols));
        }
    }
    // Cells out of view are never written.
    saved.SetCell(cols, 0, std::string_view("hidden\0", 7));
    saved.SetCell(0, rows, std::string_view("hidden\0", 7));

    static const tablitsa::truth::MemoryFile memory;
    const tablitsa::truth::LoadedBack back = tablitsa::truth::SaveAndLoad(saved, options, memory);
    const bool loadsBack = tablitsa::truth::LoadsBackAsShown(saved, options, back);
    FUZZ_REQUIRE(tablitsa::CheckReadBack(saved, options, 3).empty() == loadsBack);
    if (loadsBack) {
        FUZZ_REQUIRE(tablitsa::BuildTableText(*back.grid, back.file->text) == back.text);
    }
    if (raw) {
        return 0;
    }

    const std::string bytes = tablitsa::JoinTableLines(tablitsa::BuildTableLines(saved, options));
    FUZZ_REQUIRE(bytes == back.text);
    FUZZ_REQUIRE(bytes.find('\0') == std::string::npos);
    file.Fill(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());

    const std::optional<tablitsa::TableFile> table = tablitsa::ReadTableFile(file.Path());
    FUZZ_REQUIRE(table.has_value());
    StringGrid loaded;
    tablitsa::PutTableIntoGrid(*table, loaded);

    FUZZ_REQUIRE(loaded.ColCount() == (cols == 1 ? 2 : cols));
    FUZZ_REQUIRE(loaded.RowCount() == (rows > 1 ? rows : StringGrid().RowCount()));
    for (int c = 0; c < cols; ++c) {
        const std::string_view name = saved.Cell(c, 0);
        FUZZ_REQUIRE(loaded.Cell(c, 0) == (name.empty() ? " " : name));
    }
    for (int r = 1; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            FUZZ_REQUIRE(loaded.Cell(c, r) == saved.Cell(c, r));
        }
    }
    if (cols == 1) {
        FUZZ_REQUIRE(loaded.Cell(1, 0) == " ");
        for (int r = 1; r < rows; ++r) {
            FUZZ_REQUIRE(loaded.Cell(1, r).empty());
        }
    }
    return 0;
}
