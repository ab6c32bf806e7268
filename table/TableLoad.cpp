/*
 * Turns a table file into grid rows in two steps: ReadTableFile reads and checks it without
 * touching a grid, then PutTableIntoGrid writes the result. A rejected title comes back as
 * nullopt, while a file without lines throws. LineTooLong carries only a line number, so a caller
 * that knows the path can build the full message with LineTooLongError.
 */
#include "TableLoad.h"

#include "StringGrid.h"

namespace tablitsa {

LineTooLong::LineTooLong(std::size_t line)
    : std::length_error("Строка " + std::to_string(line) + " слишком длинная"), line_(line) {}

TableFileError LineTooLongError(const std::string& path, std::size_t line) {
    return TableFileError("Строка " + std::to_string(line) + " файла \"" + path +
                          "\" слишком длинная: строка таблицы вмещает не более " +
                          std::to_string(CellStore::kMaxRowBytes) + " байт");
}

void CheckTitleFits(const std::vector<std::string>& names) {
    std::vector<std::size_t> lengths;
    lengths.reserve(names.size());
    for (const std::string& name : names) {
        lengths.push_back(name.empty() ? 1 : name.size());  // an empty name goes in as " "
    }
    if (!CellStore::RowFits(lengths)) {
        throw LineTooLong(1);
    }
}

void CheckTitleFits(const TitleNames& names) {
    if (!CellStore::RowFits(names.Cells())) {
        throw LineTooLong(1);
    }
}

TableFileError NoLinesError(const std::string& path) {
    return TableFileError("Файл \"" + path + "\" пуст: в нём нет ни одной строки таблицы");
}

std::optional<TableFile> ReadTableFile(const std::string& path) {
    TableFile table;
    table.lines = ReadTableFileLines(path);
    if (table.lines.empty()) {
        throw NoLinesError(path);
    }
    auto names = ParseTitleLine(table.lines[0]);
    if (!names) {
        return std::nullopt;
    }
    table.names = std::move(*names);
    table.encoding = table.lines.Text().encoding;
    table.byteOrderMark = table.lines.Text().byteOrderMark;
    return table;
}

void PutTableIntoGrid(const TableFile& table, StringGrid& grid) {
    // Runs before ClearCells, so a title that is too long throws while the grid still holds its
    // old table.
    CheckTitleFits(table.names);
    StringGrid::UpdateBatch batch(grid);
    grid.ClearCells();
    const int columns = static_cast<int>(table.names.size());
    // The whole title row in one write: cell by cell, every write re-encodes
    // the row, and a title of a million names would never finish.
    std::vector<std::string_view> values;
    values.reserve(table.names.size());
    for (const std::string& name : table.names) {
        // Views into table.names, which outlives the write; the literal has static storage.
        values.push_back(name.empty() ? std::string_view(" ") : std::string_view(name));
    }
    grid.SetRowCells(0, values);
    grid.SetColCount(columns);

    const int lineCount = static_cast<int>(table.lines.size());
    for (int r = 1; r < lineCount; ++r) {
        // The views last only until the next parse, so each row is stored before the next line is
        // read.
        ParseDataLineViews(table.lines[static_cast<std::size_t>(r)], values, table.encoding);
        try {
            grid.SetRowCells(r, values);
        } catch (const CellStore::RowTooLong&) {
            throw LineTooLong(static_cast<std::size_t>(r) + 1);
        }
    }
    // A title alone makes no SetRowCount call; three lines give three rows, the title included.
    if (lineCount > 1) {
        grid.SetRowCount(lineCount);
    }
}

}  // namespace tablitsa
