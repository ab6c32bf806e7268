// Micro-benchmarks of the table core at 10,000, 100,000 and 1,000,000 rows of
// eight columns: the cell store, reading and parsing a table file, finding its
// encoding, building the lines to save, the check before a save, the row
// sort on keys in different orders, and replaying a recovery journal.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BenchArguments.h"
#include "FileReference.h"
#include "TableGen.h"
#include "TableReference.h"
#include "document/RecoveryJournal.h"
#include "document/TableDocument.h"
#include "document/TableHistory.h"
#include "document/TableJournal.h"
#include "fileio/FileDescriptor.h"
#include "fileio/Io.h"
#include "table/format/ReadBackCheck.h"
#include "table/format/TableFileWriter.h"
#include "table/format/TableFormat.h"
#include "table/format/TableLoad.h"
#include "table/format/TableReader.h"
#include "table/store/Progress.h"
#include "table/store/RowSort.h"
#include "table/store/StringGrid.h"

namespace {

using tablitsa::StringGrid;
namespace gen = tablitsa::bench;

// One seed for the cells and for the table file, so a size has the same content in every run. The
// sort keys and the journal edits use kSeed + 1 and kSeed + 2, which gives them draws of their
// own.
constexpr std::uint64_t kSeed = 20261216;

// The cells of a generated table, without the title row, stored back to back.
struct Cells {
    // The texts have no separators between them: only `ends` tells where one stops and the next
    // begins.
    std::string bytes;
    std::vector<std::uint32_t> ends;  // cell k of data row r ends at ends[r * kColumns + k]
    std::size_t rows = 0;

    // A cell begins where the one before it ends. With ends 2, 2, 5, cell 1 is the empty text at 2
    // and cell 2 the three bytes from 2; cell 0 has none before it and begins at 0. Neither the
    // row nor the column is checked against the table.
    std::string_view At(std::size_t row, int col) const {
        const std::size_t i = row * gen::kColumns + static_cast<std::size_t>(col);
        const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(bytes).substr(begin, ends[i] - begin);
    }
    // The views point into `bytes`, so they hold only as long as the table is neither changed nor
    // destroyed.
    void Row(std::size_t row, std::string_view (&out)[gen::kColumns]) const {
        for (int c = 0; c < gen::kColumns; ++c) {
            out[c] = At(row, c);
        }
    }
};

// Made once per row count and kept until the program ends, so the benchmarks of one size share a
// table. The reference stays good when another size is added, because std::map does not move its
// elements.
const Cells& GeneratedCells(std::size_t rows) {
    static std::map<std::size_t, Cells> cache;
    // try_emplace adds an empty table only for a size not yet there, and `fresh` tells that it
    // still has to be filled.
    auto [it, fresh] = cache.try_emplace(rows);
    if (fresh) {
        Cells& cells = it->second;
        cells.rows = rows;
        cells.ends.reserve(rows * gen::kColumns);
        gen::Rng rng(kSeed);
        gen::RowTexts row;
        for (std::size_t r = 0; r < rows; ++r) {
            gen::MakeRow(rng, static_cast<std::uint32_t>(rows), row);
            for (const auto& cell : row.cells) {
                cells.bytes += cell;
                // Noted after the append, so it is the end of this cell and the beginning of the
                // next. The offsets have 32 bits: the text of one table has to stay below 4 GiB.
                cells.ends.push_back(static_cast<std::uint32_t>(cells.bytes.size()));
            }
        }
    }
    return it->second;
}

// The path of each table file by its row count. TableFilePath adds to it, and main goes through it
// at the end to remove the files, so a file not entered here has to be removed by the benchmark
// that made it.
std::map<std::size_t, std::string>& TableFiles() {
    static std::map<std::size_t, std::string> files;
    return files;
}

// The generated table as a file on disk, written once per size.
const std::string& TableFilePath(std::size_t rows) {
    // The process number in the name keeps two benchmark programs running at once from writing the
    // same file, and the row count keeps the sizes apart. A TMPDIR that is set but empty counts as
    // not set.
    auto [it, fresh] = TableFiles().try_emplace(rows);
    if (fresh) {
        const char* tmp = std::getenv("TMPDIR");
        it->second = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                     "/tablitsa-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rows) +
                     ".txt";
        const std::string text = gen::MakeTableFile(static_cast<std::uint32_t>(rows), kSeed);
        std::FILE* out = std::fopen(it->second.c_str(), "wb");
        // fclose is checked too, because the last buffered bytes may reach the disk only there. A
        // file cut short would falsify every figure taken from it, so the program ends.
        if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
            std::fclose(out) != 0) {
            std::fprintf(stderr, "cannot write %s\n", it->second.c_str());
            std::exit(1);
        }
    }
    return it->second;
}

