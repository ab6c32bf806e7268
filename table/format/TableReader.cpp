#include "table/format/TableReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "table/format/DataLineBatch.h"
#include "table/format/LoadFinding.h"
#include "table/format/TableFileInput.h"
#include "table/format/TableFormat.h"
#include "table/store/Progress.h"
#include "table/store/StringGrid.h"

namespace tablitsa {

namespace {

// Below this many data lines a part, a thread costs more than it saves.
constexpr std::size_t kMinLinesPerPart = 50'000;
// Beyond this the cores share one memory bus and one disk cache: no gain.
constexpr unsigned kMaxParts = 4;
// Lines a part parses between two reports of its progress and two looks at
// the cancel: a few milliseconds of work.
constexpr std::size_t kLinesPerReport = 4096;

using Lines = std::span<const std::string_view>;

// What the threads of one load tell it.
struct PartReports {
    Progress* progress = nullptr;
    // A line was parsed in UTF-8 whose odd-length cut may differ in
    // Windows-1251: it ends in a byte above 0x7F.
    std::atomic<bool> utf8Mattered{false};
};

// Parses lines [first, first + lines.size()) of the file into rows of the same
// numbers in `part`, in `encoding`. Reports the bytes of the lines done to the
// progress, as the distance between the starts of lines, which all lie in one
// buffer.
// With `finding`, also checks each line against what a save writes for it,
// in a table of `columns` columns.
void FillPart(Lines lines, int first, TextEncoding encoding, StringGrid& part, PartReports* reports,
              std::size_t columns = 0, LoadFinding* finding = nullptr) {
    DataLineBatch batch;
    bool mattered = false;
    std::size_t reported = 0;
    for (std::size_t i = 0; i < lines.size();) {
        if (reports != nullptr && reports->progress != nullptr && i - reported >= kLinesPerReport) {
            reports->progress->ThrowIfCancelled();
            reports->progress->Advance(
                static_cast<std::uint64_t>(lines[i].data() - lines[reported].data()));
            reported = i;
        }
        const std::size_t parsed = batch.Parse(lines.subspan(i), encoding);
        for (std::size_t k = 0; k < parsed; ++k, ++i) {
            const std::string_view line = lines[i];
            if (encoding == TextEncoding::Utf8 && line.size() % 2 == 1 &&
                static_cast<unsigned char>(line.back()) > 0x7F) {
                mattered = true;
            }
            try {
                part.SetRowCells(first + static_cast<int>(i), batch.Values(k));
            } catch (const CellStore::RowTooLong&) {
                throw LineTooLong(static_cast<std::size_t>(first) + i + 1);
            }
            if (finding != nullptr) {
                // Rows count from 0, the file's lines from 1.
                finding->CheckDataLine(static_cast<std::uint64_t>(first) + i + 1, line,
                                       batch.Values(k), columns);
            }
        }
    }
    if (mattered && reports != nullptr) {
        reports->utf8Mattered.store(true, std::memory_order_relaxed);
    }
}

// One run of lines on a thread of its own; what it throws is kept for the caller.
class PartWorker {
public:
    PartWorker(Lines lines, int first, TextEncoding encoding, StringGrid& part,
               PartReports* reports, std::size_t columns, LoadFinding* finding)
        : thread_([this, lines, first, encoding, &part, reports, columns, finding] {
              try {
                  FillPart(lines, first, encoding, part, reports, columns, finding);
              } catch (...) {
                  error_ = std::current_exception();
              }
          }) {}
    PartWorker(const PartWorker&) = delete;
    PartWorker& operator=(const PartWorker&) = delete;
    ~PartWorker() { Join(); }

