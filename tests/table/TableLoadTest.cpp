#include "table/format/TableLoad.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "TableReference.h"
#include "table/format/TableReader.h"
#include "table/store/StringGrid.h"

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

// Reads the file, puts it into a fresh store and builds its text again, in
// the encoding the load found.
struct Reloaded {
    std::optional<TableFile> file;
    std::unique_ptr<StringGrid> grid = std::make_unique<StringGrid>();
};

Reloaded Load(const std::string& bytes) {
    const std::string path = TempFile(bytes);
    Reloaded loaded;
    loaded.file = ReadTableFile(path);
    std::remove(path.c_str());
    if (loaded.file) {
        PutTableIntoGrid(*loaded.file, *loaded.grid);
    }
    return loaded;
}

// Each file loads in the encoding its bytes show, saves back byte for byte,
// and with one cell edited in that encoding saves exactly that change.
TEST(TableLoad, EncodingIsFoundPerFileAndKeptBySave) {
    const std::string utf8Title =
        "--\xD0\x98\xD0\xBC\xD1\x8F (\xD0\x93\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB4)--";  // Имя (Город)
    const std::string utf8Row =
        "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 (\xD0\x9E\xD1\x81\xD0\xBB\xD0\xBE)";  // Анна (Осло)
    const std::string cp1251Title = "--\xC8\xEC\xFF (\xC3\xEE\xF0\xEE\xE4)--";
    const std::string cp1251Row = "\xC0\xED\xED\xE0 (\xCE\xF1\xEB\xEE)";
    const std::string bom = "\xEF\xBB\xBF";
    const struct Case {
        const char* what;
        std::string bytes;
        TextEncoding encoding;
        bool byteOrderMark;
        std::string key;     // Cells[0, 1] after the load
        std::string edit;    // written into Cells[1, 1]
        std::string edited;  // the file saved after the edit
    } cases[] = {
        {"UTF-8 Cyrillic", utf8Title + "\r\n" + utf8Row + "\r\n", TextEncoding::Utf8, false,
         "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", "\xD0\xA0\xD0\xB8\xD0\xBC",  // Рим
         utf8Title + "\r\n\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 (\xD0\xA0\xD0\xB8\xD0\xBC)\r\n"},
        {"Windows-1251 Cyrillic", cp1251Title + "\r\n" + cp1251Row + "\r\n",
         TextEncoding::Windows1251, false, "\xC0\xED\xED\xE0", "\xD0\xE8\xEC",
         cp1251Title + "\r\n\xC0\xED\xED\xE0 (\xD0\xE8\xEC)\r\n"},
        {"pure ASCII", "--Name (City)--\r\nAnn (Oslo)\r\n", TextEncoding::Windows1251, false, "Ann",
         "Rome", "--Name (City)--\r\nAnn (Rome)\r\n"},
        {"invalid UTF-8 with high bytes", utf8Title + "\r\nx (\xFF\xD0)\r\n",
         TextEncoding::Windows1251, false, "x", "\xC0", utf8Title + "\r\nx (\xC0)\r\n"},
        {"UTF-8 with a byte-order mark", bom + utf8Title + "\r\n" + utf8Row + "\r\n",
         TextEncoding::Utf8, true, "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", "\xD0\xA0\xD0\xB8\xD0\xBC",
         bom + utf8Title + "\r\n\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 (\xD0\xA0\xD0\xB8\xD0\xBC)\r\n"},
        {"ASCII with a byte-order mark", bom + "--K (A)--\r\nk (a)\r\n", TextEncoding::Utf8, true,
         "k", "b", bom + "--K (A)--\r\nk (b)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reloaded loaded = Load(c.bytes);
        if (!loaded.file) {
            ADD_FAILURE() << "not loaded";
            continue;
        }
        EXPECT_EQ(loaded.file->text.encoding, c.encoding);
        EXPECT_EQ(loaded.file->text.byteOrderMark, c.byteOrderMark);
        EXPECT_EQ(loaded.grid->Cell(0, 1), c.key);
        EXPECT_EQ(loaded.grid->ColCount(), 2);
        const TableTextOptions options = loaded.file->text;
        EXPECT_EQ(BuildTableText(*loaded.grid, options), c.bytes);
        loaded.grid->SetCell(1, 1, c.edit);
        EXPECT_EQ(BuildTableText(*loaded.grid, options), c.edited);
    }
}

// "Ян Ж": seven bytes, the last character two of them.
TEST(TableLoad, AUtf8OddLineLosesItsWholeLastCharacter) {
    const std::string title = "--\xD0\x98\xD0\xBC\xD1\x8F (A, B)--\r\n";
    Reloaded loaded = Load(title + "\xD0\xAF\xD0\xBD \xD0\x96\r\n");
    ASSERT_TRUE(loaded.file.has_value());
    ASSERT_EQ(loaded.file->text.encoding, TextEncoding::Utf8);
    EXPECT_EQ(loaded.grid->Cell(0, 1), "\xD0\xAF\xD0\xBD");
    EXPECT_EQ(loaded.grid->Cell(1, 1), "");
    EXPECT_EQ(loaded.grid->Cell(2, 1), "");
}

// Empty names load as single spaces and are written back empty: the file
// keeps its columns and its bytes through loads and saves.
TEST(TableLoad, EmptyNamesSurviveLoadAndSave) {
    const std::string bytes = "-- (, B, )--\r\nk (, b, )\r\n";
    std::string text = bytes;
    for (int round = 0; round < 3; ++round) {
        Reloaded loaded = Load(text);
        ASSERT_TRUE(loaded.file.has_value());
        EXPECT_EQ(loaded.grid->ColCount(), 4);
        EXPECT_EQ(loaded.grid->Cell(0, 0), " ");
        text = BuildTableText(*loaded.grid, loaded.file->text);
        EXPECT_EQ(text, bytes) << "round " << round;
    }
}

}  // namespace