// A file's bytes, read as the program reads them.
std::string ReadWhole(const std::string& path) {
    std::string bytes;
    const tablitsa::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Valid is asked first, so that a failed open is never read from. Any result of ReadToEnd but
    // 0 counts as a failure.
    if (!fd.Valid() || tablitsa::io::ReadToEnd(fd.Get(), bytes) != 0) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return bytes;
}

// Asking for the size writes the file if this size has none yet. The benchmarks that build their
// text from a grid call this after their loops, so that write is not in their times.
std::size_t FileSize(std::size_t rows) {
    std::FILE* f = std::fopen(TableFilePath(rows).c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return static_cast<std::size_t>(size);
}

// Writes the data rows over what the grid holds, without clearing it first: a caller that fills a
// used grid again has to call ClearCells itself, as BM_JournalReplay does. Nothing is written to
// row 0.
void FillGrid(StringGrid& grid, const Cells& cells) {
    StringGrid::UpdateBatch batch(grid);
    grid.SetColCount(gen::kColumns);
    std::string_view row[gen::kColumns];
    for (std::size_t r = 0; r < cells.rows; ++r) {
        cells.Row(r, row);
        grid.SetRowCells(static_cast<int>(r) + 1, row);
    }
    // The title row counts as well: 10,000 data rows make 10,001 grid rows.
    grid.SetRowCount(static_cast<int>(cells.rows) + 1);
}

// The argument is the number of data rows, which each benchmark reads back as state.range(0).
void SizeArgs(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
}

// Cell store

void BM_StoreFillRows(benchmark::State& state) {
    const Cells& cells = GeneratedCells(static_cast<std::size_t>(state.range(0)));
    std::size_t heap = 0;
    for (auto _ : state) {
        // A new grid for each iteration, so that every fill begins with an empty store. It is
        // destroyed while the clock is paused, after its heap size was read.
        auto grid = std::make_unique<StringGrid>();
        FillGrid(*grid, cells);
        state.PauseTiming();
        heap = grid->HeapBytes();
        grid.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cells.bytes.size()));
    state.counters["heap_MB"] = static_cast<double>(heap) / (1 << 20);
    // The cost of the store against the bare texts: a heap of 60 MB for 40 MB of cell bytes gives
    // 1.5.
    state.counters["heap_per_cell_byte"] =
        static_cast<double>(heap) / static_cast<double>(cells.bytes.size());
}
BENCHMARK(BM_StoreFillRows)->Apply(SizeArgs);

// Cell by cell, left to right, as typing fills a table.
void BM_StoreFillCells(benchmark::State& state) {
    const Cells& cells = GeneratedCells(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto grid = std::make_unique<StringGrid>();
        for (std::size_t r = 0; r < cells.rows; ++r) {
            for (int c = 0; c < gen::kColumns; ++c) {
                // Unlike FillGrid, this sets no counts and opens no batch beforehand, so the store
                // gets each cell with nothing prepared for it.
                grid->SetCell(c, static_cast<int>(r) + 1, cells.At(r, c));
            }
        }
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cells.bytes.size()));
}
BENCHMARK(BM_StoreFillCells)->Apply(SizeArgs);

