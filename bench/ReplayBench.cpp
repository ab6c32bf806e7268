// A recovery journal of many added columns replayed in the real window
// (offscreen platform), as the restore after a crash replays it:
//   replay_bench [COLUMNS] [RUNS]
// Prints one line per run, then
//   columns=N replay_ms=N replay_v1_ms=N
// the median over RUNS of a journal of this release and of one of the
// previous release's format, each onto the same small table as loaded.
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "WindowTiming.h"
#include "document/TableJournal.h"
#include "table/store/StringGrid.h"
#include "ui/grid/GridView.h"
#include "ui/window/Unit1.h"
#include "ui/window/WindowChanges.h"

namespace {

using tablitsa::bench::Clock;
using tablitsa::bench::Median;
using tablitsa::bench::MsSince;
using tablitsa::bench::Settle;
using tablitsa::bench::WindowScratch;

constexpr int kDefaultColumns = 40'000;

// `columns` Add column records after the journal's header, as this release
// writes them (the counts and the title cell) or as the previous one did.
std::string AddedColumns(int columns, int startCols, int rows, bool previousFormat) {
    std::string bytes =
        previousFormat ? tablitsa::journal::v1::Header({}) : tablitsa::journal::Header({});
    for (int i = 0; i < columns; ++i) {
        const std::string name = "C" + std::to_string(i);
        if (previousFormat) {
            bytes += tablitsa::journal::v1::AddColumn(name);
            continue;
        }
        tablitsa::TableChange change;
        const int cols = startCols + i;
        change.what = tablitsa::CountChange{cols, rows, cols + 1, rows, true, cols, {}, name};
        bytes += tablitsa::journal::Effect(change, tablitsa::Direction::Forward);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int exitCode = 0;
    const std::optional<tablitsa::bench::Arguments> arguments =
        tablitsa::bench::ReadArguments(argc, argv,
                                       {.usage = "usage: replay_bench [COLUMNS] [RUNS]\n"
                                                 "A recovery journal of COLUMNS added columns "
                                                 "replayed in the window, median of RUNS (5).",
                                        .options = {},
                                        .minOperands = 0,
                                        .maxOperands = 2},
                                       &exitCode);
    if (!arguments) {
        return exitCode;
    }
    const int columns = arguments->Number(0, kDefaultColumns, 1);
    const int runs = arguments->Number(1, 5, 1);

    QApplication app(argc, argv);
    const WindowScratch scratch;
    if (!scratch.Valid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const std::string hive = scratch.Path("hive");
    const std::string table = scratch.Path("small.txt");
    std::ofstream(table, std::ios::binary) << "--A (B, C)--\r\na (b, c)\r\nd (e, f)\r\n";

    try {
        tablitsa::TForm1 form(hive);
        form.show();
        Settle();
        std::vector<double> times[2];
        for (int run = 0; run < runs; ++run) {
            for (const bool previous : {false, true}) {
                form.TablePath = table;
                form.LoadTable();
                Settle();
                const tablitsa::StringGrid& grid = form.StringGrid1->Table();
                const std::string bytes =
                    AddedColumns(columns, grid.ColCount(), grid.RowCount(), previous);
                const int colsBefore = grid.ColCount();
                const auto start = Clock::now();
                form.Changes().Replay(tablitsa::JournalReader(bytes));
                form.StringGrid1->viewport()->repaint();
                Settle();
                times[previous ? 1 : 0].push_back(MsSince(start));
                if (grid.ColCount() != colsBefore + columns) {
                    std::fprintf(stderr, "the replay added %d columns, not %d\n",
                                 grid.ColCount() - colsBefore, columns);
                    return 1;
                }
                std::printf("run %d: %d columns (%s format) replayed and drawn in %.1f ms\n",
                            run + 1, columns, previous ? "previous" : "this release's",
                            times[previous ? 1 : 0].back());
            }
        }
        std::printf("columns=%d replay_ms=%.1f replay_v1_ms=%.1f\n", columns, Median(times[0]),
                    Median(times[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
