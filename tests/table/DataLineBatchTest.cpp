#include "table/format/DataLineBatch.h"
#include "table/format/TableFormat.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using tablitsa::DataLineBatch;
using tablitsa::ParseDataLine;
using tablitsa::TextEncoding;
using Values = std::vector<std::string>;

namespace {

// Every line's values as the batches give them, copied out before the next batch.
std::vector<Values> ParsedInBatches(const std::vector<std::string>& lines, TextEncoding encoding) {
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    std::vector<Values> parsed;
    DataLineBatch batch;
    for (std::size_t i = 0; i < views.size();) {
        const std::size_t n = batch.Parse(std::span(views).subspan(i), encoding);
        if (n == 0 || n > views.size() - i) {
            ADD_FAILURE() << "a batch of " << n << " lines at line " << i;
            break;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const auto values = batch.Values(k);
            parsed.emplace_back(values.begin(), values.end());
        }
        i += n;
    }
    return parsed;
}

// Each line parsed in batches gives what it gives parsed alone.
void ExpectSameAsAlone(const std::vector<std::string>& lines) {
    for (const TextEncoding encoding : {TextEncoding::Windows1251, TextEncoding::Utf8}) {
        SCOPED_TRACE(encoding == TextEncoding::Utf8 ? "UTF-8" : "Windows-1251");
        const std::vector<Values> parsed = ParsedInBatches(lines, encoding);
        ASSERT_EQ(parsed.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(parsed[i], ParseDataLine(lines[i], encoding))
                << "line " << i << ": " << testing::PrintToString(lines[i]);
        }
    }
}

// A random line: bytes 0x01-0xFF, thick with separators and spaces, with
// whole UTF-8 characters here and there so that both odd-length cuts are
// taken.
std::string RandomLine(std::mt19937& rng, std::size_t length) {
    static const std::string common = " (),a";
    static const std::string characters[] = {"\xD0\x96", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    std::string line;
    while (line.size() < length) {
        const unsigned pick = rng() % 8;
        if (pick < 3) {
            line += common[rng() % common.size()];
        } else if (pick == 3) {
            line += characters[rng() % 3];
        } else {
            line += static_cast<char>(1 + rng() % 255);
        }
    }
    line.resize(length);
    return line;
}

TEST(DataLineBatch, RandomLinesParseAsEachAlone) {
    std::mt19937 rng(2026);
    std::vector<std::string> lines;
    for (int i = 0; i < 4000; ++i) {
        // Mostly lines of a table's size, odd and even, empty ones included;
        // now and then one longer than a whole batch.
        const std::size_t length = rng() % 50 == 0 ? 20'000 + rng() % 3 : rng() % 120;
        lines.push_back(RandomLine(rng, length));
    }
    ExpectSameAsAlone(lines);
}

TEST(DataLineBatch, ALineFeedOrANulInALineEndsNoOtherLine) {
    std::mt19937 rng(15);
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) {
        std::string line = RandomLine(rng, rng() % 60);
        if (i % 7 == 3 && !line.empty()) {
            line[rng() % line.size()] = i % 2 == 0 ? '\n' : '\0';
        }
        lines.push_back(std::move(line));
    }
    lines.push_back(std::string("a (\n,b)"));
    lines.push_back(std::string("\0", 1));
    lines.push_back("k (1, 2)");
    ExpectSameAsAlone(lines);
}

TEST(DataLineBatch, AHugeLineAndTheLinesAfterIt) {
    std::mt19937 rng(3);
    const std::vector<std::string> lines = {RandomLine(rng, (3u << 20) + 1), "k (a, b)",
                                            RandomLine(rng, 41), "x"};
    ExpectSameAsAlone(lines);
}

}  // namespace
