#include "TableTextChunks.h"

namespace tablitsa {

TableTextChunks::TableTextChunks(const StringGrid& grid, const TableTextOptions& options)
    : writer_(grid, options) {}

bool TableTextChunks::AppendTo(std::string& out, std::size_t limit) {
    if (Done()) {
        return false;
    }
    const int rows = writer_.LineCount();
    // At least one line a call, whatever the limit.
    do {
        writer_.Write(row_, row_ + 1, out);
        ++row_;
    } while (row_ < rows && out.size() < limit);
    return true;
}

}  // namespace tablitsa
