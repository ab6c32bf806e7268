#include "table/format/TableReader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "RecordingListener.h"
#include "TableReference.h"
#include "table/format/TableFormat.h"
#include "table/format/TableLoad.h"
#include "table/store/Progress.h"
#include "table/store/RowSort.h"
#include "table/store/StringGrid.h"

using namespace tablitsa;
using tablitsa::test::RecordingListener;

namespace {

// A table file of random lines: separators, breaks of every kind, empty and
// odd-length lines, and now and then a line wide enough for a block of its own.
// In UTF-8 (whole two- and three-byte letters) an odd-length line may end
// inside a letter's bytes, which the load must cut as a whole.
std::string RandomFile(std::mt19937& rng, bool utf8) {
    static const char* const kWindows1251[] = {"a", "b", "9",  " ",    ",",   "(",
                                               ")", "-", "\t", "\xE0", "\xFF"};
    static const char* const kUtf8[] = {"a", "b", "9",  " ",        ",",           "(",
                                        ")", "-", "\t", "\xD1\x8F", "\xE2\x9C\x93"};
    const char* const* pieces = utf8 ? kUtf8 : kWindows1251;
    constexpr std::size_t kPieces = std::size(kUtf8);
    static const char* const kBreaks[] = {"\r\n", "\n", "\r", "\n\r"};
    std::string file = "--K (A, B, C)--\r\n";
    const int lines = static_cast<int>(rng() % 2600);
    for (int i = 0; i < lines; ++i) {
        const int length =
            rng() % 50 == 0 ? 1500 + static_cast<int>(rng() % 800) : static_cast<int>(rng() % 24);
        for (int k = 0; k < length; ++k) {
            file += pieces[rng() % kPieces];
        }
        file += kBreaks[rng() % 4];
    }
    return file;
}

// A store with cells of an earlier table, some hidden, so a load that keeps
// any of them shows.
void FillOld(StringGrid& grid) {
    grid.SetColCount(4);
    grid.SetRowCount(3000);
    for (int r = 0; r < 3000; r += 7) {
        grid.SetCell(r % 9, r, "old");
    }
}

// The one-thread load of `file` over the old table, which the other loads
// are held to.
struct OneThreadLoad {
    explicit OneThreadLoad(const TableFile& file) {
        // Two columns more than any line gives values for, and more than the old table.
        for (const std::string_view line : file.lines) {
            wide = std::max(wide, ParseDataLine(line).size() + 2);
        }
        FillOld(grid);
        grid.SetListener(&notes);
        PutTableIntoGrid(file, grid);
        grid.SetListener(nullptr);
    }
    StringGrid grid;
    RecordingListener notes;
    std::size_t wide = 12;
};

// Every cell of columns below `wide`, in view or hidden, the counts, and the
// current cell alike.
void ExpectSameStore(const StringGrid& want, const StringGrid& got, int wide) {
    ASSERT_EQ(got.ColCount(), want.ColCount());
    ASSERT_EQ(got.RowCount(), want.RowCount());
    EXPECT_EQ(got.Row(), want.Row());
    EXPECT_EQ(got.Col(), want.Col());
    std::vector<std::string_view> a(static_cast<std::size_t>(wide));
    std::vector<std::string_view> b(static_cast<std::size_t>(wide));
    for (int r = 0; r < want.RowCount() + 8; ++r) {
        want.ReadRow(r, a);
        got.ReadRow(r, b);
        for (int c = 0; c < wide; ++c) {
            if (a[c] != b[c]) {
                ADD_FAILURE() << "cell " << c << ", " << r << ": \"" << b[c] << "\", want \""
                              << a[c] << '"';
                return;
            }
        }
    }
}

TEST(ParallelLoad, FillsTheStoreAsTheLoadOnOneThreadDoes) {
    std::mt19937 rng(1510);
    char path[] = "/tmp/tablitsa-parallel-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool utf8 = round % 2 == 1;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << RandomFile(rng, utf8);
        const auto file = ReadTableFile(path);
        ASSERT_TRUE(file.has_value());
        if (file->lines.size() > 1 && utf8) {
            EXPECT_EQ(file->text.encoding, tablitsa::TextEncoding::Utf8);
        }
        OneThreadLoad reference(*file);
        const StringGrid& want = reference.grid;
        const RecordingListener& wantNotes = reference.notes;
        const std::size_t wide = reference.wide;
        for (const int parts : {2, 3, 8}) {
            SCOPED_TRACE("parts " + std::to_string(parts));
            StringGrid got;
            FillOld(got);
            RecordingListener gotNotes;
            got.SetListener(&gotNotes);
            PutTableIntoGridInParts(*file, got, parts);
            // A cell told alone or among many counts the same.
            EXPECT_EQ(gotNotes.cells + gotNotes.all, wantNotes.cells + wantNotes.all);
            EXPECT_EQ(gotNotes.counts, wantNotes.counts);
            got.SetListener(nullptr);
            ExpectSameStore(want, got, static_cast<int>(wide));
            if (parts == 3) {
                // The moved rows behave as rows filled here: a sort and an edit.
                StringGrid sorted;
                PutTableIntoGrid(*file, sorted);
                SortRowsByColumn(sorted, 1);
                SortRowsByColumn(got, 1);
                sorted.SetCell(2, sorted.RowCount() / 2, "edit");
                got.SetCell(2, got.RowCount() / 2, "edit");
                ExpectSameStore(sorted, got, static_cast<int>(wide));
            }
        }
    }
    std::remove(path);
}

