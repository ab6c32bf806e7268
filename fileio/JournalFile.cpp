#include "fileio/JournalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/FileErrors.h"
#include "fileio/Io.h"
#include "fileio/UserFolders.h"

namespace tablitsa {

namespace {

// Tries names "name", "name-1"... this many times before giving up.
constexpr int kNameTries = 100;

// A write lock over the whole file, held by the open file description.
[[nodiscard]] int LockWhole(int fd) noexcept {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

}  // namespace

LockedAppendFile LockedAppendFile::Create(const std::string& folder, const std::string& name) {
    const std::string shown = folder + "/" + name;
    if (const FolderCheck check = PrivateFolder(folder); !check.Ok()) {
        ThrowFileError("Не удалось создать папку для файла", shown, check.ErrorNumber());
    }
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) {
        ThrowFileError("Не удалось создать файл", shown, errno);
    }
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const std::string candidate = attempt == 0 ? name : name + "-" + std::to_string(attempt);
        FileDescriptor fd(::openat(dir.Get(), candidate.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.Valid()) {
            if (errno == EEXIST) {
                continue;
            }
            ThrowFileError("Не удалось создать файл", shown, errno);
        }
        const std::string path = folder + "/" + candidate;
        // Locked before anyone can find it unlocked and take it for abandoned:
        // a finder locks before it reads, and a new file is empty.
        if (const int error = LockWhole(fd.Get()); error != 0) {
            ::unlinkat(dir.Get(), candidate.c_str(), 0);
            ThrowFileError("Не удалось заблокировать файл", path, error);
        }
        if (::fsync(dir.Get()) != 0) {
            const int error = errno;
            ::unlinkat(dir.Get(), candidate.c_str(), 0);
            ThrowFileError("Не удалось записать на диск папку файла", path, error);
        }
        return LockedAppendFile(std::move(fd), path);
    }
    ThrowFileError("Не удалось создать файл", shown, EEXIST);
}

int LockedAppendFile::Append(std::string_view bytes) noexcept {
    if (!fd_.Valid()) {
        return EBADF;
    }
    if (const int error = io::WriteAllAt(fd_.Get(), bytes, size_); error != 0) {
        return error;
    }
    size_ += bytes.size();
    return 0;
}

int LockedAppendFile::Sync() noexcept {
    if (!fd_.Valid()) {
        return EBADF;
    }
    return ::fdatasync(fd_.Get()) == 0 ? 0 : errno;
}

int LockedAppendFile::Remove() noexcept {
    if (!fd_.Valid()) {
        return 0;
    }
    // Unlinked while still locked, so no finder takes it meanwhile.
    const int error = RemoveFile(path_);
    fd_.Drop();  // unlinked: what it held is gone
    return error;
}

std::optional<FileDescriptor> TryLockFile(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        ThrowFileError("Не удалось открыть файл", path, errno);
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        ThrowFileError("Не удалось открыть файл", path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        ThrowFileError("Не удалось открыть файл", path, EINVAL);
    }
    const int error = LockWhole(fd.Get());
    if (error == EAGAIN || error == EACCES) {
        return std::nullopt;
    }
    if (error != 0) {
        ThrowFileError("Не удалось заблокировать файл", path, error);
    }
    // Removed by its owner between the open and the lock: nothing left to find.
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
        return std::nullopt;
    }
    return fd;
}

int RemoveFile(const std::string& path) noexcept {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace tablitsa
