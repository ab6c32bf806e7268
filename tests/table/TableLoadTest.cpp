#include "TableLoad.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "ParallelLoad.h"
#include "StringGrid.h"

using namespace tablitsa;

namespace {

std::string TempFile(const std::string& bytes) {
    char pattern[] = "/tmp/tablitsa-load-XXXXXX";
    const int fd = ::mkstemp(pattern);
    EXPECT_GE(fd, 0);
    ::close(fd);
    std::ofstream(pattern, std::ios::binary) << bytes;
    return pattern;
}

TEST(TableLoad, ReadChecksTheWholeFileFirst) {
    struct Case {
        const char* what;
        std::string bytes;
        bool error, rejected;
    } cases[] = {
        {"table", "--K (A)--\r\nk (a)\r\n", false, false},
        {"empty", "", true, false},
        {"NUL first", std::string("\0--K--", 6), true, false},
        {"only breaks", "\r\n\r\n", false, true},
        {"no title", "K (A)\r\n", false, true},
    };
    for (const auto& c : cases) {
        const std::string path = TempFile(c.bytes);
        try {
            const auto file = ReadTableFile(path);
            EXPECT_FALSE(c.error) << c.what;
            EXPECT_EQ(!file.has_value(), c.rejected) << c.what;
        } catch (const TableFileError& e) {
            EXPECT_TRUE(c.error) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        std::remove(path.c_str());
    }
}

// The load as the window runs it and the load split over threads must fill
// the store alike: every test below runs through both.
using Loader = void (*)(const TableFile&, StringGrid&);
void LoadInThreeParts(const TableFile& table, StringGrid& grid) {
    PutTableIntoGridInParts(table, grid, 3);
}

class PutIntoGrid : public ::testing::TestWithParam<Loader> {};

std::string LoaderName(const ::testing::TestParamInfo<Loader>& info) {
    static const char* const kNames[] = {"OnOneThread", "Parallel", "InThreeParts"};
    return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Load, PutIntoGrid,
                         ::testing::Values(&PutTableIntoGrid, &PutTableIntoGridParallel,
                                           &LoadInThreeParts),
                         LoaderName);

TEST_P(PutIntoGrid, StartsFromAnEmptyStore) {
    StringGrid grid;
    grid.SetColCount(9);
    grid.SetRowCount(9);
    for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 12; ++c) {
            grid.SetCell(c, r, "old");
        }
    }
    const std::string path = TempFile("--K (, B)--\r\nk (1, 2, 3, 4)\r\nshort\r\n\r\n");
    const auto file = ReadTableFile(path);
    std::remove(path.c_str());
    ASSERT_TRUE(file.has_value());
    GetParam()(*file, grid);
    EXPECT_EQ(grid.ColCount(), 3);
    EXPECT_EQ(grid.RowCount(), 4);
    const char* expected[5][6] = {
        {"K", " ", "B", "", "", ""},    // an empty name is stored as a space
        {"k", "1", "2", "3", "4", ""},  // extra values wait in hidden cells
        {"shor", "", "", "", "", ""},   // odd length: last byte gives way
        {"", "", "", "", "", ""},       // an empty line is a row
        {"", "", "", "", "", ""},       // nothing of the earlier table
    };
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(grid.Cell(c, r), expected[r][c]) << c << "," << r;
        }
    }
    EXPECT_EQ(grid.Cell(11, 11), "");
}

TEST_P(PutIntoGrid, ATitleLineAloneKeepsRowCount) {
    StringGrid grid;
    grid.SetRowCount(7);
    const std::string path = TempFile("--K (A, B)--");
    const auto file = ReadTableFile(path);
    std::remove(path.c_str());
    ASSERT_TRUE(file.has_value());
    GetParam()(*file, grid);
    EXPECT_EQ(grid.ColCount(), 3);
    EXPECT_EQ(grid.RowCount(), 7);
    EXPECT_EQ(grid.Cell(2, 0), "B");
}

}  // namespace