TEST(ParallelLoad, TakeRowsFromMovesHiddenCellsAndEmptiesThePart) {
    StringGrid grid;
    grid.SetCell(0, 1, "mine");
    grid.SetCell(5, 2, "replaced");
    StringGrid part;
    part.SetCell(1, 2, "a");
    part.SetCell(9, 2, "hidden");
    part.SetCell(0, 5000, std::string(3000, 'w'));  // a block of its own, on another page
    grid.TakeRowsFrom(part);
    EXPECT_EQ(grid.Cell(0, 1), "mine");
    EXPECT_EQ(grid.Cell(5, 2), "");
    EXPECT_EQ(grid.Cell(1, 2), "a");
    EXPECT_EQ(grid.Cell(9, 2), "hidden");
    EXPECT_EQ(grid.Cell(0, 5000), std::string(3000, 'w'));
    EXPECT_EQ(part.Cell(1, 2), "");
    EXPECT_EQ(part.Cell(0, 5000), "");
    EXPECT_EQ(part.HeapBytes(), 0u);
    // Both stores stay usable; the part's memory now lives and dies with the grid.
    part.SetCell(0, 1, "again");
    EXPECT_EQ(part.Cell(0, 1), "again");
    grid.SetCell(9, 2, "");
    EXPECT_EQ(grid.Cell(9, 2), "");
    grid.ClearCells();
    EXPECT_EQ(grid.Cell(1, 2), "");
}

// RandomFile with what a load must see whole across piece borders: now and
// then a byte-order mark, a NUL with text after it, or, in a UTF-8 file, one
// byte that makes the whole file Windows-1251 after many lines read as UTF-8
// (odd lines ending in a two-byte letter among them).
std::string RandomFileWithEnds(std::mt19937& rng, bool utf8) {
    std::string file = RandomFile(rng, utf8);
    switch (rng() % 5) {
        case 0:
            file.insert(0, "\xEF\xBB\xBF");
            break;
        case 1:
            file.insert(rng() % file.size(), std::string("\0tail (x)\r\n", 12));
            break;
        case 2:
            file += "k (\xD1\x8F)\r\nka \xD1\x8F\r\nlate (\xFF)\r\n";
            break;
        default:
            break;
    }
    return file;
}

// The load a piece at a time against the load of the whole file on one
// thread: the same store, counts, names and encoding, for pieces far smaller
// than a line (every CR LF and every letter cut somewhere) up to the whole file.
TEST(PieceLoad, FillsTheStoreAsTheWholeFileLoadOnOneThreadDoes) {
    std::mt19937 rng(2015);
    char path[] = "/tmp/tablitsa-pieces-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << RandomFileWithEnds(rng, round % 2 == 1);
        const auto file = ReadTableFile(path);
        ASSERT_TRUE(file.has_value());
        OneThreadLoad reference(*file);
        const StringGrid& want = reference.grid;
        const RecordingListener& wantNotes = reference.notes;
        const std::size_t wide = reference.wide;
        const struct {
            std::size_t pieceBytes;
            int parts;
        } ways[] = {{1, 1},   {2, 2},    {7, 3},
                    {100, 0}, {4096, 2}, {LoadOptions::kDefaultPieceBytes, 0}};
        for (const auto& way : ways) {
            SCOPED_TRACE("pieces of " + std::to_string(way.pieceBytes) + " bytes, parts " +
                         std::to_string(way.parts));
            StringGrid got;
            FillOld(got);
            RecordingListener gotNotes;
            got.SetListener(&gotNotes);
            Progress progress;
            const auto loaded = LoadTableFile(path, got, {way.pieceBytes, way.parts, &progress});
            got.SetListener(nullptr);
            ASSERT_TRUE(loaded.has_value());
            EXPECT_EQ(loaded->names, file->names);
            EXPECT_EQ(loaded->lineCount, static_cast<int>(file->lines.size()));
            EXPECT_EQ(loaded->text, file->text);
            EXPECT_EQ(gotNotes.cells + gotNotes.all, wantNotes.cells + wantNotes.all);
            EXPECT_EQ(gotNotes.counts, wantNotes.counts);
            EXPECT_EQ(progress.Done(), progress.Total());
            ExpectSameStore(want, got, static_cast<int>(wide));
        }
    }
    std::remove(path);
}

