#pragma once

// Table files that tests make by the size they need.

#include <string>

namespace tablitsa::test {

// The text of a table file of `columns` columns and `rows` data rows, as the
// program writes it: names C0, C1, …; each row's key k1, k2, …, then the
// values v1, v2, ….
inline std::string MakeTable(int columns, int rows) {
    std::string text = "--C0 (";
    for (int c = 1; c < columns; ++c) {
        text += (c > 1 ? ", C" : "C") + std::to_string(c);
    }
    text += ")--\r\n";
    for (int r = 1; r <= rows; ++r) {
        text += "k" + std::to_string(r) + " (";
        for (int c = 1; c < columns; ++c) {
            text += (c > 1 ? ", v" : "v") + std::to_string(c);
        }
        text += ")\r\n";
    }
    return text;
}

}  // namespace tablitsa::test
