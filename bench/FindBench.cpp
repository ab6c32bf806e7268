// Find over a generated table for texts that are not in it, as loaded and
// after a sort by column 1: the median of a few runs of each, in
// milliseconds, and the worst; and the median processor time of all
// threads. Usage: find_bench [ROWS] [RUNS] [--utf8]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BenchArguments.h"
#include "TableGen.h"
#include "TableReference.h"
#include "document/CellSearch.h"
#include "table/store/RowSort.h"
#include "table/store/StringGrid.h"

namespace {

using tablitsa::CellPlace;
using tablitsa::SearchDirection;
using tablitsa::StringGrid;
using tablitsa::TextEncoding;
using tablitsa::TextMatcher;

// Data row r goes into grid row r + 1; row 0, the title row, is left unwritten. The fixed seed
// gives the same table for the same row count, so the figures of two runs can be compared. The
// random draws do not depend on the encoding: only the bytes stored differ.
void Generate(StringGrid& grid, std::uint32_t rows, TextEncoding encoding) {
    namespace bench = tablitsa::bench;
    grid.SetColCount(bench::kColumns);
    grid.SetRowCount(static_cast<int>(rows) + 1);
    bench::Rng rng(1);
    bench::RowTexts row;
    std::vector<std::string> utf8(bench::kColumns);
    std::vector<std::string_view> values(bench::kColumns);
    for (std::uint32_t r = 0; r < rows; ++r) {
        bench::MakeRow(rng, rows, row);
        for (int c = 0; c < bench::kColumns; ++c) {
            if (encoding == TextEncoding::Utf8) {
                // One string per column is reused for every row. The view is taken only after the
                // append, which may move the string's buffer.
                utf8[c].clear();
                bench::AppendAsUtf8(utf8[c], row.cells[c]);
                values[c] = utf8[c];
            } else {
                values[c] = row.cells[c];
            }
        }
        grid.SetRowCells(static_cast<int>(r) + 1, values);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t rows = 10'000'000;
    int runs = 5;
    TextEncoding encoding = TextEncoding::Windows1251;
    int exitCode = 0;
    const std::optional<tablitsa::bench::Arguments> arguments = tablitsa::bench::ReadArguments(
        argc, argv,
        {.usage = "usage: find_bench [ROWS] [RUNS] [--utf8]\n"
                  "Find over ROWS generated rows (10000000) for texts that are not there,\n"
                  "median of RUNS (5), in ms; the table in UTF-8 with --utf8.",
         .options = {{"--utf8", false}},
         .minOperands = 0,
         .maxOperands = 2},
        &exitCode);
    if (!arguments) {
        return exitCode;
    }
    if (arguments->Has("--utf8")) {
        encoding = TextEncoding::Utf8;
    }
    const std::vector<std::string>& numbers = arguments->operands;
    if (!numbers.empty()) {
        // Text that does not begin with a number reads as 0, which leaves a table of the title row
        // alone.
        rows = static_cast<std::uint32_t>(std::strtoul(numbers[0].c_str(), nullptr, 10));
    }
    if (numbers.size() > 1) {
        // At least one run, since the median and the worst below are taken from lists that must
        // not be empty.
        runs = std::max(1, std::atoi(numbers[1].c_str()));
    }
    StringGrid grid;
    Generate(grid, rows, encoding);
    struct Search {
        const char* label;
        const char* needle;
        bool matchCase;
    };
    // Texts the generator never makes: a word longer than its words, digits
    // longer than its numbers, Latin letters longer than its Latin words.
    const Search searches[] = {
        {"cyrillic_word", "Щукарёва", false},
        {"cyrillic_word_case", "Щукарёва", true},
        {"digits", "1234567", false},
        {"latin", "qwertyu", false},
    };
    std::printf("rows=%u encoding=%s runs=%d\n", rows,
                encoding == TextEncoding::Utf8 ? "utf8" : "cp1251", runs);
    // The sort reorders this same grid, so the stage as loaded has to come first. The sort itself
    // is not timed.
    for (const char* stage : {"as_loaded", "after_sort"}) {
        if (std::string_view(stage) == "after_sort") {
            tablitsa::SortRowsByColumn(grid, 1);
        }
        {
            // The floor: every row's bytes touched once, in row order.
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t cpuStart = std::clock();
            std::uint64_t sum = 0;
            for (int row = 0; row < grid.RowCount(); ++row) {
                grid.PrefetchRow(row + 32);
                const std::string_view bytes = grid.EncodedRow(row);
                // A row of 40 bytes that begins with byte 65 adds 40 + 65 = 105. An empty row has
                // no first byte to read and adds 0. The sum is printed below, so the compiler
                // cannot drop the reads as unused.
                sum += bytes.size() + (bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]));
            }
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            std::printf("%s walk_only ms=%.0f cpu_ms=%.0f (%llu)\n", stage, took.count(),
                        1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC,
                        static_cast<unsigned long long>(sum));
        }
        for (const Search& s : searches) {
            // The needle is put in the table's encoding, so that the matcher compares like with
            // like; value() throws if that gave no text. The matcher is made once per search,
            // outside the timed runs.
            const TextMatcher matcher(tablitsa::InEncoding(encoding, s.needle).value(), encoding,
                                      s.matchCase);
            std::vector<double> times;
            std::vector<double> cpuTimes;
            for (int run = 0; run < runs; ++run) {
                // std::clock adds up the processor time of all threads of the process, so this
                // figure can be larger than the wall time when threads share the work.
                const std::clock_t cpuStart = std::clock();
                const auto start = std::chrono::steady_clock::now();
                const auto found =
                    FindCell(grid, matcher, CellPlace{0, 1}, SearchDirection::Next, nullptr);
                const std::chrono::duration<double, std::milli> took =
                    std::chrono::steady_clock::now() - start;
                // A hit would end the search early and its time would not be that of the whole
                // table, so it stops the program instead of being counted.
                if (found) {
                    std::fprintf(stderr, "%s: found at %d, %d\n", s.label, found->col, found->row);
                    return 1;
                }
                times.push_back(took.count());
                cpuTimes.push_back(1000.0 * static_cast<double>(std::clock() - cpuStart) /
                                   CLOCKS_PER_SEC);
            }
            std::sort(times.begin(), times.end());
            std::sort(cpuTimes.begin(), cpuTimes.end());
            // With 5 runs the median is index 2, the third smallest; with 4 it is also index 2,
            // the larger of the middle two. The two lists are sorted apart, so the wall and
            // processor medians may come from different runs.
            std::printf("%s %s median_ms=%.0f worst_ms=%.0f cpu_median_ms=%.0f\n", stage, s.label,
                        times[times.size() / 2], times.back(), cpuTimes[cpuTimes.size() / 2]);
        }
    }
    return 0;
}
