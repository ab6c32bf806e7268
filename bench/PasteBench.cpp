// A block pasted into the real window (offscreen platform) as Ctrl+V pastes
// it: the text parsed and cleaned, its values put in the table's encoding,
// and written as one change growing the table:
//   paste_bench [ROWS] [RUNS]
// Prints one line per run, then
//   rows=N cols=8 parse_clean_ms=N paste_ms=N
// the medians over RUNS: the text parsed and cleaned alone, and the whole
// paste (the window's command, with its undo record and journal) drawn.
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
#include "document/BlockText.h"
#include "table/store/StringGrid.h"
#include "ui/grid/GridView.h"
#include "ui/window/GridEditCommands.h"
#include "ui/window/Unit1.h"
#include "ui/window/WindowChanges.h"

namespace {

using tablitsa::bench::Clock;
using tablitsa::bench::Median;
using tablitsa::bench::MsSince;
using tablitsa::bench::Settle;
using tablitsa::bench::WindowScratch;

constexpr int kDefaultRows = 100'000;
constexpr int kColumns = 8;

// A block as a spreadsheet copies it: a key, numbers, Cyrillic words, a
// quoted value in every hundredth row. Nothing in it is cleaned away: that
// would be told in a box, which waits for the user.
QString Block(int rows) {
    std::string text;
    for (int r = 0; r < rows; ++r) {
        text += "k" + std::to_string(r);
        text += "\t" + std::to_string(r * 7 % 1000);
        text += "\t" + std::to_string(r % 97) + ".5";
        text += "\tМосква\tКиев";
        text += r % 10 == 0 ? "\tone_two" : "\tone";
        text += r % 100 == 0 ? "\t\"say\"\"hi\"\"\"" : "\tsay";
        text += "\t" + std::to_string(r) + "\r\n";
    }
    return QString::fromStdString(text);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int exitCode = 0;
    const std::optional<tablitsa::bench::Arguments> arguments = tablitsa::bench::ReadArguments(
        argc, argv,
        {.usage = "usage: paste_bench [ROWS] [RUNS]\n"
                  "A block of ROWS rows (100000) pasted in the window, median of RUNS (5), in ms.",
         .options = {},
         .minOperands = 0,
         .maxOperands = 2},
        &exitCode);
    if (!arguments) {
        return exitCode;
    }
    const int rows = arguments->Number(0, kDefaultRows, 1);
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
    const QString text = Block(rows);

    try {
        tablitsa::TForm1 form(hive);
        form.show();
        Settle();
        std::vector<double> parse;
        std::vector<double> paste;
        for (int run = 0; run < runs; ++run) {
            auto start = Clock::now();
            tablitsa::BlockLines block = tablitsa::ParseBlockText(text.toStdString());
            const tablitsa::BlockCleaning cleaning = tablitsa::CleanBlock(block);
            parse.push_back(MsSince(start));
            if (block.lines.size() != static_cast<std::size_t>(rows) || block.Width() != kColumns ||
                cleaning.values != 0) {
                std::fprintf(stderr, "the block parsed as %zu lines of %zu values\n",
                             block.lines.size(), block.Width());
                return 1;
            }

            form.TablePath = table;
            form.LoadTable();
            Settle();
            const tablitsa::StringGrid& grid = form.StringGrid1->Table();
            form.StringGrid1->SelectRange({0, 1, 1, 1});
            start = Clock::now();
            form.RunWindowCommand([&] { form.EditCommands().PasteText(text); });
            form.StringGrid1->viewport()->repaint();
            Settle();
            paste.push_back(MsSince(start));
            if (grid.RowCount() != rows + 1 || grid.ColCount() != kColumns ||
                grid.Cell(3, rows) != "\xCC\xEE\xF1\xEA\xE2\xE0") {
                std::fprintf(stderr, "the paste left %d rows of %d columns\n", grid.RowCount(),
                             grid.ColCount());
                return 1;
            }
            std::printf(
                "run %d: %d rows x %d columns parsed and cleaned in %.1f ms, pasted and "
                "drawn in %.1f ms\n",
                run + 1, rows, kColumns, parse.back(), paste.back());
        }
        std::printf("rows=%d cols=%d parse_clean_ms=%.1f paste_ms=%.1f\n", rows, kColumns,
                    Median(parse), Median(paste));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
