// The load split over threads against the load on one thread: the same file
// must leave the same store (every cell in view or hidden, the counts).
// The first byte of the input picks the number of parts; the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "ParallelLoad.h"
#include "StringGrid.h"
#include "TableFormat.h"
#include "TableLoad.h"

using tablitsa::StringGrid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int parts = 2 + data[0] % 8;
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
    for (StringGrid* grid : {&one, &split}) {
        grid->SetCell(7, 3, "left over from an earlier table");
        grid->SetCell(0, 2000, "and further down");
    }
    tablitsa::PutTableIntoGrid(*table, one);
    tablitsa::PutTableIntoGridInParts(*table, split, parts);
    FUZZ_REQUIRE(split.ColCount() == one.ColCount());
    FUZZ_REQUIRE(split.RowCount() == one.RowCount());

    std::size_t wide = table->names.size() + 1;
    for (const std::string_view line : table->lines) {
        wide = std::max(wide, tablitsa::ParseDataLine(line, table->encoding).size() + 1);
    }
    wide = std::max<std::size_t>(wide, 8);
    std::vector<std::string_view> a(wide);
    std::vector<std::string_view> b(wide);
    const int rows = std::max(one.RowCount(), 2001) + 2;
    for (int r = 0; r < rows; ++r) {
        one.ReadRow(r, a);
        split.ReadRow(r, b);
        FUZZ_REQUIRE(a == b);
    }
    return 0;
}
