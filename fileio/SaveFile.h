#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "fileio/ByteSink.h"
#include "fileio/FileIdentity.h"
#include "fileio/SaveOptions.h"

namespace tablitsa {

// Saves what `produce` gives (exactly `size` bytes; a producer that gives
// another count fails the save) as the content of the file at `path`, so that
// any failure leaves the old content whole. A symbolic link is followed to the
// file it names, which is the one written; the link stays. Links are followed
// only where the kernel's protected-links rule lets the saver follow them, and
// the file is reached from its open folder without a second look-up (see
// ResolveSaveTarget); a link to no file is refused unless the options allow
// creating its target. Then:
// - a new file is made by a temporary file in the same folder (unnamed where
//   the file system allows, see SaveTemp), flushed, renamed in, and the
//   folder flushed; it gets 0666 less the umask;
// - an existing file is replaced the same way when its folder may be written,
//   it has one link, its owner, group and mode can be kept, and it carries no
//   access list or other extended attribute;
// - any other file is rewritten in place (see RewriteInPlace), with the copy
//   of its old content in the user's copies folder; nothing beside the file
//   is made, opened or removed.
// So hard links, owner, group and mode stay, and after success nothing is left
// beside the file. A folder (also a path ending in '/'), a device and a file
// the user may not write are refused untouched. A copy left by an earlier
// save that never finished (see FindLeftCopy) makes the save fail, naming the
// copy, unless the options name it for removal: it then goes once the file is
// written (one that cannot be removed goes to options.onCopyLeft when set).
// Gives the identity of the file written. Throws SystemError naming `path`
// (an empty path included) with the system's error number; the exceptions of
// `produce` pass through.
FileIdentity SaveFile(const std::string& path, std::uint64_t size, const ContentProducer& produce,
                      const SaveOptions& options = {});

// What a save of `path` would need the saver to agree to first.
struct SavePreview {
    // The path is a link to no file: the file a save would create.
    std::optional<std::string> missingLinkTarget;
    // The copy a cut-off save of the file left, which a save would remove.
    std::optional<std::string> leftCopy;
};

// Looks at `path` as SaveFile would, writing nothing. Throws SystemError as
// SaveFile does for a path it cannot reach or a link it may not follow.
SavePreview PreviewSave(const std::string& path);

}  // namespace tablitsa
