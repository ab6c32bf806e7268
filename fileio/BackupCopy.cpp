#include "BackupCopy.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <sstream>

#include "FileErrors.h"
#include "Io.h"

namespace tablitsa {

namespace {

constexpr char kBackupSuffix[] = ".tablitsa-backup";
constexpr char kCacheFolder[] = "tablitsa";
// Of a very long path, the cache name keeps this many trailing characters
// beside a hash of the whole path.
constexpr std::size_t kKeptPathTail = 160;

std::string FolderOf(const std::string& file) {
    const auto slash = file.rfind('/');
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::string NameOf(const std::string& file) {
    return file.substr(file.rfind('/') + 1);
}

// The whole path as one folder entry: '%' and '/' escaped, so that different
// paths give different names.
std::string EscapedPath(const std::string& file) {
    std::string name;
    for (const char c : file) {
        if (c == '%') {
            name += "%25";
        } else if (c == '/') {
            name += "%2F";
        } else {
            name += c;
        }
    }
    if (name.size() + sizeof kBackupSuffix > NAME_MAX) {
        std::ostringstream hashed;
        hashed << std::hex << std::setw(16) << std::setfill('0') << std::hash<std::string>{}(file)
               << '~' << name.substr(name.size() - kKeptPathTail);
        name = hashed.str();
    }
    return name;
}

std::string AbsoluteFolder(const char* variable, const char* below) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return std::string(value) + below;
}

[[noreturn]] void FailCopy(const BackupPlace& place, const std::string& shownPath, int error) {
    throw SystemError("Не удалось сохранить копию прежнего содержимого файла \"" + shownPath +
                          "\" в \"" + place.Path() + "\"",
                      error);
}

// Gives a copy made as an unnamed file its name.
int LinkUnnamed(int fd, int folderFd, const std::string& name) {
    if (::linkat(fd, "", folderFd, name.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
    if (errno != ENOENT && errno != EPERM) {
        return errno;
    }
    // Without the right to link by descriptor, link through /proc.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                            : errno;
}

}  // namespace

std::optional<BackupPlace> BackupPlace::Beside(const std::string& file) {
    std::string name = "." + NameOf(file) + kBackupSuffix;
    if (name.size() > NAME_MAX) {
        return std::nullopt;
    }
    return BackupPlace{FolderOf(file), std::move(name)};
}

std::optional<BackupPlace> BackupPlace::InCache(const std::string& file) {
    std::string cache = AbsoluteFolder("XDG_CACHE_HOME", "");
    if (cache.empty()) {
        cache = AbsoluteFolder("HOME", "/.cache");
    }
    if (cache.empty()) {
        return std::nullopt;
    }
    return BackupPlace{cache + "/" + kCacheFolder, EscapedPath(file) + kBackupSuffix};
}

bool IsTaken(const BackupPlace& place) {
    struct stat st {};
    return ::lstat(place.Path().c_str(), &st) == 0 || errno != ENOENT;
}

std::optional<BackupPlace> FindLeftCopy(const std::string& file) {
    for (auto place : {BackupPlace::Beside(file), BackupPlace::InCache(file)}) {
        struct stat st {};
        if (place && ::lstat(place->Path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid()) {
            return place;
        }
    }
    return std::nullopt;
}

BackupCopy BackupCopy::Make(const BackupPlace& place, int fileFd, std::uint64_t length,
                            std::span<char> buffer, const std::string& shownPath) {
    // The cache folder may not be there yet; beside the file this finds the
    // folder present.
    ::mkdir(FolderOf(place.folder).c_str(), 0700);
    if (::mkdir(place.folder.c_str(), 0700) != 0 && errno != EEXIST) {
        FailCopy(place, shownPath, errno);
    }
    FileDescriptor folder(::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid()) {
        FailCopy(place, shownPath, errno);
    }

    // An unnamed file gets its name only once it is complete: a save killed
    // while copying leaves no half copy behind.
    FileDescriptor copy(::openat(folder.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    const bool unnamed = copy.Valid();
    if (!unnamed) {
        copy = FileDescriptor(::openat(folder.Get(), place.name.c_str(),
                                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!copy.Valid()) {
            FailCopy(place, shownPath, errno);
        }
    }
    int error = io::CopyPrefix(fileFd, copy.Get(), length, buffer);
    if (error == 0 && ::fsync(copy.Get()) != 0) {
        error = errno;
    }
    if (error == 0 && unnamed) {
        error = LinkUnnamed(copy.Get(), folder.Get(), place.name);
    }
    if (error == 0 && ::fsync(folder.Get()) != 0) {
        error = errno;
        ::unlinkat(folder.Get(), place.name.c_str(), 0);
    }
    if (error != 0) {
        if (!unnamed) {
            ::unlinkat(folder.Get(), place.name.c_str(), 0);
        }
        FailCopy(place, shownPath, error);
    }
    return BackupCopy(place, std::move(folder), std::move(copy), length);
}

int BackupCopy::RestoreTo(int fileFd, std::span<char> buffer) noexcept {
    if (const int error = io::CopyPrefix(copy_.Get(), fileFd, length_, buffer); error != 0) {
        return error;
    }
    if (::ftruncate(fileFd, static_cast<off_t>(length_)) != 0 || ::fsync(fileFd) != 0) {
        return errno;
    }
    return 0;
}

int BackupCopy::Remove() noexcept {
    copy_.Close();
    if (::unlinkat(folder_.Get(), place_.name.c_str(), 0) != 0 || ::fsync(folder_.Get()) != 0) {
        return errno;
    }
    return 0;
}

}  // namespace tablitsa
