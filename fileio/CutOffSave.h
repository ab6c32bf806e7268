#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BackupCopy.h"

namespace tablitsa {

// A save in place of a file that was cut off (killed, or its restore failed)
// and left the copy of the file's old content behind.
struct CutOffSave {
    BackupPlace copy;
    // The file holds the whole text that save wrote: its recorded length and
    // CRC-32C match. The copy is then of no more use.
    bool whole = false;
    // When the save last wrote the file (its modification time), nanoseconds
    // since the epoch.
    std::int64_t cutOffNs = 0;
};

// The cut-off save of the file at `path` (links followed as a save follows
// them), found by its copy beside the file or in the cache (see
// FindLeftCopy). Nothing when there is none or the file cannot be reached.
// Reads the whole file when the save recorded its text.
std::optional<CutOffSave> FindCutOffSave(const std::string& path);

// Removes the copy of `save`. Throws SystemError naming the copy.
void RemoveCutOffCopy(const CutOffSave& save);

// Writes the copy's content back over the file at `path` in place (its links,
// owner and mode stay), cut to the copy's length, with the modification time
// the file had when the copy was made, and flushed; only then the
// copy goes, so that a restore cut off in its turn is offered again. Throws
// SystemError naming `path`.
void RestoreFromCutOffCopy(const std::string& path, const CutOffSave& save);

}  // namespace tablitsa
