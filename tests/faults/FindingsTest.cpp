// Faults the sanitizer build and the fuzz targets found, each kept as the
// case that showed it.

#include <gtest/gtest.h>

#include "RecordingListener.h"
#include "table/store/StringGrid.h"

namespace tablitsa::faults {
namespace {

using tablitsa::test::RecordingListener;

// UndefinedBehaviorSanitizer: the store's destructor emptied itself through
// ClearCells and told its listener, which a view declared after the store
// has already destroyed by then.
TEST(Findings, TheStoreTellsNoListenerAtItsEnd) {
    RecordingListener listener;
    {
        StringGrid grid;
        grid.SetListener(&listener);
        grid.SetCell(1, 1, "x");
        ASSERT_EQ(listener.Total(), 1);
    }
    EXPECT_EQ(listener.Total(), 1);
}

}  // namespace
}  // namespace tablitsa::faults