void BM_StoreReadAll(benchmark::State& state) {
    const Cells& cells = GeneratedCells(static_cast<std::size_t>(state.range(0)));
    StringGrid grid;
    FillGrid(grid, cells);
    for (auto _ : state) {
        // Only the lengths are added up, so this times the finding of each cell and not the
        // reading of its bytes. Row 0 is left out, as FillGrid wrote nothing there.
        std::size_t total = 0;
        for (int r = 1; r < grid.RowCount(); ++r) {
            for (int c = 0; c < grid.ColCount(); ++c) {
                total += grid.Cell(c, r).size();
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cells.bytes.size()));
}
BENCHMARK(BM_StoreReadAll)->Apply(SizeArgs);

// One column top to bottom, as the sort reads its keys.
void BM_StoreReadColumn(benchmark::State& state) {
    const Cells& cells = GeneratedCells(static_cast<std::size_t>(state.range(0)));
    StringGrid grid;
    FillGrid(grid, cells);
    for (auto _ : state) {
        std::size_t total = 0;
        for (int r = 1; r < grid.RowCount(); ++r) {
            // One cell is read per row, which is why the rate below is given in rows and not in
            // bytes.
            total += grid.Cell(1, r).size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cells.rows));
}
BENCHMARK(BM_StoreReadColumn)->Apply(SizeArgs);

// Rows[r] := Rows[r + 1] down the whole table.
void BM_StoreRowAssign(benchmark::State& state) {
    const Cells& cells = GeneratedCells(static_cast<std::size_t>(state.range(0)));
    StringGrid grid;
    FillGrid(grid, cells);
    for (auto _ : state) {
        StringGrid::UpdateBatch batch(grid);
        // Going down, each row is read before it is written over. Rows A, B, C become B, C, C: the
        // last row has none below it and stays. The grid is not filled again between iterations,
        // so each one moves the result of the one before up by another row.
        for (int r = 1; r + 1 < grid.RowCount(); ++r) {
            grid.Rows(r) = grid.Rows(r + 1);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cells.bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cells.rows));
}
BENCHMARK(BM_StoreRowAssign)->Apply(SizeArgs);

// Table file

void BM_ReadTableFileLines(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    // The first call for a size writes the file, so the path is fetched before the loop.
    const std::string& path = TableFilePath(rows);
    for (auto _ : state) {
        tablitsa::TableFileLines lines = tablitsa::ReadTableFileLines(path);
        benchmark::DoNotOptimize(lines.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(rows)));
}
BENCHMARK(BM_ReadTableFileLines)->Apply(SizeArgs);

void BM_ParseDataLines(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const tablitsa::TableFileLines lines = tablitsa::ReadTableFileLines(TableFilePath(rows));
    std::size_t bytes = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        bytes += lines[i].size();
    }
    for (auto _ : state) {
        std::size_t values = 0;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            values += tablitsa::ParseDataLine(lines[i]).size();
        }
        benchmark::DoNotOptimize(values);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseDataLines)->Apply(SizeArgs);

// The core of a load: read, check the title, parse every line into the store.
void BM_LoadIntoStore(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const std::string& path = TableFilePath(rows);
    for (auto _ : state) {
        auto grid = std::make_unique<StringGrid>();
        {
            // The inner block ends the life of the file's content before the clock is paused:
            // freeing it is part of the load's time, freeing the grid is not.
            const auto file = tablitsa::ReadTableFile(path);
            tablitsa::PutTableIntoGrid(*file, *grid);
        }
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(rows)));
}
BENCHMARK(BM_LoadIntoStore)->Apply(SizeArgs);

