#pragma once

#include <string>
#include <string_view>

namespace tablitsa {

// Replaces the content of the file at `path` with `bytes`, so that any failure
// leaves the old file exactly as it was: the bytes go to a temporary file in
// the same folder, which is flushed to disk and then renamed over the target.
// The target keeps its permission bits (and, where allowed, its owner); a
// symbolic link keeps pointing at the file it names, whose content is
// replaced. A read-only target, a folder or a device is refused. No temporary
// file is left behind. Throws TableFileError naming the file and giving the
// system's reason.
void WriteTableFile(const std::string& path, std::string_view bytes);

}  // namespace tablitsa
