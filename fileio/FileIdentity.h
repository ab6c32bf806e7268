#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tablitsa {

// What tells one version of a file from another without reading it: the file
// (device and inode) and its size and modification time. A rewrite by rename
// changes the inode; a rewrite in place changes the time (and mostly the size).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // nanoseconds since the epoch

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `st` describes.
FileIdentity IdentityOf(const struct stat& st) noexcept;

// The identity of the file at `path`, following symbolic links; nothing when
// there is no such file (or a part of the path is no folder). Throws
// SystemError naming the path when it cannot be looked at (no right to
// enter a folder, an I/O error).
std::optional<FileIdentity> IdentityOf(const std::string& path);

}  // namespace tablitsa