// There is one line for the title and one for each data row, so at 10,000 rows the byte count
// below leaves out 2 × 10,001 = 20,002 bytes of line ends.
void BM_BuildTableLines(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    StringGrid grid;
    FillGrid(grid, GeneratedCells(rows));
    for (auto _ : state) {
        const std::vector<std::string> lines = tablitsa::BuildTableLines(grid);
        benchmark::DoNotOptimize(lines.data());
    }
    // The lines are the file less its CR LF pairs.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * (FileSize(rows) - 2 * (rows + 1))));
}
BENCHMARK(BM_BuildTableLines)->Apply(SizeArgs);

// What Save turns the grid into before it writes.
void BM_BuildAndJoinLines(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    StringGrid grid;
    FillGrid(grid, GeneratedCells(rows));
    for (auto _ : state) {
        // The vector of lines is a temporary, so freeing its strings is timed together with
        // building and joining them.
        const std::string text = tablitsa::JoinTableLines(tablitsa::BuildTableLines(grid));
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(rows)));
}
BENCHMARK(BM_BuildAndJoinLines)->Apply(SizeArgs);

// The file's bytes built at once, without a string per line.
void BM_BuildTableText(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    StringGrid grid;
    FillGrid(grid, GeneratedCells(rows));
    for (auto _ : state) {
        // The grid and the byte count are those of BM_BuildAndJoinLines, so the two rates can be
        // compared directly.
        const std::string text = tablitsa::BuildTableText(grid);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(rows)));
}
BENCHMARK(BM_BuildTableText)->Apply(SizeArgs);

