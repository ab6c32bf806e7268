// The piece load of a table file with and without the finding of what the
// table will not keep: the best of a few runs of each, in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "StringGrid.h"
#include "TableReader.h"
#include "TableReference.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TABLE [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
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
