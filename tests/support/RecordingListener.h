#pragma once

#include <utility>
#include <vector>

#include "table/store/StringGrid.h"

namespace tablitsa::test {

// Counts what a grid tells a view, each kind on its own.
class RecordingListener : public StringGridListener {
public:
    // How a replaced table is taken: as one note of its own, or as the
    // separate changes the grid tells by default.
    enum class Replaced { kAsOne, kAsEachChange };

    explicit RecordingListener(Replaced replaced = Replaced::kAsEachChange)
        : replacedAs_(replaced) {}

    int cells = 0;                              // CellChanged
    int counts = 0;                             // CountsChanged
    int widths = 0;                             // ColWidthsChanged
    int current = 0;                            // CurrentCellChanged
    int all = 0;                                // CellsChanged
    std::pair<int, int> lastOldCounts{-1, -1};  // as CountsChanged last told them
    std::vector<std::pair<int, int>> replaced;  // the old counts of each TableReplaced

    // Every note but TableReplaced.
    int Total() const { return cells + counts + widths + current + all; }
    // Forgets what was told so far.
    void Clear() {
        cells = counts = widths = current = all = 0;
        lastOldCounts = {-1, -1};
        replaced.clear();
    }

    void CellChanged(int, int) override { ++cells; }
    void CountsChanged(int oldCols, int oldRows) override {
        ++counts;
        lastOldCounts = {oldCols, oldRows};
    }
    void ColWidthsChanged() override { ++widths; }
    void CurrentCellChanged() override { ++current; }
    void CellsChanged() override { ++all; }
    void TableReplaced(int oldCols, int oldRows) override {
        replaced.emplace_back(oldCols, oldRows);
        if (replacedAs_ == Replaced::kAsEachChange) {
            StringGridListener::TableReplaced(oldCols, oldRows);
        }
    }

private:
    Replaced replacedAs_;
};

}  // namespace tablitsa::test