// The same bytes with the Windows-1251 letters the generator uses (А-я, Ё, ё)
// in UTF-8, two bytes each.
std::string Utf8Of(std::string_view cp1251) {
    std::string out;
    // No input byte gives more than two bytes, so the string does not have to grow in the loop.
    out.reserve(cp1251.size() * 2);
    for (const char ch : cp1251) {
        const auto b = static_cast<unsigned char>(ch);
        unsigned code = b;
        // Bytes 0xC0 to 0xFF are the 64 letters А to я, in the same order as from U+0410; Ё and ё
        // lie apart and are set by hand. Any other byte keeps its number as its code, which is
        // right for ASCII but need not be for 0x80 to 0xBF, so the input must hold only ASCII and
        // these letters.
        if (b >= 0xC0) {
            code = 0x410 + (b - 0xC0);
        } else if (b == 0xA8) {
            code = 0x401;
        } else if (b == 0xB8) {
            code = 0x451;
        }
        if (code < 0x80) {
            out += ch;
        } else {
            // The two-byte form, enough for codes up to 0x7FF. For М, byte 0xCC, the code is 0x410
            // + 0x0C = 0x41C, which gives 0xC0 | 0x10 = 0xD0 and 0x80 | 0x1C = 0x9C.
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// The whole text of a table file, kept in memory once per size and encoding. The UTF-8 one is
// converted from the Windows-1251 one, so both hold the same table.
const std::string& TableText(std::size_t rows, tablitsa::TextEncoding encoding) {
    static std::map<std::pair<std::size_t, tablitsa::TextEncoding>, std::string> cache;
    auto [it, fresh] = cache.try_emplace({rows, encoding});
    if (fresh) {
        it->second = gen::MakeTableFile(static_cast<std::uint32_t>(rows), kSeed);
        if (encoding == tablitsa::TextEncoding::Utf8) {
            it->second = Utf8Of(it->second);
        }
    }
    return it->second;
}

const Cells& GeneratedCellsIn(std::size_t rows, tablitsa::TextEncoding encoding) {
    if (encoding == tablitsa::TextEncoding::Windows1251) {
        return GeneratedCells(rows);
    }
    static std::map<std::size_t, Cells> cache;
    auto [it, fresh] = cache.try_emplace(rows);
    if (fresh) {
        const Cells& source = GeneratedCells(rows);
        Cells& cells = it->second;
        cells.rows = rows;
        cells.ends.reserve(source.ends.size());
        for (std::size_t r = 0; r < rows; ++r) {
            for (int c = 0; c < gen::kColumns; ++c) {
                // Converted cell by cell because the ends have to be counted anew: a Cyrillic
                // letter takes two bytes here, so the offsets of the source table no longer fit.
                cells.bytes += Utf8Of(source.At(r, c));
                cells.ends.push_back(static_cast<std::uint32_t>(cells.bytes.size()));
            }
        }
    }
    return it->second;
}

// What a load does to the whole text before it splits it. Windows-1251 fails at
// its first letter; UTF-8 is validated to its end.
void BM_DetectTextEncoding(benchmark::State& state, tablitsa::TextEncoding encoding) {
    const std::string& text = TableText(static_cast<std::size_t>(state.range(0)), encoding);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tablitsa::DetectTextEncoding(text));
    }
    // Had the text been taken for another encoding, the time would be that of a different path
    // through the detection, so the benchmark reports an error instead.
    if (tablitsa::DetectTextEncoding(text).encoding != encoding) {
        state.SkipWithError("the text was not found in its own encoding");
    }
    // The whole text is counted for both encodings. Where the detection stops early, the rate
    // therefore says nothing about how fast bytes are read.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    // In millions of bytes, while heap_MB and journal_MB divide by 1 << 20.
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK_CAPTURE(BM_DetectTextEncoding, cp1251, tablitsa::TextEncoding::Windows1251)
    ->Apply(SizeArgs);
BENCHMARK_CAPTURE(BM_DetectTextEncoding, utf8, tablitsa::TextEncoding::Utf8)->Apply(SizeArgs);

// What Save builds, and the check it runs first, on the same grid: the check
// must stay a small part of the build (and of the whole save below).
void BM_SaveStep(benchmark::State& state, tablitsa::TextEncoding encoding, bool check) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const Cells& cells = GeneratedCellsIn(rows, encoding);
    StringGrid grid;
    FillGrid(grid, cells);
    const tablitsa::TableTextOptions options{encoding, false};
    // Checked once before the clock runs, because a table with something to report would not show
    // the cost of an ordinary save. After SkipWithError the loop below makes no iteration.
    if (!tablitsa::CheckReadBack(grid, options, 1).empty()) {
        state.SkipWithError("the generated table does not read back");
    }
    for (auto _ : state) {
        if (check) {
            benchmark::DoNotOptimize(tablitsa::CheckReadBack(grid, options, 10));
        } else {
            const std::string text = tablitsa::BuildTableText(grid, options);
            benchmark::DoNotOptimize(text.data());
        }
    }
    // Both steps count the same cell bytes, so the rates of build and check for one encoding can
    // be set against each other.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cells.bytes.size()));
}
BENCHMARK_CAPTURE(BM_SaveStep, build_cp1251, tablitsa::TextEncoding::Windows1251, false)
    ->Apply(SizeArgs);
BENCHMARK_CAPTURE(BM_SaveStep, check_cp1251, tablitsa::TextEncoding::Windows1251, true)
    ->Apply(SizeArgs);
BENCHMARK_CAPTURE(BM_SaveStep, build_utf8, tablitsa::TextEncoding::Utf8, false)->Apply(SizeArgs);
BENCHMARK_CAPTURE(BM_SaveStep, check_utf8, tablitsa::TextEncoding::Utf8, true)->Apply(SizeArgs);

// The whole of a save: the text built and written over an existing file.
void BM_SaveTableFile(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    StringGrid grid;
    FillGrid(grid, GeneratedCells(rows));
    // A name beside the shared table file, which other benchmarks still read and which must not be
    // written over.
    const std::string path = TableFilePath(rows) + ".saved";
    for (auto _ : state) {
        tablitsa::WriteTableFile(path, tablitsa::BuildTableText(grid));
    }
    // This file is not in TableFiles, so main would not remove it.
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(rows)));
}
BENCHMARK(BM_SaveTableFile)->Apply(SizeArgs);

