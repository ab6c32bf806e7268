#include <algorithm>
#include <stdexcept>

#include "TableReference.h"
#include "table/store/StringGrid.h"

namespace tablitsa {

std::optional<TableFile> ReadTableFile(const std::string& path) {
    TableFile table;
    table.lines = ReadTableFileLines(path);
    if (table.lines.empty()) {
        throw NoLinesError(path);
    }
    auto names = ParseTitleNames(table.lines[0]);
    if (!names) {
        return std::nullopt;
    }
    table.names = std::move(*names);
    table.lineCount = static_cast<int>(table.lines.size());
    table.text = table.lines.Text();
    return table;
}

bool operator==(const TitleNames& names, const std::vector<std::string>& strings) {
    if (names.size() != strings.size()) {
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != strings[i]) {
            return false;
        }
    }
    return true;
}

bool operator==(const TitleNames& names, const TitleNames& other) {
    return std::equal(names.Cells().begin(), names.Cells().end(), other.Cells().begin(),
                      other.Cells().end());
}

void PutTableIntoGrid(const TableFile& table, StringGrid& grid) {
    CheckTitleFits(table.names);
    StringGrid::UpdateBatch batch(grid);
    grid.ClearCells();
    // The whole title row in one write: cell by cell, every write re-encodes
    // the row, and a title of a million names would never finish.
    grid.SetRowCells(0, table.names.Cells());
    grid.SetColCount(static_cast<int>(table.names.size()));

    std::vector<std::string_view> values;
    const int lineCount = static_cast<int>(table.lines.size());
    for (int r = 1; r < lineCount; ++r) {
        ParseDataLineViews(table.lines[static_cast<std::size_t>(r)], values, table.text.encoding);
        try {
            grid.SetRowCells(r, values);
        } catch (const CellStore::RowTooLong&) {
            throw LineTooLong(static_cast<std::size_t>(r) + 1);
        }
    }
    if (lineCount > 1) {
        grid.SetRowCount(lineCount);
    }
}

namespace {

// The whole file as one piece of TableLinesParser; `parts` 0 picks the runs
// by the cores.
void PutThroughParser(const TableFile& table, StringGrid& grid, int parts) {
    LoadOptions options;
    options.parts = parts;
    options.findLosses = false;
    TableLinesParser parser(options);
    // A TableFile was read with its title line: the parser takes it too.
    if (!parser.Parse(table.lines.Lines(), table.text.encoding)) {
        throw std::logic_error("the parser rejected a title line ReadTableFile took");
    }
    parser.Install(grid, table.text);
}

}  // namespace

void PutTableIntoGridInParts(const TableFile& table, StringGrid& grid, int parts) {
    PutThroughParser(table, grid, std::max(parts, 1));
}

void PutTableIntoGridParallel(const TableFile& table, StringGrid& grid) {
    PutThroughParser(table, grid, 0);
}

}  // namespace tablitsa
