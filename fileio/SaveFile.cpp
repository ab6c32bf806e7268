#include "SaveFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "BackupCopy.h"
#include "FileDescriptor.h"
#include "FileErrors.h"
#include "InPlaceRewrite.h"
#include "ReplaceFile.h"

namespace tablitsa {

namespace {

constexpr int kMostLinkHops = 40;

// The file a save really writes: a symbolic link is followed to the file it
// names, so that the link itself stays.
std::string ResolveTarget(const std::string& path) {
    std::string target = path;
    for (int hops = 0; hops < kMostLinkHops; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return target;
        }
        std::vector<char> buffer(static_cast<std::size_t>(PATH_MAX) + 1);
        const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size() - 1);
        if (n < 0) {
            ThrowFileError("Не удалось сохранить файл", path, errno);
        }
        std::string link(buffer.data(), static_cast<std::size_t>(n));
        if (link.empty() || link.front() != '/') {
            const auto slash = target.rfind('/');
            link =
                (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
        }
        target = std::move(link);
    }
    ThrowFileError("Не удалось сохранить файл", path, ELOOP);
}

// The folder a file lies in, opened for reading when it may be read (so that
// it can be flushed), else only as a place.
struct Folder {
    FileDescriptor fd;
    bool readable = false;
};

Folder OpenFolder(const std::string& folder, const std::string& shownPath) {
    Folder result;
    result.fd = FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    result.readable = result.fd.Valid();
    if (!result.readable && errno == EACCES) {
        result.fd = FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!result.fd.Valid()) {
        ThrowFileError("Не удалось создать файл", shownPath, errno);
    }
    return result;
}

std::string AbsoluteFolder(const std::string& folder, const std::string& shownPath) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr),
                                                           &std::free);
    if (!real) {
        ThrowFileError("Не удалось сохранить файл", shownPath, errno);
    }
    return real.get();
}

bool InGroup(gid_t group) {
    if (group == ::getegid()) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == group) {
            return true;
        }
    }
    return false;
}

// Whether a new file made by this process can take the owner and group of
// the file `st` describes.
bool OwnerCanBeKept(const struct stat& st) {
    return ::geteuid() == 0 || (st.st_uid == ::geteuid() && InGroup(st.st_gid));
}

// Access lists live in extended attributes; a new file would lose them all.
bool HasExtendedAttributes(const std::string& file) {
    const ssize_t n = ::listxattr(file.c_str(), nullptr, 0);
    return n > 0 || (n < 0 && errno != ENOTSUP);
}

// A copy left by an earlier save that never finished holds the only whole
// version of the content: it is never overwritten.
void RefuseOverLeftCopy(const std::string& file, const std::string& shownPath) {
    for (const auto& place : {BackupPlace::Beside(file), BackupPlace::InCache(file)}) {
        struct stat st {};
        if (place && ::lstat(place->Path().c_str(), &st) == 0) {
            throw SystemError("Не удалось сохранить файл \"" + shownPath + "\": копия \"" +
                                  place->Path() +
                                  "\" хранит его прежнее содержимое после прерванной записи; "
                                  "проверьте её и удалите, прежде чем сохранять снова",
                              EEXIST);
        }
    }
}

// A file past the process's size limit would be cut short mid-write.
void RefusePastSizeLimit(std::uint64_t size, const std::string& shownPath) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size > limit.rlim_cur) {
        ThrowFileError("Не удалось записать файл", shownPath, EFBIG);
    }
}

bool CanWriteFolder(const std::string& folder, const Folder& opened) {
    return opened.readable && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

FileIdentity SaveFile(const std::string& path, std::uint64_t size, const ContentProducer& produce) {
    if (path.empty()) {
        // Never a temporary file in whatever folder the program runs in.
        ThrowFileError("Не удалось сохранить файл", path, ENOENT);
    }
    const std::string target = ResolveTarget(path);
    const auto slash = target.rfind('/');
    const std::string folderPath = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        ThrowFileError("Не удалось создать файл", path, errno);
    }
    if (exists && S_ISDIR(old.st_mode)) {
        ThrowFileError("Не удалось создать файл", path, EISDIR);
    }
    if (exists && !S_ISREG(old.st_mode)) {
        throw SystemError("Не удалось сохранить файл \"" + path + "\": это не обычный файл");
    }
    // A file's own read-only bits hold whatever its folder allows.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        ThrowFileError("Не удалось открыть файл для записи", path, errno);
    }

    const Folder folder = OpenFolder(folderPath, path);
    const std::string absolute = AbsoluteFolder(folderPath, path) + "/" + name;
    RefuseOverLeftCopy(absolute, path);
    RefusePastSizeLimit(size, path);

    const bool folderWritable = CanWriteFolder(folderPath, folder);
    if (!exists) {
        if (!folder.readable) {
            ThrowFileError("Не удалось создать файл", path, EACCES);
        }
        return ReplaceFileAt(folder.fd.Get(), name, size, produce,
                             {std::nullopt, std::nullopt, path, std::nullopt});
    }
    if (folderWritable && old.st_nlink == 1 && OwnerCanBeKept(old) &&
        !HasExtendedAttributes(target)) {
        return ReplaceFileAt(
            folder.fd.Get(), name, size, produce,
            {old.st_mode & 07777, FileOwner{old.st_uid, old.st_gid}, path, std::nullopt});
    }
    std::optional<BackupPlace> place;
    if (folderWritable) {
        place = BackupPlace::Beside(absolute);
    }
    if (!place) {
        place = BackupPlace::InCache(absolute);
    }
    if (!place) {
        throw SystemError("Не удалось сохранить файл \"" + path +
                          "\": нет папки для копии его прежнего содержимого (не задан HOME)");
    }
    return RewriteInPlace(folder.fd.Get(), name, *place, size, produce, path);
}

}  // namespace tablitsa
