#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "LoadFinding.h"
#include "TableLoad.h"

namespace tablitsa {

class Progress;
class StringGrid;

// PutTableIntoGrid with the data lines split into `parts` runs of lines, each
// parsed into a store of its own on a thread of its own (the first on the
// calling thread), then moved into the grid. The grid ends exactly as
// PutTableIntoGrid leaves it: cells, hidden cells, counts, one update batch.
// parts below 1 counts as 1. Throws what the parse throws (std::bad_alloc,
// LineTooLong); the grid is then untouched.
void PutTableIntoGridInParts(const TableFile& table, StringGrid& grid, int parts);

// PutTableIntoGridInParts on every core the machine has, at most a few, when
// the table is large enough for threads to pay; otherwise on this thread.
void PutTableIntoGridParallel(const TableFile& table, StringGrid& grid);

// How LoadTableFile reads and parses.
struct LoadOptions {
    // The file is read and parsed in pieces of about this many bytes, each
    // cut after a line break; a longer line makes a piece of its own.
    static constexpr std::size_t kDefaultPieceBytes = std::size_t{32} << 20;
    std::size_t pieceBytes = kDefaultPieceBytes;
    // Runs of lines each piece is split into, each parsed on a thread of its
    // own; 0 picks by the cores and the piece's lines.
    int parts = 0;
    // Told the bytes done out of the file's size as the work goes; its
    // cancel is checked every few thousand lines. May be null.
    Progress* progress = nullptr;
    // Whether the load also finds what the table will not keep.
    bool findLosses = true;
};

// What a load found in a table file besides its cells.
struct LoadedTableFile {
    TitleNames names;       // columns 0..n, as the title line gives them
    int lineCount = 0;      // the title line and the data lines
    TableTextOptions text;  // how the file's text was written
    LoadFinding finding;    // what the table will not keep (LoadOptions::findLosses)

    int DataLineCount() const { return lineCount - 1; }
};

// ReadTableFile and PutTableIntoGridParallel in one go, the file read and
// parsed a piece at a time, so that neither its bytes nor its lines are ever
// all held at once. The grid ends exactly as those two leave it, and the
// encoding found is DetectTextEncoding's over the whole text. Until the end,
// the new cells are kept aside: on nullopt (the title line is rejected) and
// on any throw the grid is untouched. Throws TableFileError when the file
// cannot be read, holds no line or a line whose row the store cannot hold
// (LineTooLongError); WorkCancelled once `options.progress`
// asks to stop.
std::optional<LoadedTableFile> LoadTableFile(const std::string& path, StringGrid& grid,
                                             const LoadOptions& options = {});

}  // namespace tablitsa
