#include "table/format/LoadFinding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ScratchFiles.h"
#include "TableReference.h"
#include "table/format/ReadBackCheck.h"
#include "table/format/TableFormat.h"
#include "table/format/TableReader.h"
#include "table/store/StringGrid.h"

using namespace tablitsa;
using tablitsa::test::TempDir;
using tablitsa::test::WriteFile;

namespace {

const std::string kTitle = "--Name (Age, City)--\r\n";

LoadedTable Load(const std::string& path, StringGrid& grid, std::size_t pieceBytes = 1 << 20,
                 int parts = 0) {
    LoadOptions options;
    options.pieceBytes = pieceBytes;
    options.parts = parts;
    std::optional<LoadedTable> loaded = LoadTableFile(path, grid, options);
    EXPECT_TRUE(loaded.has_value());
    return loaded ? std::move(*loaded) : LoadedTable{};
}

// What the load's trim leaves of a line: bytes up to a space go at both ends.
std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= 0x20) {
        line.remove_prefix(1);
    }
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20) {
        line.remove_suffix(1);
    }
    return line;
}

// The data line the cells of row r make, its values 0..k-1 only.
std::string BuiltLine(const StringGrid& grid, int r, int k) {
    std::string line = std::string(grid.Cell(0, r)) + " (";
    for (int c = 1; c < k; ++c) {
        line += (c > 1 ? ", " : "") + std::string(grid.Cell(c, r));
    }
    return line + ")";
}

// The reference: the table's text as a save right after the load builds it,
// compared with the file's trimmed lines one by one. A line counts as kept
// when it is written as it is (up to what the trim removes), or when it only lacks values at its
// end that are empty in the table, and no value of it lies hidden past the last column.
struct Reference {
    std::vector<std::uint64_t> differing;  // line numbers, from 1
    std::vector<std::string> written;      // of those lines, as saved
};

Reference ReferenceFinding(const std::string& path, const StringGrid& grid,
                           const TableTextOptions& text) {
    const TableFileLines file = ReadTableFileLines(path);
    std::string built = BuildTableText(grid, text);
    if (WritesByteOrderMark(text)) {
        built.erase(0, kUtf8ByteOrderMark.size());
    }
    std::vector<std::string> saved;
    for (std::size_t at = 0; at < built.size();) {
        const std::size_t end = built.find("\r\n", at);
        saved.push_back(built.substr(at, end - at));
        at = end + 2;
    }
    Reference ref;
    const int cols = grid.ColCount();
    for (std::size_t i = 0; i < file.size(); ++i) {
        const std::string_view line = file[i];
        bool kept = Trimmed(saved.at(i)) == line;
        if (i > 0) {
            const int r = static_cast<int>(i);
            const std::vector<std::string> values = ParseDataLine(line, text.encoding);
            bool hidden = false;
            for (std::size_t j = static_cast<std::size_t>(cols); j < values.size(); ++j) {
                hidden |= !values[j].empty();
            }
            const auto emptyFrom = [&](int k) {
                for (int c = k; c < cols; ++c) {
                    if (!grid.Cell(c, r).empty()) {
                        return false;
                    }
                }
                return true;
            };
            for (int k = 1; k < cols && !kept; ++k) {
                kept = emptyFrom(k) && Trimmed(BuiltLine(grid, r, k)) == line;
            }
            kept = !hidden && (kept || (emptyFrom(1) && grid.Cell(0, r) == line));
        }
        if (!kept) {
            ref.differing.push_back(i + 1);
            ref.written.push_back(saved.at(i));
        }
    }
    return ref;
}

}  // namespace

