#include "ui/work/LongWorkCommands.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fileio/FileLock.h"
#include "table/format/TableFileWriter.h"
#include "table/format/TableFormat.h"
#include "table/format/TableLoad.h"
#include "table/format/TableReader.h"
#include "table/format/TableTextStream.h"
#include "table/format/TableTextWriter.h"
#include "table/store/RowSort.h"
#include "table/store/StringGrid.h"
#include "ui/grid/GridView.h"
#include "ui/work/CommandBoundary.h"
#include "ui/work/LongWork.h"

namespace tablitsa {

namespace {

// The file's text is built into a buffer of about this size, written, and the
// buffer reused: large enough that the writes are few, small enough to stay
// in memory the system has at hand. Each buffer is a step of the bar.
constexpr std::size_t kSaveBuffer = std::size_t{4} << 20;

// Gives `aside` what a load keeps of the table on view: the counts (a file of
// the title line alone keeps RowCount), the fixed column and the current cell.
void LayOutLike(const StringGrid& shown, StringGrid& aside) {
    aside.SetColCount(shown.ColCount());
    aside.SetRowCount(shown.RowCount());
    aside.SetFixedCols(shown.FixedCols());
    aside.SetCurrentCell(shown.Col(), shown.Row());
}

// Takes a lock as `take` does, trying once and, while the file is taken,
// again until the lock is had or the wait is cancelled: the progress window
// says so meanwhile. Throws WorkCancelled when the wait was cancelled.
FileLock WaitForLock(Progress& progress, const std::function<FileLock(const LockWait&)>& take) {
    FileLock lock = take({});
    if (lock.GetState() != FileLock::State::Busy) {
        return lock;
    }
    progress.BeginWait();
    lock = take({[&progress] { return progress.WaitCancelled() || progress.CancelRequested(); }});
    // Decided once for all: a cancel after this comes too late to stop a save.
    if (!progress.EndWait() || lock.GetState() == FileLock::State::Cancelled) {
        throw WorkCancelled();
    }
    return lock;
}

}  // namespace

FileLock LockForLoad(LongWork& work, const std::string& path) {
    // A file nobody holds is locked at once, with no work on another thread.
    FileLock lock = LockToRead(path);
    if (lock.GetState() != FileLock::State::Busy) {
        return lock;
    }
    work.Run(Job::Load, [&](Progress& progress) {
        lock = WaitForLock(progress, [&](const LockWait& wait) { return LockToRead(path, wait); });
    });
    return lock;
}

void WhileHoldingSaveLock(const std::string& path, Progress& progress,
                          const std::function<void()>& write) {
    const FileLock lock =
        WaitForLock(progress, [&](const LockWait& wait) { return LockToSave(path, wait); });
    write();
}

std::optional<LoadedTable> LoadTableInBackground(LongWork& work, const std::string& path,
                                                 int colWidth, StringGrid& grid,
                                                 const FileLock* lock) {
    StringGrid aside;
    LayOutLike(grid, aside);
    bool rejected = false;
    LoadedTable loaded;
    work.Run(Job::Load, [&](Progress& progress) {
        // The bar follows the bytes read and parsed; the cancel is seen
        // between runs of a few thousand lines.
        LoadOptions options;
        options.progress = &progress;
        if (lock != nullptr && lock->Held()) {
            options.file = lock->Descriptor();
        }
        std::optional<LoadedTable> file = LoadTableFile(path, aside, options);
        if (!file) {
            rejected = true;
            return;
        }
        aside.SetDefaultColWidth(colWidth);
        loaded = std::move(*file);
    });
    if (rejected) {
        return std::nullopt;
    }
    grid.SwapContents(aside);
    return loaded;
}

bool SortInBackground(LongWork& work, GridView& view, int col, std::vector<RowMove>* written) {
    StringGrid& grid = view.Table();
    // The store changes on the worker: the view must not read it meanwhile.
    GridModel::Detached detached(view.Model());
    bool moved = false;
    std::vector<RowMove> moves;
    work.Run(Job::Sort,
             [&](Progress& progress) { moved = SortRowsByColumn(grid, col, progress, moves); });
    if (written != nullptr) {
        *written = std::move(moves);
    }
    return moved;
}

void ApplyChangeInBackground(LongWork& work, GridView& view, const TableChange& change,
                             Direction direction) {
    StringGrid& grid = view.Table();
    GridModel::Detached detached(view.Model());
    work.Run(Job::Sort,
             [&](Progress& progress) { ApplyChange(grid, change, direction, &progress); });
}

namespace {

// The save's work, on the worker: the bar follows the bytes written.
FileIdentity WriteTableText(const std::string& path, const StringGrid& grid,
                            const TableTextOptions& options, std::optional<std::uint64_t> textSize,
                            const SaveOptions& saveOptions, Progress& progress) {
    const std::uint64_t size = textSize ? *textSize : TableTextSize(grid, options);
    progress.SetTotal(size);
    progress.SetDone(0);
    SaveOptions counted = saveOptions;
    // A save in place makes the text twice: the bar follows both passes.
    counted.onPasses = [&](int passes) { progress.SetTotal(size * static_cast<unsigned>(passes)); };
    return SaveTableFile(
        path, size,
        [&](ByteSink& sink) { StreamTableText(grid, options, sink, &progress, kSaveBuffer); },
        counted);
}

}  // namespace

FileIdentity SaveInBackground(LongWork& work, const std::string& path, const StringGrid& grid,
                              const TableTextOptions& options,
                              std::optional<std::uint64_t> textSize,
                              const SaveOptions& saveOptions) {
    FileIdentity written;
    work.Run(Job::Save, [&](Progress& progress) {
        WhileHoldingSaveLock(path, progress, [&] {
            written = WriteTableText(path, grid, options, textSize, saveOptions, progress);
        });
    });
    return written;
}

FileIdentity SaveRecodedInBackground(LongWork& work, const std::string& path,
                                     const StringGrid& grid, const CellStore::ByteMap& map,
                                     StringGrid& recoded, const TableTextOptions& options,
                                     const SaveOptions& saveOptions) {
    FileIdentity written;
    work.Run(Job::Save, [&](Progress& progress) {
        WhileHoldingSaveLock(path, progress, [&] {
            grid.RecodeInto(recoded, map, &progress);
            written = WriteTableText(path, recoded, options, std::nullopt, saveOptions, progress);
        });
    });
    return written;
}

}  // namespace tablitsa
