// The piece load of a table file with and without the finding of what the
// table will not keep: the best of a few runs of each, in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "TableReference.h"
#include "table/format/TableReader.h"
#include "table/store/StringGrid.h"

int main(int argc, char** argv) {
    int exitCode = 0;
    const std::optional<tablitsa::bench::Arguments> arguments = tablitsa::bench::ReadArguments(
        argc, argv,
        {.usage = "usage: load_finding_bench TABLE [RUNS]\n"
                  "The load of TABLE with and without the finding, best of RUNS (3), in ms.",
         .options = {},
         .minOperands = 1,
         .maxOperands = 2},
        &exitCode);
    if (!arguments) {
        return exitCode;
    }
    const std::vector<std::string>& operands = arguments->operands;
    const std::string path = operands[0];
    const int runs = arguments->Number(1, 3, 1);
    // Wall time, and the processor time of all threads: on a busy machine
    // the second shows the work added more truly.
    double best[2] = {1e300, 1e300};
    double bestCpu[2] = {1e300, 1e300};
    unsigned long long differing = 0;
    for (int run = 0; run < runs; ++run) {
        // Alternated, so that both see the same state of the machine.
        for (const bool find : {false, true}) {
            tablitsa::StringGrid grid;
            tablitsa::LoadOptions options;
            options.findLosses = find;
            const std::clock_t cpuStart = std::clock();
            const auto start = std::chrono::steady_clock::now();
            const auto loaded = tablitsa::LoadTableFile(path, grid, options);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            if (!loaded) {
                std::fprintf(stderr, "%s: not a table\n", path.c_str());
                return 1;
            }
            differing = loaded->finding.DifferingLines();
            best[find ? 1 : 0] = std::min(best[find ? 1 : 0], took.count());
            const double cpu =
                1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
            bestCpu[find ? 1 : 0] = std::min(bestCpu[find ? 1 : 0], cpu);
        }
    }
    std::printf(
        "wall: without finding %.0f ms, with %.0f ms (%+.1f %%); processor: without %.0f ms, "
        "with %.0f ms (%+.1f %%); lines found %llu\n",
        best[0], best[1], 100.0 * (best[1] - best[0]) / best[0], bestCpu[0], bestCpu[1],
        100.0 * (bestCpu[1] - bestCpu[0]) / bestCpu[0], differing);
    return 0;
}
