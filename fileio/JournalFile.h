#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fileio/FileDescriptor.h"

namespace tablitsa {

// A file that one owner appends to and flushes, held under an
// open-file-description write lock for as long as it is open, so that another
// window or program can tell it is in use (TryLockFile).
class LockedAppendFile {
public:
    LockedAppendFile() = default;

    // Makes `folder` for the user alone, or checks it, as PrivateFolder
    // (UserFolders.h) does, then a new file `name` in it (mode 0600), locked;
    // when that name is taken, the name with "-1", "-2"... added. Flushes the
    // folder, so the file survives a power cut once its content is flushed.
    // Throws SystemError naming the file; when `folder` belongs to another
    // user, its error number is kFolderOfAnotherUser (SystemError.h).
    static LockedAppendFile Create(const std::string& folder, const std::string& name);

    // Appends all of `bytes`. Gives 0 or the error number.
    [[nodiscard]] int Append(std::string_view bytes) noexcept;
    // Flushes the content to the disk (fdatasync). Gives 0 or the error number.
    [[nodiscard]] int Sync() noexcept;
    // Removes the file and closes it. Gives 0 or the error number of unlink.
    [[nodiscard]] int Remove() noexcept;

    bool IsOpen() const { return fd_.Valid(); }
    const std::string& Path() const { return path_; }

private:
    LockedAppendFile(FileDescriptor fd, std::string path)
        : fd_(std::move(fd)), path_(std::move(path)) {}

    FileDescriptor fd_;
    std::string path_;
    std::uint64_t size_ = 0;
};

// Opens the regular file at `path` (no symbolic link followed) for reading and
// writing and takes an open-file-description write lock on it. Nothing when
// another open description, in this process or another, holds a lock on it,
// or when it is gone. Throws SystemError naming the file on other failures.
[[nodiscard]] std::optional<FileDescriptor> TryLockFile(const std::string& path);

// Removes the file at `path`. Gives 0 or the error number (ENOENT included).
[[nodiscard]] int RemoveFile(const std::string& path) noexcept;

}  // namespace tablitsa
