/*
 * Pins the text format of a table in both directions: grid to lines and file bytes, and file bytes
 * back to lines, title names and data values. A title line stands between double hyphens and data
 * lines follow; on reading, parentheses and commas are removed and spaces separate the values.
 * Writing and reading are therefore not exact inverses, and the tables of cases record where they
 * differ. Plain reference versions of line and value splitting are run against the real ones on
 * random input. Further tests cover encodings, the byte-order mark and read errors.
 */
#include "table/format/TableFormat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "GridFill.h"
#include "ScratchFiles.h"
#include "TableReference.h"
#include "table/format/TableReader.h"
#include "table/store/StringGrid.h"

using tablitsa::BuildTableLines;
using tablitsa::BuildTableText;
using tablitsa::DetectTextEncoding;
using tablitsa::IsValidUtf8;
using tablitsa::JoinTableLines;
using tablitsa::ParseDataLine;
using tablitsa::ParseTitleLine;
using tablitsa::ParseTitleNames;
using tablitsa::ReadTableFileLines;
using tablitsa::StringGrid;
using tablitsa::TableFileError;
using tablitsa::TableTextOptions;
using tablitsa::TextEncoding;
using tablitsa::TitleNames;
using tablitsa::test::TempDir;
using tablitsa::test::WriteFile;
using Names = std::vector<std::string>;
using Values = std::vector<std::string>;

