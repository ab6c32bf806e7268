#include "TableReference.h"
#include "table/store/Arena.h"

namespace tablitsa {

std::string JoinTableLines(std::span<const std::string> lines) {
    std::size_t size = 0;
    for (const auto& line : lines) {
        size += line.size() + 2;
    }
    std::string text;
    text.reserve(size);
    AdviseHugePages(text.data(), size);
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string BuildTableText(const StringGrid& grid, const TableTextOptions& options) {
    TableTextWriter writer(grid, options);
    const auto size = static_cast<std::size_t>(writer.TotalSize());
    std::string text;
    text.reserve(size);
    AdviseHugePages(text.data(), size);
    writer.Write(0, writer.LineCount(), text);
    return text;
}

}  // namespace tablitsa
