#include "document/FindReplace.h"

#include <string>
#include <utility>

#include "table/format/TableFormat.h"
#include "table/store/StringGrid.h"

namespace tablitsa {

namespace {

// The cell's text with the matches replaced, or nullopt without a match.
std::optional<std::string> Replaced(const TextMatcher& matcher, CellPlace place,
                                    std::string_view text, std::string_view with,
                                    std::uint64_t* count = nullptr) {
    std::string out;
    const std::size_t replaced = matcher.Replace(SearchedText(text, place.row), with, out);
    if (replaced == 0) {
        return std::nullopt;
    }
    if (count != nullptr) {
        *count += replaced;
    }
    if (place.row == 0 && out.empty()) {
        out = TitleNames::kEmptyNameCell;
    }
    return out;
}

}  // namespace

std::optional<EditCell> ReplaceInCell(const StringGrid& grid, const TextMatcher& matcher,
                                      CellPlace place, std::string_view with) {
    if (place.col < 0 || place.row < 0 || place.col >= grid.ColCount() ||
        place.row >= grid.RowCount()) {
        return std::nullopt;
    }
    std::optional<std::string> text =
        Replaced(matcher, place, grid.Cell(place.col, place.row), with);
    if (!text) {
        return std::nullopt;
    }
    return EditCell{place.col, place.row, std::move(*text)};
}

ReplaceAll ReplaceEveryMatch(const StringGrid& grid, const TextMatcher& matcher,
                             std::string_view with, Progress* progress) {
    ReplaceAll all;
    all.command.cols = grid.ColCount();
    all.command.rows = grid.RowCount();
    ForEachMatchingCell(
        grid, matcher,
        [&](CellPlace place, std::string_view text) {
            if (std::optional<std::string> replaced =
                    Replaced(matcher, place, text, with, &all.matches)) {
                all.command.cells.push_back({place.col, place.row, std::move(*replaced)});
            }
        },
        progress);
    return all;
}

}  // namespace tablitsa
