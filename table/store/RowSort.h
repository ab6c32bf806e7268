#pragma once

#include <vector>

#include "table/store/StringGrid.h"  // RowMove

namespace tablitsa {

class Progress;

// The writes that sorting the data rows by column `col` takes, in increasing
// `to` order: exactly the rows that a stable insertion sort (moving each row
// up past the rows whose keys are greater) would write, each with the row that
// ends there. Keys compare as unsigned bytes, a shorter prefix first. Row 0 is
// never read. Empty when the rows are already in order, found in one pass of
// comparisons. O(n log n).
// Throws std::out_of_range unless 0 <= col < ColCount.
std::vector<RowMove> PlanSortRowsByColumn(const StringGrid& grid, int col);

// Sorts the data rows 1 to RowCount - 1 by column `col`, ascending and
// stable. Whole rows of the cells in view move; texts beyond the last column
// in view stay at their row positions. Writes only the rows listed by
// PlanSortRowsByColumn, with one notification.
void SortRowsByColumn(StringGrid& grid, int col);

// SortRowsByColumn that tells how far it has come: sets the total of
// `progress` once at the start, then raises its done by blocks of rows until
// it reaches the total when the rows have moved. Never looks at a cancel
// request: the sort runs to its end. Returns whether any row was written.
// Throws std::out_of_range unless 0 <= col < ColCount, before any progress.
bool SortRowsByColumn(StringGrid& grid, int col, Progress& progress);

// The same, handing back the row writes it made (PlanSortRowsByColumn's list)
// in `written`.
bool SortRowsByColumn(StringGrid& grid, int col, Progress& progress, std::vector<RowMove>& written);

}  // namespace tablitsa
