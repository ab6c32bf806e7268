#pragma once

#include <string>
#include <vector>

#include "table/store/StringGrid.h"

namespace tablitsa::test {

// Gives `g` the counts `cols` × `rows` and the cells `cells[row][col]`; cells
// may reach beyond the counts, as hidden cells do.
inline void Fill(StringGrid& g, int cols, int rows,
                 const std::vector<std::vector<std::string>>& cells) {
    g.SetColCount(cols);
    g.SetRowCount(rows);
    for (int r = 0; r < static_cast<int>(cells.size()); ++r) {
        for (int c = 0; c < static_cast<int>(cells[r].size()); ++c) {
            g.SetCell(c, r, cells[r][c]);
        }
    }
}

// The same with as many rows as `cells` gives.
inline void Fill(StringGrid& g, int cols, const std::vector<std::vector<std::string>>& cells) {
    Fill(g, cols, static_cast<int>(cells.size()), cells);
}

}  // namespace tablitsa::test
