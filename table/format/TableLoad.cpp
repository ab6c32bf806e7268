/*
 * Builds the load errors for empty files and oversized rows; LineTooLong carries only a line
 * number, which LoadTableFile turns into a TableFileError naming the path.
 */
#include "table/format/TableLoad.h"

#include "table/store/CellStore.h"

namespace tablitsa {

LineTooLong::LineTooLong(std::size_t line)
    : std::length_error("Строка " + std::to_string(line) + " слишком длинная"), line_(line) {}

TableFileError LineTooLongError(const std::string& path, std::size_t line) {
    return TableFileError("Строка " + std::to_string(line) + " файла \"" + path +
                          "\" слишком длинная: строка таблицы вмещает не более " +
                          std::to_string(CellStore::kMaxRowBytes) + " байт");
}

void CheckTitleFits(const TitleNames& names) {
    // Measures the cells InstallTable later puts in row 0, where an empty name takes one space.
    if (!CellStore::RowFits(names.Cells())) {
        throw LineTooLong(1);
    }
}

TableFileError NoLinesError(const std::string& path) {
    return TableFileError("Файл \"" + path + "\" пуст: в нём нет ни одной строки таблицы");
}

}  // namespace tablitsa
