// The load split over threads, and the load a piece at a time, against the
// load on one thread: the same file must leave the same store (every cell in
// view or hidden, the counts), and the piece load the same names, line count
// and encoding. The first byte of the input picks the number of parts and the
// piece size (a few bytes, so pieces cut lines, breaks and letters); the rest
// is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "TableReference.h"
#include "table/format/TableFormat.h"
#include "table/format/TableLoad.h"
#include "table/format/TableReader.h"
#include "table/store/StringGrid.h"

using tablitsa::StringGrid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int parts = 2 + data[0] % 8;
    const std::size_t pieceBytes = 1 + data[0] / 8;
    static tablitsa::fuzz::MemoryFile file("table");
    file.Fill(data + 1, size - 1);
    std::optional<tablitsa::TableFile> table;
    try {
        table = tablitsa::ReadTableFile(file.Path());
    } catch (const tablitsa::TableFileError&) {
        return 0;
    }
    if (!table) {
        return 0;
    }

    StringGrid one;
    StringGrid split;
    StringGrid pieces;
    for (StringGrid* grid : {&one, &split, &pieces}) {
        grid->SetCell(7, 3, "left over from an earlier table");
        grid->SetCell(0, 2000, "and further down");
    }
    tablitsa::PutTableIntoGrid(*table, one);
    tablitsa::PutTableIntoGridInParts(*table, split, parts);
    FUZZ_REQUIRE(split.ColCount() == one.ColCount());
    FUZZ_REQUIRE(split.RowCount() == one.RowCount());
    tablitsa::LoadOptions options;
    options.pieceBytes = pieceBytes;
    options.parts = parts;
    const auto loaded = tablitsa::LoadTableFile(file.Path(), pieces, options);
    FUZZ_REQUIRE(loaded.has_value());
    FUZZ_REQUIRE(loaded->names == table->names);
    FUZZ_REQUIRE(loaded->lineCount == static_cast<int>(table->lines.size()));
    FUZZ_REQUIRE(loaded->text == table->text);
    FUZZ_REQUIRE(pieces.ColCount() == one.ColCount());
    FUZZ_REQUIRE(pieces.RowCount() == one.RowCount());

    std::size_t wide = table->names.size() + 1;
    for (const std::string_view line : table->lines) {
        wide = std::max(wide, tablitsa::ParseDataLine(line, table->text.encoding).size() + 1);
    }
    wide = std::max<std::size_t>(wide, 8);
    std::vector<std::string_view> a(wide);
    std::vector<std::string_view> b(wide);
    std::vector<std::string_view> c(wide);
    const int rows = std::max(one.RowCount(), 2001) + 2;
    for (int r = 0; r < rows; ++r) {
        one.ReadRow(r, a);
        split.ReadRow(r, b);
        pieces.ReadRow(r, c);
        FUZZ_REQUIRE(a == b);
        FUZZ_REQUIRE(a == c);
    }
    return 0;
}
