#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "CellStore.h"

namespace tablitsa {

// Cell texts are Windows-1251 bytes; the window speaks Unicode. These are the
// only two crossings.
QString DecodeCp1251(std::string_view bytes);
// nullopt when the text holds a character that Windows-1251 cannot hold.
std::optional<std::string> EncodeCp1251(const QString& text);

// The UTF-8 bytes of the character each Windows-1251 byte stands for (the
// unassigned 0x98 as U+0098), for recoding a table's cells to UTF-8.
CellStore::ByteMap Utf8OfCp1251Bytes();

}  // namespace tablitsa