    // Waits for the part; rethrows what it threw.
    void Finish() {
        Join();
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

private:
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    std::exception_ptr error_;
    std::thread thread_;  // last: starts once the members it uses exist
};

// The parts for `lines` lines: `asked` when above 0, else by the cores; never
// more parts than lines, never fewer than one.
std::size_t PartsFor(std::size_t lines, int asked) {
    std::size_t parts = 0;
    if (asked > 0) {
        parts = static_cast<std::size_t>(asked);
    } else {
        const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxParts);
        parts = std::clamp<std::size_t>(lines / kMinLinesPerPart, 1, cores);
    }
    return std::clamp<std::size_t>(parts, 1, std::max<std::size_t>(lines, 1));
}

// Parses `lines`, the file's lines from line `first` on, in `parts` runs: run
// k into stores[k] (made when missing), the last run on this thread. The
// stores gather the rows of every call.
// With `finding`, the lines are checked as well (FillPart), in a table of
// `columns` columns, and what the runs found is added to it.
void FillInParts(Lines lines, int first, TextEncoding encoding, std::size_t parts,
                 std::vector<std::unique_ptr<StringGrid>>& stores, PartReports* reports,
                 std::size_t columns = 0, LoadFinding* finding = nullptr) {
    while (stores.size() < parts) {
        stores.push_back(std::make_unique<StringGrid>());
    }
    std::vector<LoadFinding> found(finding != nullptr ? parts : 0);
    const auto foundIn = [&](std::size_t k) { return finding != nullptr ? &found[k] : nullptr; };
    std::vector<std::unique_ptr<PartWorker>> workers;
    std::size_t begin = 0;
    for (std::size_t k = 0; k < parts; ++k) {
        const std::size_t end = lines.size() * (k + 1) / parts;
        const Lines run = lines.subspan(begin, end - begin);
        const int runFirst = first + static_cast<int>(begin);
        if (k + 1 < parts) {
            workers.push_back(std::make_unique<PartWorker>(run, runFirst, encoding, *stores[k],
                                                           reports, columns, foundIn(k)));
        } else {
            FillPart(run, runFirst, encoding, *stores[k], reports, columns, foundIn(k));
        }
        begin = end;
    }
    for (auto& worker : workers) {
        worker->Finish();
    }
    for (const LoadFinding& part : found) {
        finding->Merge(part);
    }
}

// Replaces the grid's table with the title row's cells and the rows the
// stores hold, in one update batch, as a load in place leaves it: RowCount
// set only when there are data lines.
void InstallTable(std::span<const std::string_view> title, std::size_t lineCount,
                  std::vector<std::unique_ptr<StringGrid>>& stores, StringGrid& grid) {
    StringGrid::UpdateBatch batch(grid);
    grid.ClearCells();
    grid.SetRowCells(0, title);
    grid.SetColCount(static_cast<int>(title.size()));
    for (auto& store : stores) {
        grid.TakeRowsFrom(*store);
    }
    if (lineCount > 1) {
        grid.SetRowCount(static_cast<int>(lineCount));
    }
}

}  // namespace

TableFileLines ReadTableFileLines(const std::string& path) {
    TableFilePieces pieces(path, TableFilePieces::kWholeText);
    // A file too large for the memory left gets the system's reason, not a
    // bare allocation failure.
    try {
        TableFileLines result;
        pieces.Next(result.lines_);
        result.text_ = pieces.Encoding().Found();
        result.bytes_ = pieces.TakeText();
        return result;
    } catch (const std::bad_alloc&) {
        throw TableFileError("Не удалось прочитать файл \"" + path + "\"", ENOMEM);
    }
}

struct TableLinesParser::Parts {
    explicit Parts(Progress* progress) : reports{progress} {}
    PartReports reports;
    std::vector<std::unique_ptr<StringGrid>> stores;
    LoadFinding finding;
};

TableLinesParser::TableLinesParser(const LoadOptions& options)
    : options_(options), parts_(std::make_unique<Parts>(options.progress)) {}

TableLinesParser::~TableLinesParser() = default;

bool TableLinesParser::Utf8Mattered() const {
    return parts_->reports.utf8Mattered.load(std::memory_order_relaxed);
}

bool TableLinesParser::Parse(Lines data, TextEncoding encoding) {
    LoadFinding* const findingIf = options_.findLosses ? &parts_->finding : nullptr;
    if (!titled_ && !data.empty()) {
        auto title = ParseTitleNames(data.front());
        if (!title) {
            return false;
        }
        CheckTitleFits(*title);
        names_ = std::move(*title);
        if (findingIf != nullptr) {
            findingIf->CheckTitleLine(1, data.front(), names_);
        }
        titled_ = true;
        lineCount_ = 1;
        data = data.subspan(1);
    }
    FillInParts(data, static_cast<int>(lineCount_), encoding, PartsFor(data.size(), options_.parts),
                parts_->stores, &parts_->reports, names_.size(), findingIf);
    lineCount_ += data.size();
    return true;
}

LoadedTable TableLinesParser::Install(StringGrid& grid, const TableTextOptions& text,
                                      std::uint64_t bytesAfterNul) {
    LoadedTable loaded;
    loaded.text = text;
    loaded.names = std::move(names_);
    loaded.lineCount = static_cast<int>(lineCount_);
    if (options_.findLosses) {
        parts_->finding.SetBytesAfterNul(bytesAfterNul);
        loaded.finding = std::move(parts_->finding);
    }
    InstallTable(loaded.names.Cells(), lineCount_, parts_->stores, grid);
    return loaded;
}

namespace {

std::optional<LoadedTable> LoadPieces(const std::string& path, StringGrid& grid,
                                      const LoadOptions& options) {
    TableFilePieces pieces(path, options.pieceBytes, options.file, options.maxLineBytes);
    Progress* const progress = options.progress;
    if (progress != nullptr) {
        progress->SetTotal(pieces.FileSize());
    }
    // The encoding is known only at the text's end. Until a piece shows the
    // text is not UTF-8, it is parsed as UTF-8; the few lines whose cut would
    // differ are noted, and only when there were any is the file read again
    // from the start, in Windows-1251.
    bool windows1251Known = false;
    for (;;) {
        TableLinesParser parser(options);
        bool misread = false;
        std::vector<std::string_view> lines;
        while (pieces.Next(lines)) {
            if (progress != nullptr) {
                progress->ThrowIfCancelled();
            }
            const EncodingDetector& found = pieces.Encoding();
            const bool utf8 =
                found.ByteOrderMark() || (!windows1251Known && found.ValidUtf8SoFar());
            if (!utf8 && parser.Utf8Mattered()) {
                misread = true;
                break;
            }
            if (!parser.Parse(lines, utf8 ? TextEncoding::Utf8 : TextEncoding::Windows1251)) {
                return std::nullopt;
            }
            if (progress != nullptr) {
                progress->SetDone(pieces.Consumed());
            }
        }
        if (misread) {
            pieces.Restart();
            windows1251Known = true;
            if (progress != nullptr) {
                progress->SetDone(0);
            }
            continue;
        }
        if (!parser.Titled()) {
            throw NoLinesError(path);
        }
        // A text read again in Windows-1251 was found not to be UTF-8.
        const EncodingDetector& found = pieces.Encoding();
        const TableTextOptions text = windows1251Known
                                          ? DecideTextEncoding(found.ByteOrderMark(), false, false)
                                          : found.Found();
        const std::uint64_t afterNul = options.findLosses ? pieces.CountBytesAfterNul() : 0;
        LoadedTable loaded = parser.Install(grid, text, afterNul);
        if (progress != nullptr) {
            progress->SetDone(progress->Total());
        }
        return loaded;
    }
}

}  // namespace

std::optional<LoadedTable> LoadTableFile(const std::string& path, StringGrid& grid,
                                         const LoadOptions& options) {
    try {
        return LoadPieces(path, grid, options);
    } catch (const LineTooLong& e) {
        throw LineTooLongError(path, e.Line());
    } catch (const std::bad_alloc&) {
        // Whichever step ran out, the message names the file.
        throw TableFileError("Не удалось загрузить файл \"" + path + "\"", ENOMEM);
    } catch (const std::system_error& e) {
        // A parsing thread that found no memory for its stack.
        if (e.code() != std::errc::resource_unavailable_try_again &&
            e.code() != std::errc::not_enough_memory) {
            throw;
        }
        throw TableFileError("Не удалось загрузить файл \"" + path + "\"", ENOMEM);
    }
}

}  // namespace tablitsa
