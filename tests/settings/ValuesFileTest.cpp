/*
 * Pins down the text format for named, typed values by formatting them, parsing text and comparing
 * exact bytes. Parsing yields a ValuesText whose lines include comments, blanks and damaged lines,
 * so formatting it again can give back what the caller did not change. Lookups and edits go
 * through Find and Set on that object, and the tests check their effect mostly through the
 * rewritten text. Each test builds its own input, so none depends on another having run.
 */
#include "settings/ValuesFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tablitsa::FormatValueLine;
using tablitsa::FormatValues;
using tablitsa::ParseValues;
using tablitsa::RegValue;
using tablitsa::ValuesText;

namespace {

using namespace std::string_literals;

struct LineCase {
    RegValue value;
    std::string line;
};

// How each kind of value is written, and that the line reads back as the
// same type and bytes.
TEST(ValuesFile, WritesEachValueInItsFormAndReadsItBack) {
    // The s suffix keeps embedded and trailing zero bytes, which a plain literal would lose at the
    // first zero. Text data carries its terminator: "a.txt\0" is written quoted, while "ab"
    // without one becomes hex(1):61,62. A dword is stored low byte first, so 78 56 34 12 is
    // written as 12345678.
    const std::vector<LineCase> cases = {
        {{"BaseFilePath", 1, "C:\\Tables\\a.txt\0"s}, R"("BaseFilePath"="C:\\Tables\\a.txt")"},
        {{"q", 1, "say \"hi\"\0"s}, R"("q"="say \"hi\"")"},
        {{"empty", 1, "\0"s}, R"("empty"="")"},
        {{"lines", 1, "a\nb\rc\0"s}, R"("lines"="a\nb\rc")"},
        {{"cp1251", 1, "\xD2\xE0\xE1\xEB\xE8\xF6\xE0\0"s},
         "\"cp1251\"=\"\xD2\xE0\xE1\xEB\xE8\xF6\xE0\""},
        {{"path", 2, "%USERPROFILE%\\t.db\0"s}, R"("path"=str(2):"%USERPROFILE%\\t.db")"},
        {{"countRows", 4, "\x0a\0\0\0"s}, "\"countRows\"=dword:0000000a"},
        {{"minus", 4, "\xff\xff\xff\xff"s}, "\"minus\"=dword:ffffffff"},
        {{"order", 4, "\x78\x56\x34\x12"s}, "\"order\"=dword:12345678"},
        {{"bin", 3, "\x01\xab"s}, "\"bin\"=hex(3):01,ab"},
        {{"qword", 11, "\1\2\3\4\5\6\7\x08"s}, "\"qword\"=hex(b):01,02,03,04,05,06,07,08"},
        {{"big", 0x12345678, "\xff"s}, "\"big\"=hex(12345678):ff"},
        // Data the friendly forms cannot hold falls back to hex.
        {{"nodata", 1, ""}, "\"nodata\"=hex(1):"},
        {{"noterm", 1, "ab"}, "\"noterm\"=hex(1):61,62"},
        {{"inner0", 1, "a\0b\0"s}, "\"inner0\"=hex(1):61,00,62,00"},
        {{"long", 4, "\x0a\0\0\0\0"s}, "\"long\"=hex(4):0a,00,00,00,00"},
        {{"short", 4, "\x0a"s}, "\"short\"=hex(4):0a"},
        {{"", 1, "default\0"s}, R"(""="default")"},
        {{"a\"b\\c\nd\0"s, 4, "\1\0\0\0"s}, R"("a\"b\\c\nd\0"=dword:00000001)"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(FormatValueLine(c.value), c.line);
        ValuesText text = ParseValues(c.line + "\n");
        EXPECT_EQ(text.firstDamagedLine, 0u);
        EXPECT_EQ(text.lines.size(), 1u);
        // The size is tested before lines[0] is touched, and the value before it is dereferenced
        // below. Using continue rather than an ASSERT lets the remaining cases still run.
        if (text.lines.size() != 1 || !text.lines[0].value) {
            ADD_FAILURE() << "not read back as one value";
            continue;
        }
        EXPECT_EQ(*text.lines[0].value, c.value);
    }
}

TEST(ValuesFile, ReadsFormsItDoesNotWrite) {
    ValuesText text = ParseValues(
        "; written by hand\n"
        "\n"
        "\"bin\"=hex:01,02\n"
        "\"upper\"=dword:0000001A\n"
        "\"upperhex\"=HEX(B):0A,Ff\n"  // not a form: "hex" is lower case
        "\"last\"=\"no line feed\"");
    EXPECT_EQ(text.firstDamagedLine, 5u);
    ASSERT_EQ(text.lines.size(), 6u);
    EXPECT_EQ(*text.Find("bin"), (RegValue{"bin", 3, "\1\2"}));
    EXPECT_EQ(*text.Find("upper"), (RegValue{"upper", 4, "\x1a\0\0\0"s}));
    EXPECT_EQ(text.Find("upperhex"), nullptr);
    EXPECT_EQ(*text.Find("last"), (RegValue{"last", 1, "no line feed\0"s}));
    // Lines that were read but not set keep their own spelling: 0000001A stays upper case and hex:
    // gains no type number. Only the damaged line changes, by a leading semicolon, and the last
    // line gains its line feed.
    EXPECT_EQ(FormatValues(text),
              "; written by hand\n\n\"bin\"=hex:01,02\n\"upper\"=dword:0000001A\n"
              ";\"upperhex\"=HEX(B):0A,Ff\n\"last\"=\"no line feed\"\n");
}

// Every damaged line is found, the lines around it still read, and a rewrite
// keeps it as a comment.
TEST(ValuesFile, KeepsDamagedLinesAsComments) {
    // Entries that name a value use "a", so one lookup shows that nothing was taken from them. The
    // \x7f literal is split from "ELF" because E is a hex digit and would be read as part of the
    // escape.
    const std::vector<std::string> damaged = {
        "\"a\"=dword:0000000",
        "\"a\"=dword:0000000g",
        "\"a\"=dword:000000001",
        "\"a\"=\"open",
        "\"a\"=\"x\"y",
        "\"a\"=\"bad \\q escape\"",
        "\"a\"=\"ends in \\",
        "a=1",
        "\"a\"",
        "\"a\"=",
        "\"a\"=hex(4):1,2",
        "\"a\"=hex(4):01,",
        "\"a\"=hex(4):01 02",
        "\"a\"=hex(123456789):",
        "\"a\"=hex():",
        "\"a\"=hex(4)01",
        "\"a\"=str(2):x",
        "\"a\"=str(7):\"x\"",
        " \"a\"=\"x\"",
        "\"a\"=\"x\"\r",
        "\"a\" = \"x\"",
        "\x7f"
        "ELF\0\0\x01\xff"s,
        "\"a\"=hex(4):0a,00,00,00,",
    };
    for (const std::string& line : damaged) {
        SCOPED_TRACE(line);
        ValuesText text = ParseValues("\"before\"=dword:00000001\n" + line + "\n\"after\"=\"x\"\n");
        EXPECT_EQ(text.firstDamagedLine, 2u);
        EXPECT_EQ(text.Find("a"), nullptr);
        EXPECT_NE(text.Find("before"), nullptr);
        EXPECT_NE(text.Find("after"), nullptr);
        // An edit must not disturb the damaged line: the new name goes to the end, and the damaged
        // text stays between its neighbours.
        text.Set({"new", 4, "\7\0\0\0"s});
        std::string rewritten = FormatValues(text);
        EXPECT_EQ(rewritten, "\"before\"=dword:00000001\n;" + line +
                                 "\n\"after\"=\"x\"\n\"new\"=dword:00000007\n");
        // The added semicolon makes the line an ordinary comment, so a second parse reports no
        // damage.
        EXPECT_EQ(ParseValues(rewritten).firstDamagedLine, 0u);
    }
}

TEST(ValuesFile, SetReplacesInPlaceDropsDuplicatesAndKeepsOtherLinesByteForByte) {
    ValuesText text = ParseValues(
        "\"countRows\"=dword:00000003\n"
        "; note\n"
        "\"odd\"=hex:0A,0b\n"
        "\"countRows\"=dword:00000004\n"
        "\"BaseFilePath\"=str(2):\"%HOME%\"\n");
    EXPECT_EQ(text.Find("countRows")->data, "\4\0\0\0"s);  // the last one counts
    text.Set({"countRows", 4, "\x0a\0\0\0"s});
    text.Set({"countColumns", 4, "\x08\0\0\0"s});
    EXPECT_EQ(FormatValues(text),
              "\"countRows\"=dword:0000000a\n"
              "; note\n"
              "\"odd\"=hex:0A,0b\n"
              "\"BaseFilePath\"=str(2):\"%HOME%\"\n"
              "\"countColumns\"=dword:00000008\n");
}

TEST(ValuesFile, EmptyFileHasNoValues) {
    ValuesText text = ParseValues("");
    EXPECT_TRUE(text.lines.empty());
    EXPECT_EQ(text.firstDamagedLine, 0u);
    // An empty name is a legal name, as the "default" case above shows, so null here means that no
    // such value exists.
    EXPECT_EQ(text.Find(""), nullptr);
}

}  // namespace