// Each way a file can fail or be refused, through both loads: the same error
// text, or the same refusal, and the grid as it was.
TEST(PieceLoad, FailsAndRefusesAsTheWholeFileLoadDoes) {
    char dir[] = "/tmp/tablitsa-piecefail-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string base = dir;
    const struct Case {
        const char* what;
        std::string name;
        std::optional<std::string> bytes;  // none: no such file
    } cases[] = {
        {"missing", "missing.txt", std::nullopt},
        {"folder", "", std::nullopt},
        {"empty", "empty.txt", std::string()},
        {"NUL first", "nul.txt", std::string("\0--K (A)--\r\n", 12)},
        {"the mark alone", "mark.txt", std::string("\xEF\xBB\xBF")},
        {"no title", "notitle.txt", std::string("K (A)\r\nk (a)\r\n")},
        {"only breaks", "breaks.txt", std::string("\r\n\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.name.empty() ? base : base + "/" + c.name;
        if (c.bytes) {
            std::ofstream(path, std::ios::binary) << *c.bytes;
        }
        std::string wantError;
        bool wantRefused = false;
        try {
            wantRefused = !ReadTableFile(path).has_value();
        } catch (const TableFileError& e) {
            wantError = e.what();
        }
        ASSERT_TRUE(wantRefused || !wantError.empty());
        StringGrid grid;
        grid.SetCell(1, 1, "old");
        std::string gotError;
        bool gotRefused = false;
        try {
            gotRefused = !LoadTableFile(path, grid, {1, 2, nullptr}).has_value();
        } catch (const TableFileError& e) {
            gotError = e.what();
        }
        EXPECT_EQ(gotError, wantError);
        EXPECT_EQ(gotRefused, wantRefused);
        EXPECT_EQ(grid.Cell(1, 1), "old");
        if (c.bytes) {
            std::remove(path.c_str());
        }
    }
    ::rmdir(dir);
}

// A cancel stops the load at its next look and leaves the grid alone; the
// bar's total is the file's size, and the bytes done rise with the pieces.
TEST(PieceLoad, ReportsBytesDoneAndStopsWhenCancelled) {
    char path[] = "/tmp/tablitsa-piececancel-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string bytes = "--K (A)--\r\n";
    for (int i = 0; i < 20000; ++i) {
        bytes += "k" + std::to_string(i) + " (v)\r\n";
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    StringGrid grid;
    grid.SetCell(0, 0, "old");
    Progress cancelled;
    cancelled.RequestCancel();
    EXPECT_THROW((void)LoadTableFile(path, grid, {4096, 2, &cancelled}), WorkCancelled);
    EXPECT_EQ(grid.Cell(0, 0), "old");
    EXPECT_EQ(cancelled.Total(), bytes.size());

    Progress progress;
    const auto loaded = LoadTableFile(path, grid, {4096, 2, &progress});
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->DataLineCount(), 20000);
    EXPECT_EQ(progress.Total(), bytes.size());
    EXPECT_EQ(progress.Done(), bytes.size());
    EXPECT_EQ(grid.Cell(0, 20000), "k19999");
    std::remove(path);
}

// A line longer than the longest one taken is refused naming the file and the
// line, whether the read meets it while it outgrows a piece or within a piece
// larger than the limit, at the text's end too; a line of the limit loads.
TEST(PieceLoad, ALineLongerThanTheLimitIsRefusedNamingFileAndLine) {
    char path[] = "/tmp/tablitsa-longline-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    constexpr std::size_t kLimit = 1000;
    // A data line of exactly `bytes` bytes.
    const auto line = [](std::size_t bytes) { return "k (" + std::string(bytes - 4, 'v') + ")"; };
    const struct Case {
        const char* what;
        std::string bytes;
        std::size_t refusedLine;  // 0: loads
    } cases[] = {
        {"a data line of the limit", "--K (A)--\r\nk (1)\r\n" + line(kLimit) + "\r\n", 0},
        {"a data line one byte longer", "--K (A)--\r\nk (1)\r\n" + line(kLimit + 1) + "\r\n", 3},
        {"the last line, unbroken", "--K (A)--\n" + line(kLimit + 1), 2},
        {"the title line", "--K (" + std::string(kLimit, 'n') + ")--\r\nk (1)\r\n", 1},
    };
    for (const std::size_t pieceBytes : {std::size_t{64}, std::size_t{1} << 20}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(pieceBytes));
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
            StringGrid grid;
            grid.SetCell(0, 0, "old");
            LoadOptions options;
            options.pieceBytes = pieceBytes;
            options.maxLineBytes = kLimit;
            std::string error;
            try {
                EXPECT_TRUE(LoadTableFile(path, grid, options).has_value());
            } catch (const TableFileError& e) {
                error = e.what();
            }
            if (c.refusedLine == 0) {
                EXPECT_EQ(error, "");
                EXPECT_EQ(grid.Cell(0, 2), "k");
                EXPECT_EQ(grid.Cell(1, 2).size(), kLimit - 4);
                continue;
            }
            EXPECT_NE(error.find("Строка " + std::to_string(c.refusedLine) + " файла \"" +
                                 std::string(path) + "\" слишком длинная"),
                      std::string::npos)
                << error;
            EXPECT_EQ(grid.Cell(0, 0), "old");
        }
    }
    std::remove(path);
}

}  // namespace
