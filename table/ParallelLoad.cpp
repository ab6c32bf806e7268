#include "ParallelLoad.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "StringGrid.h"
#include "TableFormat.h"

namespace tablitsa {

namespace {

// Below this many data lines a part, a thread costs more than it saves.
constexpr std::size_t kMinLinesPerPart = 50'000;
// Beyond this the cores share one memory bus and one disk cache: no gain.
constexpr unsigned kMaxParts = 4;

// Parses lines [first, first + lines.size()) of the file into rows of the same
// numbers in `part`, in the file's encoding.
void FillPart(std::span<const std::string_view> lines, int first, TextEncoding encoding,
              StringGrid& part) {
    std::vector<std::string_view> values;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ParseDataLineViews(lines[i], values, encoding);
        part.SetRowCells(first + static_cast<int>(i), values);
    }
}

// One run of lines on a thread of its own; what it throws is kept for the caller.
class PartWorker {
public:
    PartWorker(std::span<const std::string_view> lines, int first, TextEncoding encoding,
               StringGrid& part)
        : thread_([this, lines, first, encoding, &part] {
              try {
                  FillPart(lines, first, encoding, part);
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

}  // namespace

void PutTableIntoGridInParts(const TableFile& table, StringGrid& grid, int parts) {
    const std::span<const std::string_view> data =
        table.lines.Lines().subspan(std::min<std::size_t>(1, table.lines.size()));
    const std::size_t count = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(parts, 1)),
                                                      1, std::max<std::size_t>(data.size(), 1));

    std::vector<std::unique_ptr<StringGrid>> stores;
    {
        std::vector<std::unique_ptr<PartWorker>> workers;
        std::size_t begin = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t end = data.size() * (k + 1) / count;
            stores.push_back(std::make_unique<StringGrid>());
            const auto lines = data.subspan(begin, end - begin);
            const int first = static_cast<int>(begin) + 1;
            if (k + 1 < count) {
                workers.push_back(
                    std::make_unique<PartWorker>(lines, first, table.encoding, *stores.back()));
            } else {
                FillPart(lines, first, table.encoding, *stores.back());
            }
            begin = end;
        }
        for (auto& worker : workers) {
            worker->Finish();
        }
    }

    StringGrid::UpdateBatch batch(grid);
    grid.ClearCells();
    // The whole title row in one write, an empty name as " ".
    std::vector<std::string_view> names;
    names.reserve(table.names.size());
    for (const std::string& name : table.names) {
        names.push_back(name.empty() ? std::string_view(" ") : std::string_view(name));
    }
    grid.SetRowCells(0, names);
    grid.SetColCount(static_cast<int>(table.names.size()));
    for (auto& store : stores) {
        grid.TakeRowsFrom(*store);
    }
    if (table.lines.size() > 1) {
        grid.SetRowCount(static_cast<int>(table.lines.size()));
    }
}

void PutTableIntoGridParallel(const TableFile& table, StringGrid& grid) {
    const std::size_t lines = table.lines.size();
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxParts);
    const auto parts =
        static_cast<int>(std::clamp<std::size_t>(lines / kMinLinesPerPart, 1, cores));
    PutTableIntoGridInParts(table, grid, parts);
}

}  // namespace tablitsa
