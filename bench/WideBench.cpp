// A table of very many columns in the real window (offscreen platform): its
// load and Refresh against a load of the same number of bytes laid out as
// 10-column rows, and opening its sort submenu:
//   wide_bench [COLUMNS] [RUNS]
// Prints one line per measurement, then
//   columns=N wide_load_ms=N rows_load_ms=N load_ratio=N wide_refresh_ms=N
//   rows_refresh_ms=N refresh_ratio=N sort_menu_ms=N sort_group_ms=N
// each a median over RUNS, each until the window has drawn its result.
#include <QAction>
#include <QApplication>
#include <QMenu>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "WindowTiming.h"
#include "ui/window/Unit1.h"

namespace {

using tablitsa::bench::Clock;
using tablitsa::bench::Median;
using tablitsa::bench::MsSince;
using tablitsa::bench::Settle;
using tablitsa::bench::WindowScratch;

std::string Name(std::size_t k) {
    // Appended rather than "c" + ...: GCC 12 at -O3 warns falsely of an overlap.
    std::string name(1, 'c');
    name += std::to_string(k);
    return name;
}

// "--c0 (c1, ..., cN-1)--": one title line of `columns` names. Gives its size.
std::size_t WriteWide(const std::string& path, std::size_t columns) {
    std::string text = "--" + Name(0) + " (";
    for (std::size_t k = 1; k < columns; ++k) {
        text += Name(k);
        text += k + 1 < columns ? ", " : ")--\r\n";
    }
    std::ofstream(path, std::ios::binary) << text;
    return text.size();
}

// A 10-column table of at least `bytes` bytes.
void WriteRows(const std::string& path, std::size_t bytes) {
    constexpr int kColumns = 10;
    std::string text = "--c0 (c1, c2, c3, c4, c5, c6, c7, c8, c9)--\r\n";
    for (std::size_t row = 0; text.size() < bytes; ++row) {
        for (int k = 0; k < kColumns; ++k) {
            text += Name(row * kColumns + static_cast<std::size_t>(k));
            text += k == 0 ? " (" : k + 1 < kColumns ? ", " : ")\r\n";
        }
    }
    std::ofstream(path, std::ios::binary) << text;
}

// Loads the table at `path` into the window and draws it.
double TimeLoad(tablitsa::TForm1& form, const std::string& path) {
    form.TablePath = path;
    const auto start = Clock::now();
    form.LoadTable();
    form.repaint();
    Settle();
    return MsSince(start);
}

// Refresh from the context menu, drawn.
double TimeRefresh(tablitsa::TForm1& form) {
    const auto start = Clock::now();
    form.N3->trigger();
    form.repaint();
    Settle();
    return MsSince(start);
}

// Opens a menu and waits until it is drawn.
double TimeMenu(tablitsa::TForm1& form, QMenu* menu) {
    if (menu == nullptr) {
        return -1;
    }
    const auto start = Clock::now();
    menu->popup(form.mapToGlobal(QPoint(10, 10)));
    menu->repaint();
    Settle();
    const double ms = MsSince(start);
    menu->hide();
    Settle();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int exitCode = 0;
    const std::optional<tablitsa::bench::Arguments> arguments = tablitsa::bench::ReadArguments(
        argc, argv,
        {.usage = "usage: wide_bench [COLUMNS] [RUNS]\n"
                  "A table of COLUMNS columns (300000) loaded in the window, median of RUNS (3).",
         .options = {},
         .minOperands = 0,
         .maxOperands = 2},
        &exitCode);
    if (!arguments) {
        return exitCode;
    }
    const std::size_t columns = static_cast<std::size_t>(arguments->Number(0, 300'000, 2));
    const int runs = arguments->Number(1, 3, 1);

    QApplication app(argc, argv);
    const WindowScratch scratch;
    if (!scratch.Valid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const std::string hive = scratch.Path("hive");
    const std::string wide = scratch.Path("wide.txt");
    const std::string rows = scratch.Path("rows.txt");
    const std::size_t bytes = WriteWide(wide, columns);
    WriteRows(rows, bytes);
    std::printf("%zu columns: %zu bytes in one title line, and as 10-column rows\n", columns,
                bytes);

    try {
        tablitsa::TForm1 form(hive);
        form.show();
        Settle();
        std::vector<double> wideLoads;
        std::vector<double> rowsLoads;
        std::vector<double> wideRefreshes;
        std::vector<double> rowsRefreshes;
        std::vector<double> menus;
        std::vector<double> groupMenus;
        for (int run = 0; run < runs; ++run) {
            rowsLoads.push_back(TimeLoad(form, rows));
            rowsRefreshes.push_back(TimeRefresh(form));
            wideLoads.push_back(TimeLoad(form, wide));
            if (form.SortItems.size() != columns) {
                std::fprintf(stderr, "%zu sort entries for %zu columns\n", form.SortItems.size(),
                             columns);
                return 1;
            }
            wideRefreshes.push_back(TimeRefresh(form));
            menus.push_back(TimeMenu(form, form.N6->menu()));
            // A wide table's entries lie in submenus: the first of them.
            const QList<QAction*> top = form.N6->menu()->actions();
            groupMenus.push_back(TimeMenu(form, top.isEmpty() ? nullptr : top[0]->menu()));
            std::printf(
                "run %d: rows load %.1f ms, refresh %.1f ms; wide load %.1f ms, refresh %.1f ms, "
                "sort submenu %.1f ms, its first group %.1f ms\n",
                run + 1, rowsLoads.back(), rowsRefreshes.back(), wideLoads.back(),
                wideRefreshes.back(), menus.back(), groupMenus.back());
        }
        const double wideLoad = Median(wideLoads);
        const double rowsLoad = Median(rowsLoads);
        const double wideRefresh = Median(wideRefreshes);
        const double rowsRefresh = Median(rowsRefreshes);
        std::printf(
            "columns=%zu wide_load_ms=%.1f rows_load_ms=%.1f load_ratio=%.3f "
            "wide_refresh_ms=%.1f rows_refresh_ms=%.1f refresh_ratio=%.3f sort_menu_ms=%.1f "
            "sort_group_ms=%.1f\n",
            columns, wideLoad, rowsLoad, wideLoad / rowsLoad, wideRefresh, rowsRefresh,
            wideRefresh / rowsRefresh, Median(menus), Median(groupMenus));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
