#include "fileio/StableHash.h"

#include <gtest/gtest.h>

namespace tablitsa {
namespace {

// Names on disk are made of it, so it never changes: these are FNV-1a's
// published values.
TEST(StableHash, GivesTheKnownValues) {
    EXPECT_EQ(StableHashText(""), "cbf29ce484222325");
    EXPECT_EQ(StableHashText("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(StableHash("foobar"), 0x85944171f73967e8u);
    EXPECT_EQ(StableHashText(std::string_view("\0", 1)), "af63bd4c8601b7df");
    static_assert(StableHash("") == 0xcbf29ce484222325u);
}

}  // namespace
}  // namespace tablitsa
