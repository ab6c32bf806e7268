#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "CellStore.h"

namespace tablitsa {

// A Windows-1251 table's cell texts are its bytes; the window speaks Unicode.
// These cross between the two for that encoding; CodecFor (TextCodec.h) gives
// the crossing for the table's own encoding.
QString DecodeCp1251(std::string_view bytes);
// nullopt when the text holds a character that Windows-1251 cannot hold.
std::optional<std::string> EncodeCp1251(const QString& text);

// The UTF-8 bytes of the character each Windows-1251 byte stands for (the
// unassigned 0x98 as U+0098), for recoding a table's cells to UTF-8.
CellStore::ByteMap Utf8OfCp1251Bytes();

}  // namespace tablitsa
