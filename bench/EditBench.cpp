// The block, row and column commands on a large table, made through the
// document as the window makes them, without the window:
//   edit_bench [ROWS] [RUNS]
// Fills ROWS data rows (10,000,000 by default) of 8 columns, then prints the
// median over RUNS (3 by default) of each command and of its undo, in ms:
//   insert_row_top, delete_row_top: one row at the top;
//   delete_column: column 3 of every row, with the read of its size that
//     decides whether its undo fits the history;
//   paste: one block of 100,000 rows × 8 columns written from row 1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BenchArguments.h"
#include "TableGen.h"
#include "document/TableDocument.h"
#include "table/store/StringGrid.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRows = 10'000'000;
constexpr int kPasteRows = 100'000;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Fill(tablitsa::StringGrid& grid, int rows) {
    using tablitsa::bench::kColumns;
    tablitsa::bench::Rng rng(42);
    tablitsa::bench::RowTexts row;
    std::vector<std::string_view> views(kColumns);
    for (int c = 0; c < kColumns; ++c) {
        grid.SetCell(c, 0, "Name" + std::to_string(c));
    }
    for (int r = 1; r <= rows; ++r) {
        tablitsa::bench::MakeRow(rng, static_cast<std::uint32_t>(rows), row);
        for (int c = 0; c < kColumns; ++c) {
            views[static_cast<std::size_t>(c)] = row.cells[c];
        }
        grid.SetRowCells(r, views);
    }
    grid.SetColCount(kColumns);
    grid.SetRowCount(rows + 1);
}

struct Figure {
    const char* name;
    std::vector<double> made;
    std::vector<double> undone;
};

// Times the command and its undo.
void Time(tablitsa::TableDocument& document, const tablitsa::TableCommand& command,
          Figure& figure) {
    auto start = Clock::now();
    if (!document.Apply(command)) {
        std::fprintf(stderr, "%s: the command changed nothing\n", figure.name);
        std::exit(1);
    }
    figure.made.push_back(MsSince(start));
    start = Clock::now();
    if (!document.Undo()) {
        std::fprintf(stderr, "%s: nothing to undo\n", figure.name);
        std::exit(1);
    }
    figure.undone.push_back(MsSince(start));
}

}  // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    const std::optional<tablitsa::bench::Arguments> arguments =
        tablitsa::bench::ReadArguments(argc, argv,
                                       {.usage = "usage: edit_bench [ROWS] [RUNS]\n"
                                                 "The block, row and column commands on ROWS data "
                                                 "rows (10000000), median of RUNS (3), in ms.",
                                        .options = {},
                                        .minOperands = 0,
                                        .maxOperands = 2},
                                       &exitCode);
    if (!arguments) {
        return exitCode;
    }
    const int rows = arguments->Number(0, kDefaultRows);
    const int runs = arguments->Number(1, 3);
    if (rows < kPasteRows || runs < 1) {
        std::fprintf(stderr, "ROWS at least %d, RUNS at least 1\n", kPasteRows);
        return 2;
    }
    tablitsa::StringGrid grid;
    auto start = Clock::now();
    Fill(grid, rows);
    std::printf("fill_ms=%.0f store_mb=%.0f\n", MsSince(start),
                static_cast<double>(grid.HeapBytes()) / (1 << 20));
    tablitsa::TableDocument document(grid, "");

    tablitsa::SetCells paste;
    paste.cells.reserve(static_cast<std::size_t>(kPasteRows) * tablitsa::bench::kColumns);
    for (int r = 1; r <= kPasteRows; ++r) {
        for (int c = 0; c < tablitsa::bench::kColumns; ++c) {
            paste.cells.push_back(
                tablitsa::CellText{c, r, "p" + std::to_string(r) + "." + std::to_string(c)});
        }
    }
    std::vector<Figure> figures = {
        {"insert_row_top", {}, {}},
        {"delete_row_top", {}, {}},
        {"delete_column", {}, {}},
        {"paste", {}, {}},
    };
    for (int run = 0; run < runs; ++run) {
        Time(document, tablitsa::InsertRows{1, 1}, figures[0]);
        Time(document, tablitsa::DeleteRows{1, 1}, figures[1]);
        Time(document, tablitsa::DeleteColumns{3, 1}, figures[2]);
        Time(document, paste, figures[3]);
        std::printf("run %d:", run + 1);
        for (const Figure& f : figures) {
            std::printf(" %s=%.1f/%.1f", f.name, f.made.back(), f.undone.back());
        }
        std::printf("\n");
    }
    std::printf("rows=%d", rows);
    for (const Figure& f : figures) {
        std::printf(" %s_ms=%.1f %s_undo_ms=%.1f", f.name, Median(f.made), f.name,
                    Median(f.undone));
    }
    std::printf("\n");
    return 0;
}