namespace {

// Writes `bytes` as a file named `name` in the folder; gives its path.
std::string WriteIn(const TempDir& dir, const std::string& name, const std::string& bytes) {
    WriteFile(dir / name, bytes);
    return (dir / name).string();
}

// Each line is copied into a string of its own, so the result outlives the reader's object and the
// scratch folder, both local here.
std::vector<std::string> ReadLines(const std::string& bytes) {
    TempDir dir;
    const auto lines = ReadTableFileLines(WriteIn(dir, "t.txt", bytes));
    return {lines.begin(), lines.end()};
}

using tablitsa::test::Fill;

// Counted with their line breaks the three lines take 22, 16 and 15 bytes, the 53 checked below.
const char kExample[] =
    "--Name (Age, City)--\r\n"
    "Ann (30, Oslo)\r\n"
    "Bob (4, Rome)\r\n";

TEST(TableFormat, WorkedExampleIsWrittenToTheByte) {
    StringGrid g;
    Fill(g, 3, 3, {{"Name", "Age", "City"}, {"Ann", "30", "Oslo"}, {"Bob", "4", "Rome"}});
    const auto lines = BuildTableLines(g);
    EXPECT_EQ(lines, (std::vector<std::string>{"--Name (Age, City)--", "Ann (30, Oslo)",
                                               "Bob (4, Rome)"}));
    const std::string file = JoinTableLines(lines);
    EXPECT_EQ(file.size(), 53u);
    EXPECT_EQ(file, kExample);
    // The one-step writer must give the same bytes as building lines and joining them.
    EXPECT_EQ(BuildTableText(g), kExample);
}

TEST(TableFormat, WorkedExampleIsReadBack) {
    const auto lines = ReadLines(kExample);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(ParseTitleLine(lines[0]), (Names{"Name", "Age", "City"}));
    EXPECT_EQ(ParseDataLine(lines[1]), (Values{"Ann", "30", "Oslo"}));
    // 13 bytes, odd: the closing ")" gives way to a space, one more empty value.
    EXPECT_EQ(ParseDataLine(lines[2]), (Values{"Bob", "4", "Rome", ""}));
}

// Grid -> lines -> file -> lines -> names and values, for the cases where
// the format does not read back what was written.
TEST(TableFormat, EdgeCasesWriteAndReadBackAsTheFormatSays) {
    // Each case gives the cells, the lines they are written as, and the names and values read back
    // from those lines. An example is the empty key: " (a, b)" is trimmed to "(a, b)", six bytes,
    // which reads as a and b, so a takes the place of the key.
    struct Case {
        const char* what;
        int cols, rows;
        std::vector<std::vector<std::string>> cells;
        std::vector<std::string> lines;
        Names names;
        // The number of values follows from the spaces left in the line, not from the columns
        // written: "k  (v)" becomes "k  v" once the parentheses go, and its two spaces make three
        // values, the middle one empty.
        std::vector<Values> values;  // one per data line
    } cases[] = {
        {"one column", 1, 2, {{"Key"}, {"k"}}, {"--Key ()--", "k ()"}, {"Key", ""}, {{"k", ""}}},
        {"all empty, five by five",
         5,
         5,
         {},
         {"-- (, , , )--", " (, , , )", " (, , , )", " (, , , )", " (, , , )"},
         {"", "", "", "", ""},
         {{"", "", "", ""}, {"", "", "", ""}, {"", "", "", ""}, {"", "", "", ""}}},
        {"empty key shifts the row left",
         3,
         2,
         {{"K", "A", "B"}, {"", "a", "b"}},
         {"--K (A, B)--", " (a, b)"},
         {"K", "A", "B"},
         {{"a", "b"}}},
        {"a space splits a name",
         3,
         1,
         {{"K", "First Name", "B"}},
         {"--K (First Name, B)--"},
         {"K", "First", "Name", "B"},
         {}},
        {"commas and parentheses vanish",
         3,
         2,
         {{"K", "A", "B"}, {"k", "1,5", "(a)"}},
         {"--K (A, B)--", "k (1,5, (a))"},
         {"K", "A", "B"},
         {{"k", "15", "a"}}},
        {"only the last name is cut at a hyphen",
         3,
         1,
         {{"K", "A-1", "B-2"}},
         {"--K (A-1, B-2)--"},
         {"K", "A-1", "B"},
         {}},
        {"empty name and value, odd line",
         3,
         2,
         {{"K", "", "B"}, {"k", "", "b"}},
         {"--K (, B)--", "k (, b)"},
         {"K", "", "B"},
         {{"k", "", "b", ""}}},
        {"trailing space of a key ends a value",
         2,
         2,
         {{"K", "A"}, {"k ", "v"}},
         {"--K (A)--", "k  (v)"},
         {"K", "A"},
         {{"k", "", "v"}}},
        {"leading space of a key is lost",
         2,
         2,
         {{"K", "A"}, {" k", "v"}},
         {"--K (A)--", " k (v)"},
         {"K", "A"},
         {{"k", "v", ""}}},
        {"a third hyphen is part of the first name",
         2,
         1,
         {{"-K", "A"}},
         {"---K (A)--"},
         {"-K", "A"},
         {}},
        {"tabs and high bytes stay inside",
         2,
         2,
         {{"\xC8\xEC\xFF", "a\tb"}, {"\xE0\t\xA8", "\x01x"}},
         {"--\xC8\xEC\xFF (a\tb)--", "\xE0\t\xA8 (\x01x)"},
         {"\xC8\xEC\xFF", "a\tb"},
         {{"\xE0\t\xA8", "\x01x"}}},
        {"hidden cells are not written",
         2,
         2,
         {{"K", "A", "hidden"}, {"k", "v", "hidden"}, {"hidden row"}},
         {"--K (A)--", "k (v)"},
         {"K", "A"},
         {{"k", "v", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StringGrid g;
        Fill(g, c.cols, c.rows, c.cells);
        const auto lines = BuildTableLines(g);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(BuildTableText(g), JoinTableLines(lines));
        const auto read = ReadLines(JoinTableLines(lines));
        EXPECT_EQ(read.size(), lines.size()) << "a trailing CR LF adds no line";
        // Skips the comparison when the numbers of lines differ, because the loop below indexes
        // read and c.values together.
        if (read.size() != lines.size() || c.values.size() + 1 != read.size()) {
            continue;
        }
        EXPECT_EQ(ParseTitleLine(read[0]), c.names);
        for (std::size_t r = 1; r < read.size(); ++r) {
            EXPECT_EQ(ParseDataLine(read[r]), c.values[r - 1]) << "line " << r;
        }
    }
}

TEST(TableFormat, LineBreaksNulAndTrimming) {
    struct Case {
        // Bytes with a zero inside are built with an explicit length, as a literal alone would end
        // at the zero. Text from the first zero byte on is not read, even when more lines follow
        // it.
        std::string bytes;
        // CR LF is one break but LF CR is two, so "a\n\rb" holds an empty line in the middle.
        // Trimming takes bytes up to 0x20 from both ends; 0x7F and 0xA0 stay.
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\n\r\n", {"a", ""}},
        {"\n", {""}},
        {"\r\n", {""}},
        {"\n\r", {"", ""}},
        {"a\r\n\n", {"a", ""}},
        {std::string("a\r\nb\0c\r\nd\r\n", 11), {"a", "b"}},
        {std::string("\0a\r\n", 4), {}},
        {std::string("a\r\n\0", 4), {"a"}},
        {std::string("ab\0", 3), {"ab"}},
        {" \t a b \x01\x1F\x20\r\n", {"a b"}},
        {std::string("\x01\x02\x7F\x80 x \xFF\xA0\r\n", 11), {"\x7F\x80 x \xFF\xA0"}},
        {"  \t \r\nx", {"", "x"}},
        {"a\tb\vc\fd", {"a\tb\vc\fd"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadLines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
    }
}

// Every CR and LF ends a line, CR LF together one; lines are trimmed.
std::vector<std::string> ReferenceLines(const std::string& bytes) {
    const std::string text = bytes.substr(0, bytes.find('\0'));
    std::vector<std::string> lines;
    std::size_t p = 0;
    // Ends at the last byte, so a break at the end of the text opens no further line.
    while (p < text.size()) {
        std::size_t stop = text.find_first_of("\r\n", p);
        if (stop == std::string::npos) {
            stop = text.size();
        }
        std::size_t b = p;
        std::size_t e = stop;
        // The cast matters where char is signed: bytes from 0x80 up would be negative and trimmed
        // as if they were blanks.
        while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) {
            ++b;
        }
        while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) {
            --e;
        }
        lines.push_back(text.substr(b, e - b));
        p = stop;
        // Testing CR first and LF second makes one break of CR LF. For LF CR the first test
        // misses, the LF is skipped and the CR is left to end the next, empty line.
        if (p < text.size() && text[p] == '\r') {
            ++p;
        }
        if (p < text.size() && text[p] == '\n') {
            ++p;
        }
    }
    return lines;
}

// Files of every length around the reader's sixteen-byte steps, with line
// breaks of every kind dense or sparse.
TEST(TableFormat, LineBreaksAtEveryOffsetAgreeWithAPlainSplit) {
    std::mt19937 rng(5);
    // Lengths 0 to 70 put breaks before, on and after the sixteen-byte steps; the last alphabet
    // has no breaks at all and gives one line, or none at length 0.
    const std::string alphabets[] = {"\r\n", "a\r\n ", "abcdefghijklmn\n", "ab\tcd\r", "abc"};
    TempDir dir;
    for (const std::string& alphabet : alphabets) {
        for (std::size_t len = 0; len <= 70; ++len) {
            for (int round = 0; round < 3; ++round) {
                std::string bytes(len, ' ');
                for (auto& ch : bytes) {
                    ch = alphabet[rng() % alphabet.size()];
                }
                const auto lines = ReadTableFileLines(WriteIn(dir, "b.txt", bytes));
                ASSERT_EQ(std::vector<std::string>(lines.begin(), lines.end()),
                          ReferenceLines(bytes))
                    << testing::PrintToString(bytes);
            }
        }
    }
}

TEST(TableFormat, DataLinesOddLengthStepAndValues) {
    struct Case {
        std::string line;
        // An odd line gives up its last byte for " )" before anything else. "kk ()" has five bytes
        // and becomes "kk ( )"; without the parentheses two spaces remain, so there are three
        // values, two of them empty.
        Values values;
    } cases[] = {
        {"", {""}},
        {"x", {"", ""}},  // " )" then " ": the character is lost
        {"xy", {"xy"}},
        {"abc", {"ab", ""}},
        {"k ()", {"k", ""}},
        {"kk ()", {"kk", "", ""}},
        {"a (b)", {"a", "b", ""}},
        {"a (bc)", {"a", "bc"}},
        {"a b c dd", {"a", "b", "c", "dd"}},
        {"a b c d", {"a", "b", "c", "", ""}},
        {"a  b", {"a", "", "b"}},
        {"k (1, 2)Z", {"k", "1", "2", ""}},  // odd: the last character goes whatever it is
        {"((((", {""}},
        {"a,b(c)d ee", {"abcd", "ee"}},
        {"\xFF\xC0 \xE0\xB8\xA8", {"\xFF\xC0", "\xE0\xB8\xA8"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDataLine(c.line), c.values) << '"' << c.line << '"';
    }
}

// The steps of reading a data line, one by one on a plain string.
Values ReferenceValues(std::string text) {
    // The length is tested on the raw line, before separators go. "a,b" has three bytes and turns
    // into "a, )", then "a " and the values a and empty; erasing first would leave the even "ab"
    // and one value.
    if (text.size() % 2 == 1) {
        text.pop_back();
        text += " )";
    }
    for (const char separator : {'(', ')', ','}) {
        std::erase(text, separator);
    }
    // Starts with one empty value, and each space adds one: n spaces give n + 1 values, and an
    // empty text gives a single empty one.
    Values values(1);
    for (const char ch : text) {
        if (ch == ' ') {
            values.emplace_back();
        } else {
            values.back() += ch;
        }
    }
    return values;
}

// Lines of every length around the reader's sixteen-byte steps, thick with
// separators or nearly without them.
TEST(TableFormat, DataLinesOfEveryLengthFollowTheSteps) {
    std::mt19937 rng(99);
    const std::string alphabets[] = {"a (,)", "ab c,", "abcdefg h", "\xC0\xFF\t-x( ", "abcdef"};
    for (const std::string& alphabet : alphabets) {
        // Up to 90 bytes covers five full steps of sixteen and a remainder; six random lines are
        // tried at each length.
        for (std::size_t len = 0; len <= 90; ++len) {
            for (int round = 0; round < 6; ++round) {
                std::string line(len, ' ');
                for (auto& ch : line) {
                    ch = alphabet[rng() % alphabet.size()];
                }
                ASSERT_EQ(ParseDataLine(line), ReferenceValues(line)) << '"' << line << '"';
            }
        }
    }
}

TEST(TableFormat, TitleCheckAndNames) {
    struct Case {
        std::string line;
        // No value means the line is no title. Otherwise the expected names follow from dropping
        // the first two hyphens, splitting at spaces and cutting the last name at its first
        // hyphen, which also takes off the closing pair: "--a-b--" gives a, and "---a--" gives an
        // empty name.
        std::optional<Names> names;
    } cases[] = {
        {"", std::nullopt},
        {"()", std::nullopt},
        {"-", std::nullopt},
        {"-(-", Names{""}},  // the check runs after the separators go
        {"--Key", std::nullopt},
        {"Key--", std::nullopt},
        {"- -", std::nullopt},
        {"--K (A)-", std::nullopt},
        {"-(-K (A)--", Names{"K", "A"}},
        {"--", Names{""}},
        {"---", Names{""}},
        {"----", Names{""}},
        {"--Key--", Names{"Key"}},
        {"--(--", Names{""}},
        {"--a-b--", Names{"a"}},
        {"---a--", Names{""}},
        {"-- --", Names{"", ""}},
        {"---K (A)--", Names{"-K", "A"}},
        {"--K (A, B C)--", Names{"K", "A", "B", "C"}},
        {"--K (A-1, B-2)--", Names{"K", "A-1", "B"}},
        {"--K  (A)--", Names{"K", "", "A"}},
        {"--K (A)x--", Names{"K", "Ax"}},
        {"--K (a\tb)--", Names{"K", "a\tb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE('"' + c.line + '"');
        EXPECT_EQ(ParseTitleLine(c.line), c.names);
        // The views the store takes: an empty name as " ". A moved object's
        // views still read its text, even a text of a few bytes.
        std::optional<TitleNames> parsed = ParseTitleNames(c.line);
        ASSERT_EQ(parsed.has_value(), c.names.has_value());
        if (!parsed) {
            continue;
        }
        const TitleNames title = std::move(*parsed);
        // The moved-from object is destroyed before the reads, so a view still pointing into it
        // would no longer have its text. Short texts matter here because std::string may keep them
        // inside the object.
        parsed.reset();
        ASSERT_EQ(title.size(), c.names->size());
        for (std::size_t i = 0; i < title.size(); ++i) {
            const std::string& name = (*c.names)[i];
            EXPECT_EQ(title[i], name) << i;
            EXPECT_EQ(title.Cells()[i], name.empty() ? std::string(" ") : name) << i;
        }
    }
}

// Texts free of separators, spaces and control bytes read back as written,
// except that a hyphen cuts the last name.
TEST(TableFormat, RandomGridsWithoutSeparatorsReadBack) {
    std::mt19937 rng(2024);
    std::string alphabet;
    // Codes 0x21 to 0xFF are 223 bytes; without the three separators 220 remain, with neither the
    // space nor the control bytes below it among them.
    for (int b = 0x21; b <= 0xFF; ++b) {
        if (b != '(' && b != ')' && b != ',') {
            alphabet += static_cast<char>(b);
        }
    }
    // Gives minLen to minLen + 5 bytes. With hyphens barred, a drawn hyphen is thrown away and the
    // loop draws again, so the length still holds.
    auto text = [&](int minLen, bool hyphens) {
        std::string t;
        const int len = minLen + static_cast<int>(rng() % 6);
        while (static_cast<int>(t.size()) < len) {
            const char ch = alphabet[rng() % alphabet.size()];
            if (ch != '-' || hyphens) {
                t += ch;
            }
        }
        return t;
    };
    TempDir dir;
    for (int round = 0; round < 300; ++round) {
        StringGrid g;
        const int cols = 1 + static_cast<int>(rng() % 6);
        const int rows = 1 + static_cast<int>(rng() % 8);
        g.SetColCount(cols);
        g.SetRowCount(rows);
        for (int c = 0; c < cols; ++c) {
            // Only the last title cell must do without hyphens, as the last name is cut at the
            // first one.
            g.SetCell(c, 0, text(0, c != cols - 1));
        }
        for (int r = 1; r < rows; ++r) {
            g.SetCell(0, r, text(1, true));  // an empty key would be trimmed away
            for (int c = 1; c < cols; ++c) {
                g.SetCell(c, r, text(0, true));
            }
        }
        const auto built = BuildTableLines(g);
        ASSERT_EQ(BuildTableText(g), JoinTableLines(built)) << "round " << round;
        const auto lines = ReadTableFileLines(WriteIn(dir, "r.txt", JoinTableLines(built)));
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(rows));

        Names names = *ParseTitleLine(lines[0]);
        // One column: the empty list between " (" and ")" adds an empty name.
        ASSERT_EQ(names.size(), static_cast<std::size_t>(std::max(cols, 2)));
        for (int c = 0; c < static_cast<int>(names.size()); ++c) {
            EXPECT_EQ(names[c], c < cols ? g.Cell(c, 0) : "") << "round " << round;
        }
        for (int r = 1; r < rows; ++r) {
            const Values values = ParseDataLine(lines[r]);
            // An odd line has its closing parenthesis replaced by " )", and the added space makes
            // one more empty value. Nothing is trimmed from these lines, so the length of the
            // built line decides for the line read.
            const std::size_t odd = built[r].size() % 2;
            ASSERT_EQ(values.size(), static_cast<std::size_t>(std::max(cols, 2)) + odd)
                << "round " << round << " line " << built[r];
            for (int c = 0; c < static_cast<int>(values.size()); ++c) {
                EXPECT_EQ(values[c], c < cols ? g.Cell(c, r) : "") << "round " << round;
            }
        }
    }
}

// A loaded empty name is a single space; written back as the empty name, the
// file keeps its columns through any number of loads and saves.
TEST(TableFormat, ASingleSpaceNameIsWrittenAsTheEmptyName) {
    StringGrid g;
    // In the title row " " and "" are both written as nothing. In the data row " x" keeps its
    // space, as the rule is for title cells.
    Fill(g, 4, 2, {{" ", " ", "", "B"}, {"k", " x", "", "b"}});
    const std::vector<std::string> expected = {"-- (, , B)--", "k ( x, , b)"};
    EXPECT_EQ(BuildTableLines(g), expected);
    EXPECT_EQ(BuildTableText(g), JoinTableLines(expected));
    // Only a title cell of exactly one space is an empty name.
    Fill(g, 2, 1, {{"  ", " a"}});
    // The name of two spaces is kept, and with the space before the parenthesis that makes three
    // in a row.
    EXPECT_EQ(BuildTableLines(g), (std::vector<std::string>{"--   ( a)--"}));
}

TEST(TableFormat, TheByteOrderMarkIsWrittenForUtf8Alone) {
    StringGrid g;
    Fill(g, 2, 2, {{"K", "A"}, {"k", "a"}});
    const std::string plain = "--K (A)--\r\nk (a)\r\n";
    // The mark needs both UTF-8 and the flag; with Windows-1251 the flag has no effect.
    const struct {
        TableTextOptions options;
        std::string text;
    } cases[] = {
        {{}, plain},
        {{TextEncoding::Windows1251, true}, plain},
        {{TextEncoding::Utf8, false}, plain},
        {{TextEncoding::Utf8, true}, "\xEF\xBB\xBF" + plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(BuildTableText(g, c.options), c.text);
        // JoinTableLines is given only the lines, so the mark has to be part of the first one
        // already.
        EXPECT_EQ(JoinTableLines(BuildTableLines(g, c.options)), c.text);
    }
}

TEST(TableFormat, Utf8Validity) {
    // Several refused sequences sit just past the limits of UTF-8. E0 9F BF would be U+07FF, which
    // fits in two bytes; ED A0 80 would be U+D800; F4 90 80 80 would be U+110000, one past the
    // last code point.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ASCII, long enough to be read by words", true},
        {"\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", true},   // Анна
        {"x \xE2\x82\xAC y \xF0\x9F\x98\x80", true},  // € and an emoji
        {"\xEF\xBB\xBF", true},                       // the byte-order mark
        {"\xC0\xED\xED\xE0", false},                  // Анна in Windows-1251
        {"\xC0\x80", false},                          // overlong NUL
        {"\xC1\xBF", false},                          // overlong ASCII
        {"\xE0\x9F\xBF", false},                      // overlong three bytes
        {"\xED\xA0\x80", false},                      // a surrogate
        {"\xF0\x8F\xBF\xBF", false},                  // overlong four bytes
        {"\xF4\x90\x80\x80", false},                  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x96", false},        // a lone continuation
        {"abc\xD0", false},     // cut short at the end
        {"\xE2\x82 x", false},  // cut short before ASCII
        {std::string(40, 'a') + "\xD0\x96" + std::string(40, 'b') + "\xFF", false},
    };
    // The last case hides its bad byte after 82 good ones, where a check that works on several
    // bytes at a time must still find it.
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
    }
}

TEST(TableFormat, EncodingIsFoundFromTheBytes) {
    const TableTextOptions cp1251{};
    const TableTextOptions utf8{TextEncoding::Utf8, false};
    const TableTextOptions utf8Mark{TextEncoding::Utf8, true};
    const struct {
        std::string text;
        // Pure ASCII counts as the default. UTF-8 is found when a byte above ASCII is present and
        // the whole text is valid; the mark settles it even before an invalid byte, but two of its
        // three bytes are no mark.
        TableTextOptions found;
    } cases[] = {
        {"", cp1251},
        {"--K (A)--\r\n", cp1251},
        {"--\xD0\x98\xD0\xBC\xD1\x8F (A)--", utf8},
        {std::string(100, 'a') + "\xE2\x82\xAC", utf8},
        {"--\xC8\xEC\xFF (A)--", cp1251},
        {"--\xD0\x98 (A)--\r\nk (\xFF)", cp1251},  // one stray byte is enough
        {"\xEF\xBB\xBF--K (A)--", utf8Mark},
        {"\xEF\xBB\xBF--\xFF--", utf8Mark},  // the mark decides
        {"\xEF\xBB--", cp1251},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DetectTextEncoding(c.text), c.found) << testing::PrintToString(c.text);
    }
}

// A UTF-8 line of an odd number of bytes loses its whole last character.
TEST(TableFormat, OddLengthStepRemovesAWholeUtf8Character) {
    const struct {
        std::string line;
        TextEncoding encoding;
        // With UTF-8 all bytes of a well-formed last character are replaced by " )". "k €" has
        // five bytes: "k " and " )" give two spaces, so k and two empty values. In Windows-1251
        // one byte goes and the rest of the character stays as text.
        Values values;
    } cases[] = {
        // "kk Ж": five bytes; Ж is D0 96.
        {"kk \xD0\x96", TextEncoding::Utf8, {"kk", "", ""}},
        {"kk \xD0\x96", TextEncoding::Windows1251, {"kk", "\xD0", ""}},
        {"k \xE2\x82\xAC", TextEncoding::Utf8, {"k", "", ""}},
        {"\xE2\x82\xAC", TextEncoding::Utf8, {"", ""}},
        {"\xE2\x82\xAC", TextEncoding::Windows1251, {"\xE2\x82", ""}},
        {"xy \xF0\x9F\x98\x80", TextEncoding::Utf8, {"xy", "", ""}},
        {"k (a)", TextEncoding::Utf8, {"k", "a", ""}},
        // Not a well-formed last character: one byte goes.
        {"abcd\x96", TextEncoding::Utf8, {"abcd", ""}},
        {"abc\xE2\x82", TextEncoding::Utf8, {"abc\xE2", ""}},
        // Even: nothing is removed, whatever the encoding.
        {"k \xD0\x96", TextEncoding::Utf8, {"k", "\xD0\x96"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDataLine(c.line, c.encoding), c.values)
            << testing::PrintToString(c.line) << (c.encoding == TextEncoding::Utf8 ? " utf8" : "");
    }
}

TEST(TableFormat, TheByteOrderMarkIsNotPartOfTheTitleLine) {
    const auto lines = ReadLines("\xEF\xBB\xBF--K (A)--\r\nk (a)\r\n");
    ASSERT_EQ(lines.size(), 2u);
    // If the mark were kept, the title check would fail, as the line would not start with hyphens.
    EXPECT_EQ(lines[0], "--K (A)--");
    TempDir dir;
    const auto read = ReadTableFileLines(WriteIn(dir, "bom.txt", "\xEF\xBB\xBF--K (A)--"));
    // The mark is reported apart from the lines, in the options type that BuildTableText takes.
    EXPECT_EQ(read.Text(), (TableTextOptions{TextEncoding::Utf8, true}));
}

TEST(TableFormat, LinesStayValidWhenMoved) {
    TempDir dir;
    auto lines = ReadTableFileLines(WriteIn(dir, "m.txt", "ab\r\ncd"));
    const auto moved = std::move(lines);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0], "ab");
    EXPECT_EQ(moved[1], "cd");
}

TEST(TableFormat, FailureToOpenNamesTheFileAndTheReason) {
    TempDir dir;
    const std::string missing = (dir.Path() / "нет такого.txt").string();
    try {
        ReadTableFileLines(missing);
        FAIL() << "no error";
    } catch (const TableFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Не удалось открыть файл \"" + missing + "\": " + std::strerror(ENOENT));
    }
    // A folder opens but cannot be read as a file.
    try {
        // Opening a folder for reading succeeds on Linux and the read then fails with EISDIR,
        // hence the other wording of the message: not read, rather than not opened.
        ReadTableFileLines(dir.Path().string());
        FAIL() << "no error";
    } catch (const TableFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Не удалось прочитать файл \"" + dir.Path().string() +
                                             "\": " + std::strerror(EISDIR));
    }
}

TEST(TableFormat, UnreadableFileIsRefusedWithTheSystemsReason) {
    // Root passes over permission bits, so the open would succeed and the test could not see
    // EACCES.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    TempDir dir;
    const std::string file = WriteIn(dir, "locked.txt", "--K (A)--\r\n");
    std::filesystem::permissions(file, std::filesystem::perms::none);
    try {
        ReadTableFileLines(file);
        FAIL() << "no error";
    } catch (const TableFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Не удалось открыть файл \"" + file + "\": " + std::strerror(EACCES));
    }
}

TEST(TableFormat, LongLinesAndManyLines) {
    // A line far longer than any buffer the reader starts with, then many short ones.
    std::string bytes = "--K (" + std::string(300000, 'n') + ")--\n";
    // The title ends in LF and these lines in CR, so the file mixes two kinds of break.
    for (int i = 0; i < 20000; ++i) {
        bytes += 'k';
        bytes += std::to_string(i);
        bytes += " (v)\r";
    }
    const auto lines = ReadLines(bytes);
    ASSERT_EQ(lines.size(), 20001u);
    EXPECT_EQ(ParseTitleLine(lines[0]), (Names{"K", std::string(300000, 'n')}));
    EXPECT_EQ(lines[20000], "k19999 (v)");
    // "k0 (v)" has six bytes, so no extra value appears.
    EXPECT_EQ(ParseDataLine(lines[1]), (Values{"k0", "v"}));
}

}  // namespace
