#include "BackupCopy.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <iomanip>
#include <sstream>

#include "FileErrors.h"
#include "Io.h"
#include "SaveTemp.h"
#include "StableHash.h"
#include "UserFolders.h"

namespace tablitsa {

namespace {

constexpr char kBackupSuffix[] = ".tablitsa-backup";
constexpr char kRecordSuffix[] = ".check";
constexpr char kNewRecordSuffix[] = ".check-new";
constexpr char kRecordFormat[] = "length=%llu crc32c=%08x\n";
// The longest copy name that leaves room for its records' suffixes.
constexpr std::size_t kLongestCopyName = NAME_MAX - (sizeof kNewRecordSuffix - 1);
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
// paths give different names. A path too long for that gives a name of its
// hash, from `hashText`, and its tail.
template <typename HashText>
std::string EscapedPath(const std::string& file, HashText hashText) {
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
    if (name.size() + (sizeof kBackupSuffix - 1) > kLongestCopyName) {
        name = hashText(file) + '~' + name.substr(name.size() - kKeptPathTail);
    }
    return name;
}

std::string StableHashOf(const std::string& file) {
    return StableHashText(file);
}

// The hash the previous release named a long path's copy by: the standard
// library's, which may change with it. Only looked for, never made.
std::string PreviousReleaseHashOf(const std::string& file) {
    std::ostringstream text;
    text << std::hex << std::setw(16) << std::setfill('0') << std::hash<std::string>{}(file);
    return text.str();
}

// The copy's place in the cache, its name made with `hashText`.
template <typename HashText>
std::optional<BackupPlace> CachePlace(const std::string& file, HashText hashText) {
    std::string cache = UserFolderPath(UserFolder::kCache);
    if (cache.empty()) {
        return std::nullopt;
    }
    return BackupPlace{std::move(cache), EscapedPath(file, hashText) + kBackupSuffix};
}

[[noreturn]] void FailCopy(const BackupPlace& place, const std::string& shownPath, int error) {
    throw SystemError("Не удалось сохранить копию прежнего содержимого файла \"" + shownPath +
                          "\" в \"" + place.Path() + "\"",
                      error);
}

// Gives a copy made as an unnamed file its name.
[[nodiscard]] int LinkUnnamed(int fd, int folderFd, const std::string& name) {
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

[[nodiscard]] int RenameOver(int folderFd, const std::string& from, const std::string& to) {
    return ::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0 ? 0 : errno;
}

// A rename that never replaces what another put at the name meanwhile.
[[nodiscard]] int RenameNew(int folderFd, const std::string& from, const std::string& to) {
    if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    struct stat st {};
    if (::fstatat(folderFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return RenameOver(folderFd, from, to);
}

}  // namespace

std::optional<BackupPlace> BackupPlace::Beside(const std::string& file) {
    std::string name = "." + NameOf(file) + kBackupSuffix;
    if (name.size() > kLongestCopyName) {
        return std::nullopt;
    }
    return BackupPlace{FolderOf(file), std::move(name)};
}

std::optional<BackupPlace> BackupPlace::InCache(const std::string& file) {
    return CachePlace(file, StableHashOf);
}

bool IsTaken(const BackupPlace& place) {
    struct stat st {};
    return ::lstat(place.Path().c_str(), &st) == 0 || errno != ENOENT;
}

std::optional<BackupPlace> FindLeftCopy(const std::string& file) {
    for (auto place : {BackupPlace::Beside(file), BackupPlace::InCache(file),
                       CachePlace(file, PreviousReleaseHashOf)}) {
        struct stat st {};
        if (place && ::lstat(place->Path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid()) {
            return place;
        }
    }
    return std::nullopt;
}

BackupCopy BackupCopy::Make(const BackupPlace& place, int fileFd, std::uint64_t length,
                            std::span<char> buffer, const std::string& shownPath, bool replace) {
    // The cache folder may not be there yet, and must be the user's alone;
    // beside the file the folder is there, and stays as it is.
    if (place.folder == UserFolderPath(UserFolder::kCache)) {
        if (const FolderCheck cache = PrivateFolder(place.folder); !cache.Ok()) {
            FailCopy(place, shownPath, cache.ErrorNumber());
        }
    }
    FileDescriptor folder(::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid()) {
        FailCopy(place, shownPath, errno);
    }

    // The copy gets its name only once it is complete and flushed: a save
    // killed while copying leaves no half copy under that name.
    SaveTemp::RemoveStale(folder.Get(), place.name);
    std::optional<SaveTemp> temp;
    try {
        temp.emplace(folder.Get(), place.name, 0600, shownPath);
    } catch (const SystemError& e) {
        FailCopy(place, shownPath, e.ErrorNumber());
    }
    int error = io::CopyPrefix(fileFd, temp->Fd(), length, buffer);
    // The copy keeps the file's modification time for a restore to give
    // back: the file restored is then the very file a recovery journal of it
    // names.
    if (error == 0) {
        error = io::CopyModificationTime(fileFd, temp->Fd());
    }
    if (error == 0 && ::fsync(temp->Fd()) != 0) {
        error = errno;
    }
    if (error == 0 && replace) {
        // The old copy's record would speak of another text.
        if (::unlinkat(folder.Get(), place.RecordName().c_str(), 0) != 0 && errno != ENOENT) {
            error = errno;
        }
    }
    if (error == 0 && temp->Name().empty() && !replace) {
        error = LinkUnnamed(temp->Fd(), folder.Get(), place.name);
    } else if (error == 0) {
        error = temp->GiveName();
        if (error == 0) {
            error = replace ? RenameOver(folder.Get(), temp->Name(), place.name)
                            : RenameNew(folder.Get(), temp->Name(), place.name);
        }
    }
    if (error == 0) {
        temp->Keep();
        if (::fsync(folder.Get()) != 0) {
            error = errno;
            ::unlinkat(folder.Get(), place.name.c_str(), 0);
        }
    }
    if (error != 0) {
        FailCopy(place, shownPath, error);
    }
    temp->Keep();
    return BackupCopy(place, std::move(folder), temp->TakeFd(), length);
}

int BackupCopy::Record(std::uint64_t length, std::uint32_t crc) noexcept {
    char text[64];
    const int n = std::snprintf(text, sizeof text, kRecordFormat,
                                static_cast<unsigned long long>(length), crc);
    const std::string fresh = place_.name + kNewRecordSuffix;
    FileDescriptor record(::openat(folder_.Get(), fresh.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!record.Valid()) {
        return errno;
    }
    if (const int error = io::WriteAllAt(record.Get(), {text, static_cast<std::size_t>(n)}, 0);
        error != 0) {
        return error;
    }
    if (::fsync(record.Get()) != 0 ||
        ::renameat(folder_.Get(), fresh.c_str(), folder_.Get(), place_.RecordName().c_str()) != 0 ||
        ::fsync(folder_.Get()) != 0) {
        return errno;
    }
    return record.Close();
}

int BackupCopy::RestoreTo(int fileFd, std::span<char> buffer) noexcept {
    if (const int error = io::CopyPrefix(copy_.Get(), fileFd, length_, buffer); error != 0) {
        return error;
    }
    if (::ftruncate(fileFd, static_cast<off_t>(length_)) != 0) {
        return errno;
    }
    if (const int error = io::CopyModificationTime(copy_.Get(), fileFd); error != 0) {
        return error;
    }
    return ::fsync(fileFd) == 0 ? 0 : errno;
}

int BackupCopy::Remove() noexcept {
    copy_.Drop();  // flushed when it was made
    return RemoveCopyAt(place_);
}

std::string BackupPlace::RecordName() const {
    return name + kRecordSuffix;
}

std::optional<SaveRecord> ParseSaveRecord(const std::string& text) {
    unsigned long long length = 0;
    unsigned crc = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "length=%llu crc32c=%8x\n%n", &length, &crc, &used) != 2 ||
        static_cast<std::size_t>(used) != text.size()) {
        return std::nullopt;
    }
    return SaveRecord{length, crc};
}

int RemoveCopyAt(const BackupPlace& place) noexcept {
    FileDescriptor folder(::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid()) {
        return errno;
    }
    // The record first: a copy without one never passes for a whole save.
    for (const std::string& name :
         {place.RecordName(), place.name + kNewRecordSuffix, place.name}) {
        if (::unlinkat(folder.Get(), name.c_str(), 0) != 0 && errno != ENOENT) {
            return errno;
        }
    }
    return ::fsync(folder.Get()) == 0 ? 0 : errno;
}

}  // namespace tablitsa
