#pragma once

#include <cstdint>
#include <string>

#include "fileio/ByteSink.h"
#include "fileio/FileIdentity.h"
#include "fileio/SaveOptions.h"

namespace tablitsa {

// Rewrites the regular file `name` of the open folder `folderFd` (found at
// the absolute path `absolutePath`) on its own inode, so that its hard links,
// owner, group, mode and access lists stay. Nothing beside the file is made,
// opened or removed: the copy lives in the user's copies folder.
// In order: the new text is produced once for its checks (length and a
// CRC-32C per megabyte); the copies folder's room is checked; the old content
// and a record of the file (key, path, the new text's checks, the copy's own
// check) are copied into one new file there, flushed and named after the
// file's device and inode (with `replaceLeftCopy`, over the copy a cut-off
// save of it left); the new length is reserved; the file is written with what
// `produce` gives (exactly `size` bytes, the same as the first time), cut to
// `size` and flushed; the copy is removed. On a failure before the copy is
// named, the file is untouched. On a later one the old content and length
// are put back from the copy and the copy is removed; the failure is then
// thrown as it came; when that restore fails too, the copy stays and the
// SystemError thrown names it. A copy that cannot be removed once the file
// is written goes to `options.onCopyLeft` when set, else is thrown.
// Gives the identity of the rewritten file. Throws SystemError naming
// `shownPath`.
FileIdentity RewriteInPlace(int folderFd, const std::string& name, const std::string& absolutePath,
                            std::uint64_t size, const ContentProducer& produce,
                            const std::string& shownPath, const SaveOptions& options,
                            bool replaceLeftCopy);

// Tells `options.onCopyLeft` that the file `shownPath` is written but the
// copy `copy` stays, or throws that when no one listens.
void TellCopyLeft(const SaveOptions& options, const std::string& shownPath, const std::string& copy,
                  int error);

}  // namespace tablitsa
