#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "table/store/CellStore.h"
#include "table/store/StringGrid.h"

namespace tablitsa {
namespace {

constexpr std::size_t kMax = CellStore::kMaxRowBytes;
constexpr std::size_t kGiB = std::size_t{1} << 30;

// Address space that reads as zeros and is never backed: a view over it has
// the size of a huge cell without the memory. A refused write reads none of it.
class Untouched {
public:
    explicit Untouched(std::size_t bytes) : bytes_(bytes) {
        data_ =
            ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    ~Untouched() {
        if (Valid()) {
            ::munmap(data_, bytes_);
        }
    }
    Untouched(const Untouched&) = delete;
    Untouched& operator=(const Untouched&) = delete;
    bool Valid() const { return data_ != MAP_FAILED; }
    std::string_view View(std::size_t n) const { return {static_cast<const char*>(data_), n}; }

private:
    void* data_;
    std::size_t bytes_;
};

TEST(CellStoreLimit, RowFitsUpToTheLimitExactly) {
    // A cell in column 0 costs one byte of column, five of length (any length
    // of 2^28 or more), then its bytes; in column 200 the column takes two.
    struct Case {
        const char* what;
        std::vector<std::size_t> lengths;
        std::size_t bytes;  // kMax + 1 for any size past the limit
    };
    const std::vector<Case> cases = {
        {"empty row", {}, 0},
        {"unwritten cells cost nothing", {0, 0, 0}, 0},
        {"small cells", {3, 0, 1}, (1 + 1 + 3) + (1 + 1 + 1)},
        {"one cell at the limit", {kMax - 6}, kMax},
        {"one cell a byte past it", {kMax - 5}, kMax + 1},
        {"two cells at the limit", {kGiB, kMax - kGiB - 12}, kMax},
        {"two cells a byte past it", {kGiB, kMax - kGiB - 11}, kMax + 1},
        {"three cells of 1 GiB", {kGiB, kGiB, kGiB}, 3 * (kGiB + 6)},
        {"four cells of 1 GiB", {kGiB, kGiB, kGiB, kGiB}, kMax + 1},
        {"five cells of 1 GiB", {kGiB, kGiB, kGiB, kGiB, kGiB}, kMax + 1},
        {"a cell longer than 32 bits", {std::size_t{1} << 32}, kMax + 1},
        {"a cell of 2^32 + 5 bytes", {(std::size_t{1} << 32) + 5}, kMax + 1},
        {"lengths that would overflow a sum", {~std::size_t{0}, ~std::size_t{0}}, kMax + 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CellStore::EncodedRowBytes(c.lengths), c.bytes) << c.what;
        EXPECT_EQ(CellStore::RowFits(c.lengths), c.bytes <= kMax) << c.what;
    }
    std::vector<std::size_t> wide(201, 0);
    wide[200] = kMax - 7;
    EXPECT_TRUE(CellStore::RowFits(wide));
    wide[200] = kMax - 6;
    EXPECT_FALSE(CellStore::RowFits(wide));
}

TEST(CellStoreLimit, CellFitsCountsTheRowsOtherCells) {
    CellStore store;
    store.SetCell(0, 4, "abc");  // 5 bytes encoded
    store.SetCell(300, 4, "z");  // 2 + 1 + 1
    const std::size_t others = 5 + 4;
    // A new cell in column 1 adds 1 + 5 + its bytes.
    EXPECT_TRUE(store.CellFits(1, 4, kMax - others - 6));
    EXPECT_FALSE(store.CellFits(1, 4, kMax - others - 5));
    // Rewriting column 0 drops its old 5 bytes.
    EXPECT_TRUE(store.CellFits(0, 4, kMax - 4 - 6));
    EXPECT_FALSE(store.CellFits(0, 4, kMax - 4 - 5));
    // An empty row, and an empty text, which removes a cell.
    EXPECT_TRUE(store.CellFits(7, 9, kMax - 6));
    EXPECT_FALSE(store.CellFits(7, 9, kMax - 5));
    EXPECT_TRUE(store.CellFits(0, 4, 0));
    EXPECT_FALSE(store.CellFits(0, 4, ~std::size_t{0}));
}

TEST(CellStoreLimit, WritesPastTheLimitAreRefusedBeforeAnythingChanges) {
    const Untouched huge(kMax);
    ASSERT_TRUE(huge.Valid());
    CellStore store;
    store.SetCell(0, 0, "keep");
    store.SetCell(1, 0, "me");
    store.SetCell(6, 0, "hidden");
    const std::size_t heap = store.HeapBytes();
    auto unchanged = [&] {
        EXPECT_EQ(store.Cell(0, 0), "keep");
        EXPECT_EQ(store.Cell(1, 0), "me");
        EXPECT_EQ(store.Cell(6, 0), "hidden");
        EXPECT_EQ(store.Cell(0, 1), "");
        EXPECT_EQ(store.HeapBytes(), heap);
    };

    // Five cells of 1 GiB in one row: the row once overflowed its block.
    const std::string_view gib = huge.View(kGiB);
    const std::vector<std::string_view> five(5, gib);
    EXPECT_THROW(store.SetRowCells(0, five), CellStore::RowTooLong);
    unchanged();
    EXPECT_THROW(store.SetRowCells(1, five), CellStore::RowTooLong);
    unchanged();
    // One cell just past the limit, in a new row and in a row with cells.
    EXPECT_THROW(store.SetCell(0, 1, huge.View(kMax - 5)), CellStore::RowTooLong);
    unchanged();
    EXPECT_THROW(store.SetCell(2, 0, huge.View(kMax - 5)), CellStore::RowTooLong);
    unchanged();
    // The cells a row keeps count too: cells 1 and 6 stay right of the value.
    const std::vector<std::string_view> nearly = {huge.View(kMax - 6 - 8)};
    EXPECT_TRUE(CellStore::RowFits(std::vector<std::size_t>{kMax - 6 - 8}));
    EXPECT_THROW(store.SetRowCells(0, nearly), CellStore::RowTooLong);
    unchanged();
}

TEST(CellStoreLimit, StringGridRefusesAWriteThatDoesNotFit) {
    const Untouched huge(kMax);
    ASSERT_TRUE(huge.Valid());
    StringGrid grid;
    grid.SetCell(0, 0, "a");
    EXPECT_FALSE(grid.CellFits(1, 0, kMax - 5));
    EXPECT_THROW(grid.SetCell(1, 0, huge.View(kMax - 5)), CellStore::RowTooLong);
    const std::vector<std::string_view> five(5, huge.View(kGiB));
    EXPECT_THROW(grid.SetRowCells(0, five), CellStore::RowTooLong);
    EXPECT_EQ(grid.Cell(0, 0), "a");
    EXPECT_EQ(grid.Cell(1, 0), "");
}

}  // namespace
}  // namespace tablitsa
