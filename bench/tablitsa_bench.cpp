// Open, sort and save one table through the program's own code, phase by
// phase, as the window's Load (its data lines parsed on every core), sort
// entry and Save (its read-back check first) run them:
//   tablitsa-bench TABLE COLUMN OUT
#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "TableReference.h"
#include "TableTextChunks.h"
#include "fileio/ByteSink.h"
#include "table/format/ReadBackCheck.h"
#include "table/format/TableFileWriter.h"
#include "table/format/TableFormat.h"
#include "table/format/TableReader.h"
#include "table/format/TableTextStream.h"
#include "table/store/RowSort.h"
#include "table/store/StringGrid.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBuildChunk = std::size_t{4} << 20;

// Tells whether the sort wrote anything: it tells the view once when it does.
class ChangeListener : public tablitsa::StringGridListener {
public:
    bool changed = false;
    void CellChanged(int, int) override { changed = true; }
    void CountsChanged(int, int) override { changed = true; }
    void ColWidthsChanged() override {}
    void CurrentCellChanged() override {}
    void CellsChanged() override { changed = true; }
};

long PeakRssMb() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    const std::optional<tablitsa::bench::Arguments> arguments = tablitsa::bench::ReadArguments(
        argc, argv,
        {.usage =
             "usage: tablitsa-bench TABLE COLUMN OUT\n"
             "Loads TABLE, sorts it by COLUMN and saves it to OUT through the program's own code.",
         .options = {},
         .minOperands = 3,
         .maxOperands = 3},
        &exitCode);
    if (!arguments) {
        return exitCode;
    }
    const std::vector<std::string>& operands = arguments->operands;
    const std::string tablePath = operands[0];
    const int column = std::atoi(operands[1].c_str());
    const std::string outPath = operands[2];
    try {
        tablitsa::StringGrid grid;

        auto start = Clock::now();
        // Read and parsed a piece at a time, as the window loads it.
        const std::optional<tablitsa::LoadedTable> loaded =
            tablitsa::LoadTableFile(tablePath, grid);
        if (!loaded) {
            std::fprintf(stderr, "%s: the title line is rejected\n", tablePath.c_str());
            return 1;
        }
        const long long loadMs = MsSince(start);
        std::printf("load: %lld ms, %d columns, %d rows, cell store %zu MB, peak RSS %ld MB\n",
                    loadMs, grid.ColCount(), grid.RowCount(), grid.HeapBytes() >> 20, PeakRssMb());

        if (column < 0 || column >= grid.ColCount()) {
            std::fprintf(stderr, "column %d is not one of the table's %d columns\n", column,
                         grid.ColCount());
            return 2;
        }
        ChangeListener listener;
        grid.SetListener(&listener);
        start = Clock::now();
        tablitsa::SortRowsByColumn(grid, column);
        const long long sortMs = MsSince(start);
        grid.SetListener(nullptr);
        std::printf("sort: %lld ms by column %d, %s, peak RSS %ld MB\n", sortMs, column,
                    listener.changed ? "rows written" : "no row written", PeakRssMb());

        start = Clock::now();
        // As the window saves, in the encoding the load found: the check that
        // the file will read back as the table stands, then the text built a
        // few MB at a time on other threads while the pieces before are
        // written.
        const tablitsa::TableTextOptions& text = loaded->text;
        {
            std::uint64_t size = 0;
            if (!tablitsa::CheckReadBack(grid, text, 1, &size).empty()) {
                std::fprintf(stderr, "the table would not read back as it stands\n");
                return 1;
            }
            tablitsa::SaveTableFile(outPath, size, [&](tablitsa::ByteSink& sink) {
                tablitsa::StreamTableText(grid, text, sink, nullptr, kBuildChunk);
            });
        }
        const long long saveMs = MsSince(start);
        std::printf("save: %lld ms, peak RSS %ld MB\n", saveMs, PeakRssMb());

        const long peakMb = PeakRssMb();

        // Building the text alone: the whole text through one buffer of a few
        // MB, touched before the clock starts, nothing written.
        std::string buffer;
        buffer.reserve(kBuildChunk + (1 << 20));
        buffer.assign(buffer.capacity(), '\0');
        start = Clock::now();
        std::size_t built = 0;
        for (tablitsa::TableTextChunks chunks(grid, text);;) {
            buffer.clear();
            if (!chunks.AppendTo(buffer, kBuildChunk)) {
                break;
            }
            built += buffer.size();
        }
        const long long buildMs = MsSince(start);
        std::printf("build: %lld ms, %zu bytes\n", buildMs, built);

        std::printf("load_ms=%lld sort_ms=%lld save_ms=%lld peak_rss_mb=%ld build_ms=%lld\n",
                    loadMs, sortMs, saveMs, peakMb, buildMs);
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