// The same over a hard-linked file, which is rewritten in place behind a copy
// of its old content.
void BM_SaveTableFileInPlace(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    StringGrid grid;
    FillGrid(grid, GeneratedCells(rows));
    const std::string path = TableFilePath(rows) + ".saved";
    const std::string link = path + ".link";
    // The file has to exist before it can be given its second name, and the write that makes it
    // stays outside the timed loop.
    tablitsa::WriteTableFile(path, tablitsa::BuildTableText(grid));
    ::link(path.c_str(), link.c_str());
    for (auto _ : state) {
        tablitsa::WriteTableFile(path, tablitsa::BuildTableText(grid));
    }
    // Both names have to go: the content stays on the disk as long as one of them is left.
    std::remove(link.c_str());
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(rows)));
}
BENCHMARK(BM_SaveTableFileInPlace)->Apply(SizeArgs);

// Row sort

enum class KeyOrder { Random, Ordered, Reversed, ManyEqual };

bool ByteLess(const std::string& a, const std::string& b) {
    return std::string_view(a) < std::string_view(b);  // char_traits<char>: unsigned bytes
}

// The generated cells, with column 0 replaced by keys in the given order.
std::vector<std::string> SortKeys(std::size_t rows, KeyOrder order) {
    gen::Rng rng(kSeed + 1);
    std::vector<std::string> keys(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        std::string& key = keys[r];
        if (order == KeyOrder::ManyEqual) {
            // At most four different keys for the whole table, so nearly all comparisons of the
            // sort meet equal keys at larger sizes.
            gen::AppendCyrillicWord(key, rng.Below(4), 6, true);
        } else {
            // The key depends on the id alone, and there are about half as many ids as rows, so
            // some keys repeat. Id 1234 gives a word made with 3 + 1234 % 6 = 7, followed by
            // "234".
            const std::uint64_t id = rng.Below(static_cast<std::uint32_t>(rows / 2 + 1));
            gen::AppendCyrillicWord(key, id, 3 + static_cast<int>(id % 6), true);
            key += std::to_string(id % 1000);
        }
    }
    if (order == KeyOrder::Ordered) {
        std::stable_sort(keys.begin(), keys.end(), ByteLess);
    } else if (order == KeyOrder::Reversed) {
        // The arguments are swapped rather than the answer negated: a negated "less" would be true
        // both ways for equal keys, which std::stable_sort does not allow.
        std::stable_sort(keys.begin(), keys.end(),
                         [](const std::string& a, const std::string& b) { return ByteLess(b, a); });
    }
    return keys;
}

void FillSortGrid(StringGrid& grid, const Cells& cells, const std::vector<std::string>& keys) {
    StringGrid::UpdateBatch batch(grid);
    // The benchmarks call this again on a grid they have just sorted, so the old cells go first.
    grid.ClearCells();
    grid.SetColCount(gen::kColumns);
    std::string_view row[gen::kColumns];
    for (std::size_t r = 0; r < cells.rows; ++r) {
        cells.Row(r, row);
        // Put in after Row has filled all the columns, since Row would write over it. There must
        // be a key for each data row.
        row[0] = keys[r];
        grid.SetRowCells(static_cast<int>(r) + 1, row);
    }
    grid.SetRowCount(static_cast<int>(cells.rows) + 1);
}

// Counts what a view would be told.
class CountingListener : public tablitsa::StringGridListener {
public:
    // All kinds of notification share one count, so the counter tells how many there were but not
    // which.
    int notifications = 0;
    void CellChanged(int, int) override { ++notifications; }
    void CountsChanged(int, int) override { ++notifications; }
    void ColWidthsChanged() override { ++notifications; }
    void CurrentCellChanged() override { ++notifications; }
    void CellsChanged() override { ++notifications; }
};

