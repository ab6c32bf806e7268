#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/TableHistory.h"
#include "fileio/FileIdentity.h"
#include "fileio/FileLock.h"
#include "fileio/SaveFile.h"
#include "table/format/LoadFinding.h"
#include "table/format/TableFormat.h"
#include "table/format/TableReader.h"
#include "table/store/CellStore.h"

namespace tablitsa {

class GridView;
class LongWork;
class Progress;
class StringGrid;

// The long commands run through LongWork: the load, the sort (and a sort taken
// back or done again) and the save, whose work can grow long with the table.
// Each runs on a worker thread, so that a long run shows its progress window
// and nothing reads a store while it is being changed.

// Takes the read lock that a load holds on the file at `path` while it reads
// it (LockToRead). While a save of the file runs, here or in another window,
// it waits for it in the progress window, which says so and offers a cancel.
// Gives a lock that holds nothing when the file has none to take: the load
// then opens the file itself and says why it cannot. Throws SilentAbort when
// the user cancelled the wait.
FileLock LockForLoad(LongWork& work, const std::string& path);

// Runs `write` on the work's thread holding the write lock that a save takes
// on the file at `path` (LockToSave), from before it writes anything until it
// has ended. While a load or a save of the file runs, it waits for it first:
// the progress window says so and offers a cancel, and only then. A cancelled
// wait throws WorkCancelled having written nothing (LongWork::Run then throws
// SilentAbort).
void WhileHoldingSaveLock(const std::string& path, Progress& progress,
                          const std::function<void()>& write);

// Loads the table file at `path` into `grid` as a load does, the columns
// `colWidth` pixels wide. The file is read and the new table built aside (the
// data lines split over the cores), on a worker thread, in a store laid out as
// `grid` is (counts, current cell); then it replaces the old table in one
// step. Gives nullopt, leaving `grid` as it was, when the title line is
// rejected. Throws SilentAbort, the same, when the user cancelled;
// TableFileError, the same, when the file cannot be read or holds no line.
// With `lock` held (LockForLoad), the file it locked is the one read.
std::optional<LoadedTable> LoadTableInBackground(LongWork& work, const std::string& path,
                                                 int colWidth, StringGrid& grid,
                                                 const FileLock* lock = nullptr);

// Sorts the data rows of the view's table by column `col` (as SortRowsByColumn
// does) on a worker thread. Meanwhile the view shows no table; afterwards it
// shows the sorted one with the same current cell. Tells whether any row
// moved (the view, detached, heard nothing of it). Throws std::out_of_range
// for a column outside the table.
// `written`, when given, gets the row writes the sort made.
bool SortInBackground(LongWork& work, GridView& view, int col,
                      std::vector<RowMove>* written = nullptr);

// Takes `change` back or does it again (ApplyChange) as the sort runs: on a
// worker thread, the view detached meanwhile.
void ApplyChangeInBackground(LongWork& work, GridView& view, const TableChange& change,
                             Direction direction);

// Writes the cells in view of `grid` as a table file to `path`, in the
// encoding `options` give, as SaveTableFile does, on a worker thread. The
// text is built a few megabytes at a time while it is written, never whole;
// the bar follows the bytes written. The store is only read, so the view goes
// on painting; the caller must not change the store meanwhile. The save
// holds its lock on the file (WhileHoldingSaveLock). Gives the identity of
// the file written. `textSize`, when known (the read-back check
// counts it), spares a pass over the cells. Throws TableFileError.
FileIdentity SaveInBackground(LongWork& work, const std::string& path, const StringGrid& grid,
                              const TableTextOptions& options = {},
                              std::optional<std::uint64_t> textSize = std::nullopt,
                              const SaveOptions& saveOptions = {});

// A save in another encoding: recodes every cell of `grid` with `map` into
// `recoded` (a fresh table), then writes that as SaveInBackground does, in one
// piece of long work (the bar follows the rows recoded, then the bytes
// written). `grid` is only read; `recoded` replaces it once the file is
// written. Gives the identity of the file written. Throws TableFileError, and
// CellStore::RowTooLong when a recoded row would not fit.
FileIdentity SaveRecodedInBackground(LongWork& work, const std::string& path,
                                     const StringGrid& grid, const CellStore::ByteMap& map,
                                     StringGrid& recoded, const TableTextOptions& options,
                                     const SaveOptions& saveOptions = {});

}  // namespace tablitsa
