// Open, sort and save one table through the program's own code, phase by
// phase, as the window's Load, sort entry and Save run them:
//   tablitsa-bench TABLE COLUMN OUT
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "RowSort.h"
#include "StringGrid.h"
#include "TableFileWriter.h"
#include "TableFormat.h"
#include "TableLoad.h"

namespace {

using Clock = std::chrono::steady_clock;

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
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s TABLE COLUMN OUT\n", argv[0]);
        return 2;
    }
    const std::string tablePath = argv[1];
    const int column = std::atoi(argv[2]);
    const std::string outPath = argv[3];
    try {
        tablitsa::StringGrid grid;

        auto start = Clock::now();
        {
            // The file's bytes and lines live only as long as the load, as in the window.
            const std::optional<tablitsa::TableFile> file = tablitsa::ReadTableFile(tablePath);
            if (!file) {
                std::fprintf(stderr, "%s: the title line is rejected\n", tablePath.c_str());
                return 1;
            }
            tablitsa::PutTableIntoGrid(*file, grid);
        }
        const long long loadMs = MsSince(start);
        std::printf("load: %lld ms, %d columns, %d rows, cell store %zu MB, peak RSS %ld MB\n",
                    loadMs, grid.ColCount(), grid.RowCount(), grid.HeapBytes() >> 20,
                    PeakRssMb());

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
        tablitsa::WriteTableFile(outPath,
                                 tablitsa::BuildTableText(grid));
        const long long saveMs = MsSince(start);
        std::printf("save: %lld ms, peak RSS %ld MB\n", saveMs, PeakRssMb());

        std::printf("load_ms=%lld sort_ms=%lld save_ms=%lld peak_rss_mb=%ld\n", loadMs, sortMs,
                    saveMs, PeakRssMb());
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