void BM_Sort(benchmark::State& state, KeyOrder order) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const Cells& cells = GeneratedCells(rows);
    const std::vector<std::string> keys = SortKeys(rows, order);
    StringGrid grid;
    FillSortGrid(grid, cells, keys);
    // The number of rows the sort would write, asked before the listener is set. Zero means that
    // the rows are already in order, which decides below whether the grid has to be filled again.
    const std::size_t written = tablitsa::PlanSortRowsByColumn(grid, 0).size();
    // Compared after the loop only if the sort had nothing to write; otherwise the refills change
    // the heap as well.
    const std::size_t heapBefore = grid.HeapBytes();
    CountingListener listener;
    grid.SetListener(&listener);
    for (auto _ : state) {
        tablitsa::SortRowsByColumn(grid, 0);
        // A sort that wrote rows leaves an ordered table, and the next iteration would time a
        // different case, so the first order is put back with the clock paused. The listener is
        // taken off meanwhile, or the refill would be counted as notifications of the sort.
        if (written != 0) {
            state.PauseTiming();
            grid.SetListener(nullptr);
            FillSortGrid(grid, cells, keys);
            grid.SetListener(&listener);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
    state.counters["rows_written"] = static_cast<double>(written);
    state.counters["notifications_per_sort"] =
        static_cast<double>(listener.notifications) / static_cast<double>(state.iterations());
    if (written == 0) {
        // An ordered table must come out of the sort untouched.
        state.counters["heap_changed"] = grid.HeapBytes() != heapBefore ? 1 : 0;
    }
}
BENCHMARK_CAPTURE(BM_Sort, random, KeyOrder::Random)->Apply(SizeArgs);
BENCHMARK_CAPTURE(BM_Sort, ordered, KeyOrder::Ordered)->Apply(SizeArgs);
BENCHMARK_CAPTURE(BM_Sort, reversed, KeyOrder::Reversed)->Apply(SizeArgs);
BENCHMARK_CAPTURE(BM_Sort, many_equal, KeyOrder::ManyEqual)->Apply(SizeArgs);

// Recovery journal

constexpr int kJournalEdits = 100'000;

// A journal of cell edits, as typing into the table leaves one, replayed
// onto the loaded table: the file read, its records checked and applied.
void BM_JournalReplay(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    StringGrid grid;
    FillGrid(grid, GeneratedCells(rows));
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                               "/tablitsa-bench-journal-" + std::to_string(::getpid());
    std::string path;
    {
        // The block ends the life of the journal before the replay begins. The copy is made inside
        // it, while the journal's own file is still there to be read.
        tablitsa::RecoveryJournal journal(folder);
        journal.Restart({TableFilePath(rows), {}});
        gen::Rng rng(kSeed + 2);
        for (int i = 0; i < kJournalEdits; ++i) {
            // Rows 1 to `rows`, so no edit falls on the title row. The same cell may be drawn more
            // than once, and then the later edit is the one that stays.
            const auto row = 1 + static_cast<int>(rng.Below(static_cast<std::uint32_t>(rows)));
            const auto col = static_cast<int>(rng.Below(gen::kColumns));
            std::string text;
            // The third argument runs from 3 to 10 with i, so the records differ in size.
            gen::AppendCyrillicWord(text, rng.Below(1000), 3 + i % 8, i % 2 == 0);
            tablitsa::TableChange change;
            change.what = tablitsa::CellEditChange{col, row, {}, text};
            journal.Append(tablitsa::journal::Effect(change, tablitsa::Direction::Forward));
        }
        (void)journal.Flush();
        path = journal.Path();
        // Kept as a killed program would leave it.
        const std::string bytes = ReadWhole(path);
        path += ".kept";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    std::size_t replayed = 0;
    std::size_t journalBytes = 0;
    for (auto _ : state) {
        // Each replay onto the table as loaded, never onto its own result.
        state.PauseTiming();
        // FillGrid does not clear the grid, and the edits of the last replay must be gone before
        // the next. Reading the file, checking its records and making the document all happen
        // after the clock runs again.
        grid.ClearCells();
        FillGrid(grid, GeneratedCells(rows));
        state.ResumeTiming();
        const std::string bytes = ReadWhole(path);
        const tablitsa::JournalReader reader(bytes);
        tablitsa::TableDocument document(grid, "");
        replayed = document.Replay(reader);
        journalBytes = bytes.size();
    }
    // The copy is removed first, since rmdir only takes away an empty folder.
    std::remove(path.c_str());
    ::rmdir(folder.c_str());
    // The count is that of the last iteration. With fewer than all 100,000 edits applied, the time
    // would stand for less work than the name says.
    if (replayed != kJournalEdits) {
        state.SkipWithError("the journal did not replay whole");
    }
    state.counters["journal_MB"] = static_cast<double>(journalBytes) / (1 << 20);
}
// With the count fixed, the library does not call the function over and over to find one, and the
// journal is written just once.
BENCHMARK(BM_JournalReplay)->Arg(1'000'000)->Iterations(5)->Unit(benchmark::kMillisecond);
// Undo of a sort against the sort itself, on random keys: each iteration
// sorts (keeping the row order it replaced, as the window's history does) and
// takes the sort back; the time is the undo's, the sort's is a counter. The
// goal: the undo takes no longer than the sort.
void BM_SortUndo(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto rows = static_cast<std::size_t>(state.range(0));
    const Cells& cells = GeneratedCells(rows);
    const std::vector<std::string> keys = SortKeys(rows, KeyOrder::Random);
    StringGrid grid;
    double sortSeconds = 0;
    double redoSeconds = 0;
    for (auto _ : state) {
        // The clock of the library is not used here: the time reported is what SetIterationTime is
        // given, so the refill needs no pause.
        FillSortGrid(grid, cells, keys);
        tablitsa::Progress progress;
        const auto sortStart = Clock::now();
        std::vector<tablitsa::RowMove> written;
        tablitsa::SortRowsByColumn(grid, 0, progress, written);
        // The row order that undo and redo need is made from the moves of the sort, so making it
        // is counted in the sort's time.
        const tablitsa::TableChange change{tablitsa::RowOrderOf(written, grid.ColCount()), 0, 1, 0,
                                           1};
        // The swap gives the memory back at once, which clear() would not do. It comes before
        // undoStart, so the freeing also falls to the sort and not to the undo.
        std::vector<tablitsa::RowMove>().swap(written);
        const auto undoStart = Clock::now();
        tablitsa::ApplyChange(grid, change, tablitsa::Direction::Backward, &progress);
        const auto undoEnd = Clock::now();
        // The redo has to follow the undo, as it needs the table in its order before the sort. It
        // starts after undoEnd and goes only into the redo_ms counter.
        tablitsa::ApplyChange(grid, change, tablitsa::Direction::Forward, &progress);
        redoSeconds += std::chrono::duration<double>(Clock::now() - undoEnd).count();
        sortSeconds += std::chrono::duration<double>(undoStart - sortStart).count();
        state.SetIterationTime(std::chrono::duration<double>(undoEnd - undoStart).count());
    }
    const auto n = static_cast<double>(state.iterations());
    // Seconds summed over the iterations, turned into the mean in milliseconds: 6 s over 3
    // iterations gives 2000.
    state.counters["sort_ms"] = sortSeconds / n * 1000;
    state.counters["redo_ms"] = redoSeconds / n * 1000;
}
BENCHMARK(BM_SortUndo)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes the library's own options out of argv, so what the next check finds there
    // is unknown to it.
    benchmark::Initialize(&argc, argv);
    // An option it does not take is refused as the other benchmark programs
    // refuse one.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return tablitsa::bench::kUsageExit;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Only now, because the benchmarks share these files and any of them may be the last to read
    // one.
    for (const auto& [rows, path] : TableFiles()) {
        std::remove(path.c_str());
    }
    return 0;
}
