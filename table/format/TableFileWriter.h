#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/ByteSink.h"
#include "fileio/FileIdentity.h"
#include "fileio/SaveFile.h"

namespace tablitsa {

// Saves a table file: what `produce` gives (exactly `size` bytes, in pieces)
// becomes the content of the file at `path`, so that any failure leaves the
// old content whole. A symbolic link is followed; hard links, owner, group and
// mode of an existing file stay; a new file gets 0666 less the umask; a
// folder, a device or a file the user may not write is refused. How each case
// is written is told at SaveFile. Gives the identity of the file written, to
// tell later whether someone else has changed it. Throws TableFileError naming
// the file, with the system's error number.
FileIdentity SaveTableFile(const std::string& path, std::uint64_t size,
                           const ContentProducer& produce, const SaveOptions& options = {});

}  // namespace tablitsa
