#pragma once

#include <cstdint>
#include <string>

#include "ByteSink.h"
#include "FileIdentity.h"

namespace tablitsa {

// Saves what `produce` gives (exactly `size` bytes; a producer that gives
// another count fails the save) as the content of the file at `path`, so that
// any failure leaves the old content whole. A symbolic link is followed to the
// file it names, which is the one written; the link stays. Then:
// - a new file is made by a temporary file in the same folder, flushed,
//   renamed in, and the folder flushed; it gets 0666 less the umask;
// - an existing file is replaced the same way when its folder may be written,
//   it has one link, its owner, group and mode can be kept, and it carries no
//   access list or other extended attribute;
// - any other file is rewritten in place (see RewriteInPlace), with the copy
//   of its old content beside it when its folder allows, else in the user's
//   cache folder.
// So hard links, owner, group and mode stay, and after success nothing is left
// beside the file. A folder, a device and a file the user may not write are
// refused untouched. A copy left by an earlier save that never finished makes
// the save fail, naming the copy, until the user has removed it.
// Gives the identity of the file written. Throws SystemError naming `path`
// (an empty path included) with the system's error number; the exceptions of
// `produce` pass through.
FileIdentity SaveFile(const std::string& path, std::uint64_t size, const ContentProducer& produce);

}  // namespace tablitsa