TEST(LoadFinding, ForeignLinesAreFoundWithTheirReasons) {
    TempDir dir;
    const struct Case {
        const char* line;
        unsigned losses;
        const char* written;
    } cases[] = {
        // Lines that lose nothing.
        {"Ann (30, Oslo)", kNoLoss, ""},
        {"Bob (4, Rome)", kNoLoss, ""},  // odd length: the ")" gives way
        {"  Ann (30, Oslo)\t", kNoLoss, ""},
        {"kk (a)", kNoLoss, ""},
        {"kk ()", kNoLoss, ""},
        {"kk", kNoLoss, ""},
        {"", kNoLoss, ""},
        {"k (a, )", kNoLoss, ""},
        {"(, )", kNoLoss, ""},  // an empty key: the trim took its space
        // Lines that lose something.
        {"k1 (Anna Maria, Oslo)", kSplitAtSpace | kHiddenValues, "k1 (Anna, Maria)"},
        {"k2 (Boris, Rim, Extra)", kHiddenValues, "k2 (Boris, Rim)"},
        {"Ann (30,Oslo)", kJoinedValues, "Ann (30Oslo, )"},
        {"Ann (30, Oslo", kOddLengthDrop, "Ann (30, Osl)"},
        {"(a, b)", kEmptyKey, "a (b, )"},
        {"Ann (30, Osl", kOtherChange, "Ann (30, Osl)"},
        {"Ann (30) Osloo", kSplitAtSpace, "Ann (30, Osloo)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto path = (dir / "t.txt").string();
        WriteFile(path, kTitle + c.line + "\r\nBob (4, Rome)\r\n");
        StringGrid grid;
        const LoadFinding finding = Load(path, grid).finding;
        EXPECT_EQ(finding.BytesAfterNul(), 0u);
        if (c.losses == kNoLoss) {
            EXPECT_TRUE(finding.Empty());
            continue;
        }
        ASSERT_EQ(finding.DifferingLines(), 1u);
        const FoundLine& found = finding.FirstLines().at(0);
        EXPECT_EQ(found.number, 2u);
        EXPECT_EQ(found.losses, c.losses);
        EXPECT_EQ(found.inFile, c.line);
        EXPECT_EQ(found.written, c.written);
        EXPECT_EQ(found.written, ReferenceFinding(path, grid, {}).written.at(0));
    }
}

TEST(LoadFinding, TheTitleAndTheEndAfterANulAreFound) {
    TempDir dir;
    const auto path = (dir / "t.txt").string();
    // A name cut at its hyphen; an empty name kept as " " loses nothing.
    WriteFile(path, "--Name (, City-x)--\r\nAnn (, Oslo)\r\n");
    StringGrid grid;
    LoadFinding finding = Load(path, grid).finding;
    ASSERT_EQ(finding.DifferingLines(), 1u);
    EXPECT_EQ(finding.FirstLines().at(0).number, 1u);
    EXPECT_EQ(finding.FirstLines().at(0).written, "--Name (, City)--");

    WriteFile(path, "--Name ()--\r\n");
    EXPECT_TRUE(Load(path, grid).finding.Empty());

    // Bytes from the NUL on are counted, never loaded: across piece borders too.
    std::string text = kTitle + "Ann (30, Oslo)\r\n" + std::string(3, '\0') + "Bob (4, Rome)\r\n";
    text += std::string(200000, 'x');
    WriteFile(path, text);
    for (const std::size_t pieceBytes : {std::size_t{7}, std::size_t{1} << 20}) {
        finding = Load(path, grid, pieceBytes).finding;
        EXPECT_EQ(finding.DifferingLines(), 0u);
        EXPECT_EQ(finding.BytesAfterNul(), text.size() - text.find('\0'));
        EXPECT_EQ(grid.RowCount(), 2);
    }
}

// A title line is found exactly when its save would differ, and a line that
// only begins or ends like its save is no match.
TEST(LoadFinding, ATitleLineIsFoundExactlyWhenItsSaveDiffers) {
    const struct Case {
        const char* line;
        const char* written;  // nullptr: the same line is written
    } cases[] = {
        {"--Name (Age, City)--", nullptr},
        {"--A ()--", nullptr},
        {"-- ()--", nullptr},
        {"--K--", "--K ()--"},
        {"--A (B, C)---", "--A (B, C)--"},
        {"--A  (B)--", "--A (, B)--"},
        {"--A (B,C)--", "--A (BC)--"},
        {"--A (B, C-)--", "--A (B, C)--"},
        {"--A (B, C)-- --", "--A (B, C--, )--"},
        {"--A (B)--)--", "--A (B)--"},
        {"--A (B--", "--A (B)--"},
    };
    TempDir dir;
    const auto path = (dir / "t.txt").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteFile(path, std::string(c.line) + "\r\n");
        StringGrid grid;
        const LoadFinding finding = Load(path, grid).finding;
        if (c.written == nullptr) {
            EXPECT_TRUE(finding.Empty());
        } else {
            ASSERT_EQ(finding.DifferingLines(), 1u);
            EXPECT_EQ(finding.FirstLines().at(0).written, c.written);
        }
    }
}

