#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "document/CellSearch.h"
#include "document/TableCommands.h"

namespace tablitsa {

class Progress;
class StringGrid;

// What a replace writes into a cell: its text with every match replaced. A
// title cell left empty takes one space, as an empty column name does.
// nullopt when the cell holds no match.
std::optional<EditCell> ReplaceInCell(const StringGrid& grid, const TextMatcher& matcher,
                                      CellPlace place, std::string_view with);

// Every match of the cells in view replaced, as one block command over the
// table's own counts, and how many matches that is (0: no cell changes).
// `progress`, when given, follows the rows and may cancel (WorkCancelled).
struct ReplaceAll {
    SetCells command;
    std::uint64_t matches = 0;
};
ReplaceAll ReplaceEveryMatch(const StringGrid& grid, const TextMatcher& matcher,
                             std::string_view with, Progress* progress = nullptr);

}  // namespace tablitsa
