/*
 * Writes a grid out as table text in pieces; row_ remembers between calls where the next AppendTo
 * resumes.
 */
#include "TableTextChunks.h"

#include "StringGrid.h"

namespace tablitsa {

TableTextChunks::TableTextChunks(const StringGrid& grid)
    : grid_(grid), cells_(static_cast<std::size_t>(grid.ColCount())) {}

bool TableTextChunks::Done() const {
    return row_ >= grid_.RowCount();
}

bool TableTextChunks::AppendTo(std::string& out, std::size_t limit) {
    if (Done()) {
        return false;
    }
    const int rows = grid_.RowCount();
    // At least one line a call, whatever the limit.
    do {
        grid_.ReadRow(row_, cells_);
        // Cells a, b, c become "--a (b, c)--" in row 0 and "a (b, c)" in later rows.
        if (row_ == 0) {
            out += "--";
        }
        out += cells_[0];
        out += " (";
        for (std::size_t c = 1; c < cells_.size(); ++c) {
            if (c > 1) {
                out += ", ";
            }
            out += cells_[c];
        }
        out += row_ == 0 ? ")--\r\n" : ")\r\n";
        // The limit also counts the bytes that out held before this call.
        ++row_;
    } while (row_ < rows && out.size() < limit);
    return true;
}

}  // namespace tablitsa