// Over random files, as many threads and pieces as chance gives: the load's
// finding names exactly the lines the reference finds, the first few with
// their text as saved.
TEST(LoadFinding, MatchesTheReferenceOverRandomFiles) {
    std::mt19937 rng(2116);
    static const char* const kPieces[] = {"a", "b", "9", " ", ", ", ",", "(", ")", "\xE0", "-"};
    static const char* const kBreaks[] = {"\r\n", "\n", "\r"};
    TempDir dir;
    const auto path = (dir / "t.txt").string();
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::string file = rng() % 5 == 0 ? "\xEF\xBB\xBF--K (A, B)--\r\n" : kTitle;
        const int lines = static_cast<int>(rng() % 3000);
        for (int i = 0; i < lines; ++i) {
            if (rng() % 3 != 0) {
                // Mostly well-formed lines, some short of values.
                file += "k" + std::to_string(i) + " (";
                const int values = static_cast<int>(rng() % 4);
                for (int v = 1; v < values; ++v) {
                    file += (v > 1 ? ", " : "") + std::to_string(rng() % 100);
                }
                file += ")";
            } else {
                const int length = static_cast<int>(rng() % 20);
                for (int k = 0; k < length; ++k) {
                    file += kPieces[rng() % std::size(kPieces)];
                }
            }
            file += kBreaks[rng() % std::size(kBreaks)];
        }
        WriteFile(path, file);
        StringGrid grid;
        const LoadedTable loaded =
            Load(path, grid, 1 + rng() % 20000, static_cast<int>(1 + rng() % 3));
        const Reference ref = ReferenceFinding(path, grid, loaded.text);
        ASSERT_EQ(loaded.finding.DifferingLines(), ref.differing.size());
        for (std::size_t i = 0; i < loaded.finding.FirstLines().size(); ++i) {
            EXPECT_EQ(loaded.finding.FirstLines()[i].number, ref.differing.at(i));
            EXPECT_EQ(loaded.finding.FirstLines()[i].written, ref.written.at(i));
        }
        EXPECT_EQ(loaded.finding.FirstLines().size(),
                  std::min(ref.differing.size(), LoadFinding::kLinesKept));
    }
}

// A file this version writes, with no read-back warning, gives no finding.
TEST(LoadFinding, AFileThisVersionWroteGivesNone) {
    std::mt19937 rng(2117);
    static const char* const kPieces[] = {"a", "Z", "7", "\xE0", "\xFF", ".", "\""};
    TempDir dir;
    const auto path = (dir / "t.txt").string();
    int checked = 0;
    for (int round = 0; round < 200; ++round) {
        StringGrid grid;
        grid.SetColCount(static_cast<int>(1 + rng() % 5));
        grid.SetRowCount(static_cast<int>(2 + rng() % 40));
        for (int r = 0; r < grid.RowCount(); ++r) {
            for (int c = 0; c < grid.ColCount(); ++c) {
                std::string cell;
                // Now and then an empty key, which is kept in a row of empty values.
                const int length = static_cast<int>((c == 0 && rng() % 8 != 0 ? 1 : 0) + rng() % 5);
                for (int k = 0; k < length; ++k) {
                    cell += kPieces[rng() % std::size(kPieces)];
                }
                grid.SetCell(c, r, cell);
            }
        }
        const TableTextOptions text{};
        if (!CheckReadBack(grid, text, 1).empty()) {
            continue;
        }
        ++checked;
        WriteFile(path, BuildTableText(grid, text));
        StringGrid loaded;
        const LoadFinding finding = Load(path, loaded).finding;
        EXPECT_TRUE(finding.Empty()) << "line " << finding.FirstLines().at(0).number << ": "
                                     << finding.FirstLines().at(0).inFile;
    }
    EXPECT_GT(checked, 50);
}
