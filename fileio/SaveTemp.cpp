/*
 * Makes the temporary file of a save, gives it a name when it has none, and clears away those that
 * dead saves left. The constructor tries an unnamed file first and falls back to a random name
 * under a write lock. That lock ties the parts together: RemoveStale deletes only a file it can
 * lock itself, so a living writer must hold its lock for as long as the name exists. An unnamed
 * file needs GiveName before Close, since linking goes through the open descriptor. Keep has to
 * follow the rename, or the destructor still tries to unlink the old name.
 */
#include "fileio/SaveTemp.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "fileio/FileErrors.h"

namespace tablitsa {

namespace {

constexpr char kTempMark[] = ".tablitsa-save-";
constexpr std::size_t kSuffixLength = 6;
constexpr int kNameAttempts = 100;
// Room in a name for the leading dot, the mark and the random suffix.
constexpr std::size_t kLongestNamePart = NAME_MAX - 1 - (sizeof kTempMark - 1) - kSuffixLength;

std::atomic<bool> unnamedRefused{false};

// Cut so that the whole name fits NAME_MAX: with 255, at most 233 bytes of `forName` stay, and 1 +
// 233 + 15 + 6 = 255.
std::string Stem(const std::string& forName) {
    return "." + forName.substr(0, kLongestNamePart) + kTempMark;
}

std::string RandomName(const std::string& forName) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random(std::random_device{}());
    // `sizeof` counts the closing null as well: 63 - 2 = 61 is the index of the last letter.
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    std::string name = Stem(forName);
    for (std::size_t i = 0; i < kSuffixLength; ++i) {
        name += kLetters[letter(random)];
    }
    return name;
}

// The lock belongs to the open file description, not the process, so two saves in one process also
// exclude each other. Zero start and length cover the whole file, and a conflict fails at once
// instead of waiting.
[[nodiscard]] bool Lock(int fd, short type) noexcept {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether `name` in the folder is still the file open as `fd`.
bool StillNamed(int folderFd, const std::string& name, int fd) noexcept {
    struct stat named {
    }, open{};
    return ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

SaveTemp::SaveTemp(int folderFd, const std::string& forName, mode_t mode,
                   const std::string& shownPath)
    : folderFd_(folderFd), forName_(forName) {
    if (UnnamedAllowed()) {
        // Without O_EXCL an O_TMPFILE file may be linked into the folder later, which GiveName
        // relies on. Any failure here leads to the named way.
        fd_ = FileDescriptor(::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (fd_.Valid()) {
            return;
        }
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name_ = RandomName(forName);
        fd_ = FileDescriptor(::openat(folderFd, name_.c_str(),
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd_.Valid()) {
            if (errno == EEXIST) {
                continue;
            }
            break;
        }
        // Between the create and the lock a cleaner may have taken the name
        // away: then try another.
        if (Lock(fd_.Get(), F_WRLCK) && StillNamed(folderFd, name_, fd_.Get())) {
            return;
        }
        fd_.Drop();
        // Makes a lost name count as a collision, so that the error reported is EEXIST if this was
        // the last attempt.
        errno = EEXIST;
    }
    const int error = errno;
    name_.clear();
    ThrowFileError("Не удалось создать файл", shownPath, error);
}

SaveTemp::~SaveTemp() {
    fd_.Drop();  // a kept file was closed and checked by Close
    if (!kept_ && !name_.empty()) {
        ::unlinkat(folderFd_, name_.c_str(), 0);
    }
}

int SaveTemp::Close() noexcept {
    if (!lock_.Valid()) {
        // The duplicate shares the open file description and so its lock. Without it, closing
        // `fd_` would end the lock, and a cleaner could remove the name before the rename.
        lock_ = FileDescriptor(::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
    }
    return fd_.Close();
}

int SaveTemp::GiveName() noexcept {
    if (!name_.empty()) {
        return 0;
    }
    // Locked before it has a name: a cleaner never sees it unlocked.
    if (!Lock(fd_.Get(), F_WRLCK)) {
        return errno;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = RandomName(forName_);
        if (::linkat(fd_.Get(), "", folderFd_, name.c_str(), AT_EMPTY_PATH) == 0) {
            // Set only once the link exists, so the destructor never unlinks a name this object
            // did not make.
            name_ = name;
            return 0;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != ENOENT && errno != EPERM) {
            return errno;
        }
        // Without the right to link by descriptor, link through /proc.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
        // The /proc entry is itself a link; AT_SYMLINK_FOLLOW makes the new name point to the open
        // file and not to that entry.
        if (::linkat(AT_FDCWD, self.c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name_ = name;
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

void SaveTemp::RemoveStale(int folderFd, const std::string& forName) noexcept {
    // A descriptor of its own, because closedir closes it while `folderFd` must stay open for the
    // caller.
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return;
    }
    DIR* folder = ::fdopendir(listFd);
    if (folder == nullptr) {
        ::close(listFd);
        return;
    }
    const std::string stem = Stem(forName);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        // For "a" the stem has 17 characters, so only names of exactly 23 that begin with it
        // match.
        if (name.size() != stem.size() + kSuffixLength || name.compare(0, stem.size(), stem) != 0) {
            continue;
        }
        struct stat st {};
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            continue;
        }
        // A read lock is refused while its writer holds the write lock.
        FileDescriptor fd(
            ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // A read lock needs a descriptor open for reading and a write lock one open for writing,
        // so a file its owner may not read is tried with the other pair.
        short type = F_RDLCK;
        if (!fd.Valid()) {
            fd = FileDescriptor(
                ::openat(folderFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            type = F_WRLCK;
        }
        // The name is compared after locking, since between the listing and the lock it may have
        // gone or passed to another file.
        if (fd.Valid() && Lock(fd.Get(), type) && StillNamed(folderFd, name, fd.Get())) {
            ::unlinkat(folderFd, name.c_str(), 0);
        }
    }
    ::closedir(folder);
}

void SaveTemp::RefuseUnnamedForTests(bool refuse) noexcept {
    unnamedRefused = refuse;
}

bool SaveTemp::UnnamedAllowed() noexcept {
    return !unnamedRefused;
}

}  // namespace tablitsa
