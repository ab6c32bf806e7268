// LoadTable in the real window (offscreen platform) against the core load
// alone, then how long a sort, scrolling and the keys keep the window busy:
//   window_bench TABLE [COLUMN] [RUNS]
// Prints one line per measurement, then
//   core_load_ms=N window_load_ms=N load_ratio=N window_sort_ms=N scroll_ms=N
//   down_ms=N page_down_ms=N ctrl_end_ms=N type_ms=N scroll_rss_growth_mb=N
//   type_journal_on_ms=N type_journal_off_ms=N long_cell_move_ms=N
//   long_cell_open_ms=N long_cell_type_ms=N long_cell_close_ms=N
// load and sort a median over RUNS alternating runs, scroll and the keys the
// slowest of their steps, each until the window has drawn its result; typing
// also as the median of many tries with the recovery journal on and off;
// then the keys around a 100,000-character cell, the slowest of their tries.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BenchArguments.h"
#include "TableReference.h"
#include "WindowTiming.h"
#include "table/format/TableLoad.h"
#include "table/store/RowSort.h"
#include "table/store/StringGrid.h"
#include "ui/grid/GridView.h"
#include "ui/window/Unit1.h"

namespace {

using tablitsa::bench::Clock;
using tablitsa::bench::Median;
using tablitsa::bench::MsSince;
using tablitsa::bench::Settle;
using tablitsa::bench::WindowScratch;

// The process's resident memory now, in MB.
double ResidentMb() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// Presses and releases a key on `target`, then waits until the grid is drawn.
double TimeKey(QWidget* target, tablitsa::GridView* grid, int key,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    const auto start = Clock::now();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
    grid->viewport()->repaint();
    Settle();
    return MsSince(start);
}

// The keys a user presses in a large table, each the slowest of a few tries.
struct KeyTimes {
    double down = 0;
    double pageDown = 0;
    double ctrlEnd = 0;
    double type = 0;
};

KeyTimes TimeKeys(tablitsa::GridView* grid) {
    constexpr int kTries = 5;
    KeyTimes t;
    grid->setFocus();
    for (int i = 0; i < kTries; ++i) {
        t.down = std::max(t.down, TimeKey(grid, grid, Qt::Key_Down));
    }
    for (int i = 0; i < kTries; ++i) {
        t.pageDown = std::max(t.pageDown, TimeKey(grid, grid, Qt::Key_PageDown));
    }
    for (int i = 0; i < kTries; ++i) {
        t.ctrlEnd = std::max(t.ctrlEnd, TimeKey(grid, grid, Qt::Key_End, Qt::ControlModifier));
        TimeKey(grid, grid, Qt::Key_Home, Qt::ControlModifier);
    }
    // A letter opens the cell editor with it; Enter puts the text into the cell.
    TimeKey(grid, grid, Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < kTries; ++i) {
        const auto start = Clock::now();
        TimeKey(grid, grid, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QWidget* editor = grid->OpenCellEditor();
        TimeKey(editor != nullptr ? editor : grid, grid, Qt::Key_Return);
        const double typed = MsSince(start);
        std::printf("typing try %d: %.1f ms\n", i + 1, typed);
        t.type = std::max(t.type, typed);
        TimeKey(grid, grid, Qt::Key_Up);
    }
    return t;
}

// One letter typed into a cell and Enter: the cell edit the journal records.
double TypeOnce(tablitsa::GridView* grid) {
    const auto start = Clock::now();
    TimeKey(grid, grid, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QWidget* editor = grid->OpenCellEditor();
    TimeKey(editor != nullptr ? editor : grid, grid, Qt::Key_Return);
    const double typed = MsSince(start);
    TimeKey(grid, grid, Qt::Key_Up);
    return typed;
}

// Median typing time with the window's journal recording and with it off,
// in rounds of the same run that take the two in turns, each first as often.
std::pair<double, double> TypingWithJournal(tablitsa::TForm1& form, const std::string& table) {
    constexpr int kRounds = 6;
    constexpr int kTries = 10;
    std::vector<double> on;
    std::vector<double> off;
    tablitsa::GridView* grid = form.StringGrid1;
    grid->setFocus();
    const auto typeWith = [&](bool journal) {
        if (journal) {
            form.Journal().Restart({table, {}});
        }
        TypeOnce(grid);  // untimed: makes the journal's file when it is on
        for (int i = 0; i < kTries; ++i) {
            (journal ? on : off).push_back(TypeOnce(grid));
        }
        // A journal that failed to write would make the "on" times too short.
        if (const int error = form.Journal().Flush(); error != 0) {
            std::fprintf(stderr, "the recovery journal failed: %s\n", std::strerror(error));
            std::exit(1);
        }
        form.Journal().Stop();
    };
    for (int round = 0; round < kRounds; ++round) {
        typeWith(round % 2 == 0);
        typeWith(round % 2 != 0);
    }
    return {Median(on), Median(off)};
}

// The keys around a cell of kLongCellChars characters in view, each the
// slowest of a few tries until the window has drawn its result.
constexpr int kLongCellChars = 100'000;

struct LongCellTimes {
    double move = 0;   // the current cell onto and off the long cell
    double open = 0;   // F2 on it
    double type = 0;   // one letter into its editor
    double close = 0;  // Enter: the text goes into the cell
};

LongCellTimes TimeLongCell(tablitsa::TForm1& form, const std::string& path) {
    constexpr int kTries = 5;
    // «Ж» in Windows-1251, the format's own encoding.
    std::ofstream(path, std::ios::binary)
        << "--A (B, C)--\r\nk1 (" << std::string(kLongCellChars, '\xC6') << ", x)\r\nk2 (y, z)\r\n";
    form.TablePath = path;
    form.LoadTable();
    Settle();
    tablitsa::GridView* grid = form.StringGrid1;
    grid->setFocus();
    grid->setCurrentIndex(grid->Model().IndexOfCell(0, 1));  // k1, beside the long cell
    Settle();
    LongCellTimes t;
    for (int i = 0; i < kTries; ++i) {
        for (const int key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Up, Qt::Key_Left}) {
            t.move = std::max(t.move, TimeKey(grid, grid, key));
        }
    }
    TimeKey(grid, grid, Qt::Key_Right);
    for (int i = 0; i < kTries; ++i) {
        const double open = TimeKey(grid, grid, Qt::Key_F2);
        t.open = std::max(t.open, open);
        QWidget* editor = grid->OpenCellEditor();
        if (editor == nullptr) {
            throw std::runtime_error("F2 opened no editor on the long cell");
        }
        TimeKey(editor, grid, Qt::Key_End);
        const double type = TimeKey(editor, grid, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
        t.type = std::max(t.type, type);
        const double close = TimeKey(editor, grid, Qt::Key_Return);
        t.close = std::max(t.close, close);
        std::printf("long cell try %d: open %.1f ms, type %.1f ms, close %.1f ms\n", i + 1, open,
                    type, close);
        // Enter moved the current cell down: back onto the long cell.
        TimeKey(grid, grid, Qt::Key_Up);
    }
    const std::size_t length = grid->Table().Cell(1, 1).size();
    std::printf("long cell: %zu bytes after the edits (%d typed)\n", length, kTries);
    return t;
}

// Resident memory gained by scrolling the whole table up and down, page by
// page at both ends and by the scroll bar across it.
double ScrollGrowthMb(tablitsa::GridView* grid) {
    constexpr int kPages = 200;
    constexpr int kJumps = 200;
    QScrollBar* bar = grid->verticalScrollBar();
    bar->setValue(0);
    grid->viewport()->repaint();
    Settle();
    const double before = ResidentMb();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kPages; ++i) {
            TimeKey(grid, grid, Qt::Key_PageDown);
        }
        for (int i = 0; i <= kJumps; ++i) {
            bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * i / kJumps));
            grid->viewport()->repaint();
            Settle();
        }
        for (int i = 0; i < kPages; ++i) {
            TimeKey(grid, grid, Qt::Key_PageUp);
        }
        bar->setValue(0);
    }
    grid->viewport()->repaint();
    Settle();
    return ResidentMb() - before;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int exitCode = 0;
    const std::optional<tablitsa::bench::Arguments> arguments =
        tablitsa::bench::ReadArguments(argc, argv,
                                       {.usage = "usage: window_bench TABLE [COLUMN] [RUNS]\n"
                                                 "TABLE loaded, sorted by COLUMN (1), scrolled and "
                                                 "typed into in the window, RUNS (5) runs.",
                                        .options = {},
                                        .minOperands = 1,
                                        .maxOperands = 3},
                                       &exitCode);
    if (!arguments) {
        return exitCode;
    }
    const std::vector<std::string>& operands = arguments->operands;
    const std::string tablePath = operands[0];
    const int column = arguments->Number(1, 1);
    const int runs = arguments->Number(2, 5, 1);

    QApplication app(argc, argv);
    const WindowScratch scratch;
    if (!scratch.Valid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const std::string hive = scratch.Path("hive");
    const std::string smallTable = scratch.Path("small.txt");
    std::ofstream(smallTable, std::ios::binary) << "--A (B)--\r\na (b)\r\n";

    try {
        tablitsa::TForm1 form(hive);
        form.show();
        Settle();

        std::vector<double> core;
        std::vector<double> window;
        std::vector<double> sorts;
        double slowestScroll = 0;
        for (int run = 0; run < runs; ++run) {
            {
                auto grid = std::make_unique<tablitsa::StringGrid>();
                const auto start = Clock::now();
                {
                    const auto file = tablitsa::ReadTableFile(tablePath);
                    if (!file) {
                        std::fprintf(stderr, "%s: the title line is rejected\n", tablePath.c_str());
                        return 1;
                    }
                    tablitsa::PutTableIntoGrid(*file, *grid);
                }
                core.push_back(MsSince(start));
            }

            // Each timed load replaces a one-row table, as opening a big table
            // after a small one does.
            form.TablePath = smallTable;
            form.LoadTable();
            Settle();
            form.TablePath = tablePath;
            auto start = Clock::now();
            form.LoadTable();
            window.push_back(MsSince(start));
            Settle();
            std::printf("run %d: core load %.1f ms, window LoadTable %.1f ms\n", run + 1,
                        core.back(), window.back());

            // A sort from the menu, until the window has drawn its result.
            start = Clock::now();
            form.SortByColumn(form.StringGrid1, column);
            const double sorted = MsSince(start);
            form.StringGrid1->viewport()->repaint();
            Settle();
            sorts.push_back(MsSince(start));
            std::printf("run %d: sort %.1f ms, drawn after %.1f ms\n", run + 1, sorted,
                        sorts.back());

            // Scrolling: to the end, to the middle, back to the top, each drawn.
            QScrollBar* bar = form.StringGrid1->verticalScrollBar();
            for (const int to : {bar->maximum(), bar->maximum() / 2, 0}) {
                start = Clock::now();
                bar->setValue(to);
                const double moved = MsSince(start);
                form.StringGrid1->viewport()->repaint();
                Settle();
                slowestScroll = std::max(slowestScroll, MsSince(start));
                std::printf("run %d: scroll to %d: moved %.1f ms, drawn after %.1f ms\n", run + 1,
                            to, moved, MsSince(start));
            }
        }
        const KeyTimes keys = TimeKeys(form.StringGrid1);
        std::printf("keys: down %.1f ms, PageDown %.1f ms, Ctrl+End %.1f ms, typing %.1f ms\n",
                    keys.down, keys.pageDown, keys.ctrlEnd, keys.type);
        const auto [typeOn, typeOff] = TypingWithJournal(form, tablePath);
        std::printf("typing, median: journal on %.2f ms, off %.2f ms\n", typeOn, typeOff);
        const double growth = ScrollGrowthMb(form.StringGrid1);
        std::printf("scrolling: resident memory grew %.1f MB\n", growth);
        const int rows = form.StringGrid1->Table().RowCount();
        const LongCellTimes longCell = TimeLongCell(form, scratch.Path("long.txt"));
        std::printf(
            "a %d-character cell in view: move %.1f ms, open %.1f ms, type %.1f ms, "
            "close %.1f ms\n",
            kLongCellChars, longCell.move, longCell.open, longCell.type, longCell.close);
        const double coreMs = Median(core);
        const double windowMs = Median(window);
        std::printf("%d rows: window sort (drawn) %.1f ms, slowest scroll step %.1f ms\n", rows,
                    Median(sorts), slowestScroll);
        std::printf(
            "core_load_ms=%.1f window_load_ms=%.1f load_ratio=%.3f window_sort_ms=%.1f "
            "scroll_ms=%.1f down_ms=%.1f page_down_ms=%.1f ctrl_end_ms=%.1f type_ms=%.1f "
            "scroll_rss_growth_mb=%.1f type_journal_on_ms=%.2f type_journal_off_ms=%.2f "
            "long_cell_move_ms=%.1f long_cell_open_ms=%.1f long_cell_type_ms=%.1f "
            "long_cell_close_ms=%.1f\n",
            coreMs, windowMs, windowMs / coreMs, Median(sorts), slowestScroll, keys.down,
            keys.pageDown, keys.ctrlEnd, keys.type, growth, typeOn, typeOff, longCell.move,
            longCell.open, longCell.type, longCell.close);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
