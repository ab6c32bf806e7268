#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "table/format/LoadFinding.h"
#include "table/format/ReadBackCheck.h"
#include "table/format/TableFormat.h"

class QWidget;

namespace tablitsa {

class StringGrid;

// Says, in Russian, where and why the grid's table would not load back from
// its file as shown: «Строка 3, столбец «Город»: …», «Заголовок, столбец 2: …»,
// or the table's own reason alone. Column names are shown in the table's
// encoding; an empty name is shown by its number.
QString DescribeReadBackProblem(const ReadBackProblem& problem, const StringGrid& grid,
                                const TableTextOptions& options);

// Before the grid's table is written with `options`: the options to write
// it with. `options` when it would load back as shown, or when the user,
// warned in a modal box captioned with the application title that names the
// first few cells concerned, chose «Сохранить» (the default, Return); nothing
// for «Отмена» (Escape) or a box closed any other way. When the one reason is
// that Windows-1251 text would read back as UTF-8, the box also offers
// «Сохранить в UTF-8», which gives UTF-8 without the byte-order mark. When the
// table loads back and `textSize` is given, it gets the length of the file's
// text, which the save then need not count. A `finding` that is not empty is
// listed in the same box, asked even when the table loads back.
std::optional<TableTextOptions> ConfirmReadBack(QWidget* parent, const StringGrid& grid,
                                                const TableTextOptions& options,
                                                std::optional<std::uint64_t>* textSize = nullptr,
                                                const LoadFinding* finding = nullptr);

}  // namespace tablitsa
