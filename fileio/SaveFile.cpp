#include "fileio/SaveFile.h"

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

#include "fileio/CutOffSave.h"
#include "fileio/FileDescriptor.h"
#include "fileio/FileErrors.h"
#include "fileio/InPlaceRewrite.h"
#include "fileio/ReplaceFile.h"
#include "fileio/SaveTarget.h"

namespace tablitsa {

namespace {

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
    const ssize_t n = ::llistxattr(file.c_str(), nullptr, 0);
    return n > 0 || (n < 0 && errno != ENOTSUP);
}

// A copy left by an earlier save that never finished may hold the only
// whole version of the content: it goes only when the saver agreed.
std::optional<std::string> LeftCopyToReplace(const SaveTarget& target, const std::string& shownPath,
                                             const SaveOptions& options) {
    std::optional<std::string> left = FindLeftCopy(target.folder.Get(), target.name, target.Path());
    if (left && options.leftCopyToRemove != *left) {
        throw SystemError("Не удалось сохранить файл \"" + shownPath + "\": копия \"" + *left +
                              "\" хранит его прежнее содержимое после прерванной записи",
                          EEXIST);
    }
    return left;
}

FileIdentity RemovingLeftCopy(const std::optional<std::string>& left, const FileIdentity& written,
                              const std::string& shownPath, const SaveOptions& options) {
    if (left) {
        const int error = ::unlink(left->c_str()) == 0 || errno == ENOENT ? 0 : errno;
        if (error != 0) {
            TellCopyLeft(options, shownPath, *left, error);
        }
    }
    return written;
}

// A file past the process's size limit would be cut short mid-write.
void RefusePastSizeLimit(std::uint64_t size, const std::string& shownPath) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size > limit.rlim_cur) {
        ThrowFileError("Не удалось записать файл", shownPath, EFBIG);
    }
}

bool CanWriteFolder(const SaveTarget& target) {
    return target.folderReadable &&
           ::faccessat(target.folder.Get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

FileIdentity SaveFile(const std::string& path, std::uint64_t size, const ContentProducer& produce,
                      const SaveOptions& options) {
    if (path.empty()) {
        // Never a temporary file in whatever folder the program runs in.
        ThrowFileError("Не удалось сохранить файл", path, ENOENT);
    }
    if (path.back() == '/') {
        throw SystemError("Не удалось сохранить файл \"" + path + "\": это имя папки.");
    }
    const SaveTarget target = ResolveSaveTarget(path);
    const std::string absolute = target.Path();
    const int folderFd = target.folder.Get();
    const std::string& name = target.name;
    if (!target.existing && target.throughLink && options.createLinkTarget != absolute) {
        throw SystemError("Не удалось сохранить файл \"" + path +
                              "\": это символическая ссылка на несуществующий файл \"" + absolute +
                              "\"",
                          ENOENT);
    }
    const bool exists = target.existing.has_value();
    struct stat old {};
    if (exists) {
        old = *target.existing;
    }
    if (exists && S_ISDIR(old.st_mode)) {
        ThrowFileError("Не удалось создать файл", path, EISDIR);
    }
    if (exists && !S_ISREG(old.st_mode)) {
        throw SystemError("Не удалось сохранить файл \"" + path + "\": это не обычный файл");
    }
    // A file's own read-only bits hold whatever its folder allows.
    if (exists &&
        ::faccessat(folderFd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        ThrowFileError("Не удалось открыть файл для записи", path, errno);
    }

    const std::optional<std::string> left =
        exists ? LeftCopyToReplace(target, path, options) : std::nullopt;
    RefusePastSizeLimit(size, path);

    const bool folderWritable = CanWriteFolder(target);
    if (!exists) {
        if (!target.folderReadable) {
            ThrowFileError("Не удалось создать файл", path, EACCES);
        }
        return RemovingLeftCopy(left,
                                ReplaceFileAt(folderFd, name, size, produce,
                                              {std::nullopt, std::nullopt, path, std::nullopt}),
                                path, options);
    }
    if (folderWritable && old.st_nlink == 1 && OwnerCanBeKept(old) &&
        !HasExtendedAttributes(absolute)) {
        return RemovingLeftCopy(
            left,
            ReplaceFileAt(
                folderFd, name, size, produce,
                {old.st_mode & 07777, FileOwner{old.st_uid, old.st_gid}, path, std::nullopt}),
            path, options);
    }
    // In place: the copy goes to the user's own copies folder, and nothing
    // beside the file is made, opened or removed.
    return RewriteInPlace(folderFd, name, absolute, size, produce, path, options, left.has_value());
}

SavePreview PreviewSave(const std::string& path) {
    SavePreview preview;
    if (path.empty()) {
        return preview;
    }
    const SaveTarget target = ResolveSaveTarget(path);
    if (!target.existing && target.throughLink) {
        preview.missingLinkTarget = target.Path();
    }
    if (target.existing && S_ISREG(target.existing->st_mode)) {
        preview.leftCopy = FindLeftCopy(target.folder.Get(), target.name, target.Path());
    }
    return preview;
}

}  // namespace tablitsa
