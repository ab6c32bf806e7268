// Faults the sanitizer build and the fuzz targets found, each kept as the
// case that showed it.

#include <gtest/gtest.h>

#include "StringGrid.h"

namespace tablitsa::faults {
namespace {

struct CountingListener : StringGridListener {
    int* told;
    explicit CountingListener(int* counter) : told(counter) {}
    void CellChanged(int, int) override { ++*told; }
    void CountsChanged(int, int) override { ++*told; }
    void ColWidthsChanged() override { ++*told; }
    void CurrentCellChanged() override { ++*told; }
    void CellsChanged() override { ++*told; }
};

// UndefinedBehaviorSanitizer: the store's destructor emptied itself through
// ClearCells and told its listener, which a view declared after the store
// has already destroyed by then.
TEST(Findings, TheStoreTellsNoListenerAtItsEnd) {
    int told = 0;
    CountingListener listener(&told);
    {
        StringGrid grid;
        grid.SetListener(&listener);
        grid.SetCell(1, 1, "x");
        ASSERT_EQ(told, 1);
    }
    EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace tablitsa::faults
