#pragma once

#include <cstdint>
#include <string>

#include "BackupCopy.h"
#include "ByteSink.h"
#include "FileIdentity.h"

namespace tablitsa {

// Rewrites the regular file `name` of the open folder `folderFd` on its own
// inode, so that its hard links, owner, group, mode and access lists stay:
// the new length is reserved first, the old content is copied to `place` and
// flushed (with `replaceLeftCopy`, over the copy a cut-off save left there),
// then the file is written with what `produce` gives (exactly `size` bytes),
// cut to `size` and flushed; the new text's length and CRC-32C, taken as it
// streamed out, are recorded beside the copy, and the copy is removed. A
// save cut off after the record left a whole file, which the record shows. On a failure the
// old content and length are put back from the copy and the copy is removed;
// the failure is then thrown as it came. When that restore fails too (or the
// program dies), the copy stays, and the SystemError thrown names it.
// Gives the identity of the rewritten file. Throws SystemError naming
// `shownPath`.
FileIdentity RewriteInPlace(int folderFd, const std::string& name, const BackupPlace& place,
                            std::uint64_t size, const ContentProducer& produce,
                            const std::string& shownPath, bool replaceLeftCopy = false);

}  // namespace tablitsa
