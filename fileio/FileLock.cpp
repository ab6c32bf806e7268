#include "fileio/FileLock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "fileio/SaveTarget.h"
#include "fileio/SystemError.h"

namespace tablitsa {

namespace {

// A path replaced this many times in a row while it was being locked is
// being rewritten without pause by someone who takes no lock: the caller
// goes on without one rather than chase it.
constexpr int kMostLookUps = 16;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// One try at a lock of `type` on the whole file: 0 when held, EAGAIN when
// another holds one that excludes it, else why none can be had.
int TryLock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long it grows
    lock.l_pid = 0;  // open-file-description locks ask for 0
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
        return 0;
    }
    return errno == EACCES || errno == EINTR ? EAGAIN : errno;
}

// Takes the lock, trying again as `wait` allows while the file is taken.
FileLock::State Take(int fd, short type, const LockWait& wait) {
    for (;;) {
        const int error = TryLock(fd, type);
        if (error == 0) {
            return FileLock::State::Held;
        }
        if (error != EAGAIN) {
            return FileLock::State::NotLockable;
        }
        if (!wait.cancelled) {
            return FileLock::State::Busy;
        }
        if (wait.cancelled()) {
            return FileLock::State::Cancelled;
        }
        std::this_thread::sleep_for(wait.step);
    }
}

std::optional<SaveTarget> TargetOf(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    try {
        return ResolveSaveTarget(path);
    } catch (const SystemError&) {
        return std::nullopt;  // the save refuses it in its own words
    }
}

}  // namespace

FileLock LockToRead(const std::string& path, const LockWait& wait) {
    for (int lookUp = 0; lookUp < kMostLookUps; ++lookUp) {
        // Looked at before it is opened, so that a device is never opened.
        struct stat named {};
        if (::stat(path.c_str(), &named) != 0) {
            return {{}, errno == ENOENT ? FileLock::State::NoFile : FileLock::State::NotLockable};
        }
        if (!S_ISREG(named.st_mode)) {
            return {{}, FileLock::State::NotRegular};
        }
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0) {
            if (errno == ENOENT) {
                continue;  // gone between the look and the open
            }
            return {{}, FileLock::State::NotLockable};
        }
        if (!S_ISREG(opened.st_mode)) {
            return {{}, FileLock::State::NotRegular};
        }
        const FileLock::State state = Take(fd.Get(), F_RDLCK, wait);
        if (state != FileLock::State::Held) {
            return {{}, state};
        }
        struct stat now {};
        if (::stat(path.c_str(), &now) == 0 && SameFile(now, opened)) {
            return {std::move(fd), state};
        }
    }
    return {{}, FileLock::State::NotLockable};
}

FileLock LockToSave(const std::string& path, const LockWait& wait) {
    for (int lookUp = 0; lookUp < kMostLookUps; ++lookUp) {
        const std::optional<SaveTarget> target = TargetOf(path);
        if (!target) {
            return {{}, FileLock::State::NotLockable};
        }
        if (!target->existing) {
            return {{}, FileLock::State::NoFile};
        }
        if (!S_ISREG(target->existing->st_mode)) {
            return {{}, FileLock::State::NotRegular};
        }
        // The entry the walk found, never a link: O_NOFOLLOW. Neither
        // O_CREAT nor O_TRUNC: the lock changes nothing in the file.
        FileDescriptor fd(::openat(target->folder.Get(), target->name.c_str(),
                                   O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0) {
            if (errno == ENOENT || errno == ELOOP) {
                continue;  // replaced between the walk and the open
            }
            return {{}, FileLock::State::NotLockable};
        }
        if (!S_ISREG(opened.st_mode)) {
            return {{}, FileLock::State::NotRegular};
        }
        if (!SameFile(opened, *target->existing)) {
            continue;
        }
        const FileLock::State state = Take(fd.Get(), F_WRLCK, wait);
        if (state != FileLock::State::Held) {
            return {{}, state};
        }
        const std::optional<SaveTarget> now = TargetOf(path);
        if (now && now->existing && SameFile(*now->existing, opened)) {
            return {std::move(fd), state};
        }
    }
    return {{}, FileLock::State::NotLockable};
}

}  // namespace tablitsa
