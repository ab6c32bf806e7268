#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fileio/ByteSink.h"
#include "fileio/FileIdentity.h"

namespace tablitsa {

struct FileOwner {
    uid_t user;
    gid_t group;
};

struct ReplaceOptions {
    // The new file's permission bits; nothing: those of a new file, 0666 less
    // the umask (and whatever default the folder's access list gives).
    std::optional<mode_t> mode;
    // The new file's owner and group; nothing: the writer's own.
    std::optional<FileOwner> owner;
    // Names the file in error messages.
    std::string shownPath;
    // A fixed name for the temporary file, for a caller that serialises its
    // writers with a lock of its own: a file of that name, left by a writer
    // that died, is removed first. Nothing: a fresh random name.
    std::optional<std::string> tempName;
};

// Replaces the entry `name` of the open folder `folderFd` by a new file holding
// what `produce` gives (exactly `size` bytes): a temporary file is made in the
// same folder, filled, flushed to disk and renamed over `name`, and then the
// folder is flushed. Works relative to `folderFd` alone and never follows a
// symbolic link: a link called `name` is itself replaced. `folderFd` must be
// opened for reading (not O_PATH), so that the folder can be flushed.
// Gives the identity of the new file. Throws SystemError naming
// options.shownPath on any failure, a failed folder flush included; the
// exceptions of `produce` pass through. Until the rename, a failure leaves
// `name` as it was and removes the temporary file.
FileIdentity ReplaceFileAt(int folderFd, const std::string& name, std::uint64_t size,
                           const ContentProducer& produce, const ReplaceOptions& options);

}  // namespace tablitsa
