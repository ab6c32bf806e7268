#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace tablitsa {

// Cell texts are Windows-1251 bytes; the window speaks Unicode. These are the
// only two crossings.
QString DecodeCp1251(std::string_view bytes);
// nullopt when the text holds a character that Windows-1251 cannot hold.
std::optional<std::string> EncodeCp1251(const QString& text);

}  // namespace tablitsa
