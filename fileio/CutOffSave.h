#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tablitsa {

// What a copy left by a save in place says about the file it was made of.
enum class CutOffState {
    // The file holds the new text whole, or the old one: the copy is of no
    // more use.
    kSettled,
    // The file holds the new text up to a point and the old text after it:
    // the save was cut off while it wrote.
    kTorn,
    // Anything else: the file changed since, by another program or user.
    kChanged,
    // The copy is of another file that had the same device and inode (a
    // reused inode, another disk), or its old content is damaged: never
    // restored, only offered for deletion.
    kForeign,
};

// A save in place of a file that was cut off (killed, or its restore failed)
// and left the copy of the file's old content in the user's copies folder.
struct CutOffSave {
    std::string copy;      // the copy's path
    std::string copyName;  // its name in the copies folder
    CutOffState state = CutOffState::kForeign;
    std::string savedPath;       // the path of the file the copy was made of
    std::int64_t cutOffNs = 0;   // when that save began, ns since the epoch
    std::int64_t changedNs = 0;  // when the file last changed
};

// The cut-off save of the file at `path` (links followed as a save follows
// them), found by the file's device and inode, so under any of its hard-link
// names. Nothing when there is none, or the file or the copies folder cannot
// be reached. Reads the whole file and copy to tell their state.
std::optional<CutOffSave> FindCutOffSave(const std::string& path);

// Removes the copy of `save`. Throws SystemError naming the copy.
void RemoveCutOffCopy(const CutOffSave& save);

// Keeps the copy of `save` under a name no load asks about again. Throws
// SystemError naming the copy.
void SetCutOffCopyAside(const CutOffSave& save);

// Writes the copy's old content back over the file at `path` in place (its
// links, owner and mode stay), byte for byte, cut to the old length, with the
// modification time the file had when the copy was made, and flushed; only
// then the copy goes, so that a restore cut off in its turn is offered again.
// Refused for a copy that is not of this file or not whole. Throws
// SystemError naming `path`.
void RestoreFromCutOffCopy(const std::string& path, const CutOffSave& save);

// The path of the copy a cut-off save of the existing file `name` of the open
// folder `folderFd` (at the absolute path `absolutePath`) left, when there is
// one of that file; a save writes over it only when the saver agreed.
std::optional<std::string> FindLeftCopy(int folderFd, const std::string& name,
                                        const std::string& absolutePath);

// A copy the previous release kept beside a table (".<name>.tablitsa-backup",
// its ".check" and ".check-new"): never restored, only named once.
struct LegacyCopy {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
};

// The previous release's copies beside the file at `path` that the user was
// not told of yet: only the user's own regular files with one link, looked
// at without being opened or followed.
std::vector<LegacyCopy> FindLegacyCopies(const std::string& path);

// Removes those copies that are still the files found. Throws SystemError
// naming the first that could not be removed.
void RemoveLegacyCopies(const std::string& path, const std::vector<LegacyCopy>& copies);

// Notes in the copies folder that the user was told of `copies` and kept
// them, so that they are not named again. Throws SystemError.
void KeepLegacyCopies(const std::string& path, const std::vector<LegacyCopy>& copies);

}  // namespace tablitsa
