#include "fileio/ReplaceFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/FileDescriptor.h"
#include "fileio/FileErrors.h"
#include "fileio/FileSink.h"
#include "fileio/SaveTemp.h"

namespace tablitsa {

namespace {

// The temporary file of a caller that serialises its writers with a lock of
// its own: a fixed name, a file of that name left by a writer that died
// removed first.
class FixedTempAt {
public:
    FixedTempAt(int folderFd, const std::string& name, mode_t createMode,
                const std::string& shownPath)
        : folderFd_(folderFd), name_(name) {
        if (::unlinkat(folderFd, name_.c_str(), 0) != 0 && errno != ENOENT) {
            ThrowFileError("Не удалось создать файл", shownPath, errno);
        }
        fd_ = FileDescriptor(::openat(folderFd, name_.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                      createMode));
        if (!fd_.Valid()) {
            ThrowFileError("Не удалось создать файл", shownPath, errno);
        }
    }
    ~FixedTempAt() {
        fd_.Drop();  // a kept file was closed and checked by Close
        if (!kept_) {
            ::unlinkat(folderFd_, name_.c_str(), 0);
        }
    }
    FixedTempAt(const FixedTempAt&) = delete;
    FixedTempAt& operator=(const FixedTempAt&) = delete;

    int Fd() const { return fd_.Get(); }
    [[nodiscard]] int Close() noexcept { return fd_.Close(); }
    [[nodiscard]] int GiveName() noexcept { return 0; }
    const std::string& Name() const { return name_; }
    void Keep() { kept_ = true; }

private:
    int folderFd_;
    std::string name_;
    FileDescriptor fd_;
    bool kept_ = false;
};

void SetOwnerAndMode(int fd, const ReplaceOptions& options) {
    const std::string& path = options.shownPath;
    if (options.owner) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ThrowFileError("Не удалось записать файл", path, errno);
        }
        if ((st.st_uid != options.owner->user || st.st_gid != options.owner->group) &&
            ::fchown(fd, options.owner->user, options.owner->group) != 0) {
            ThrowFileError("Не удалось сохранить владельца файла", path, errno);
        }
    }
    // After the owner: a change of owner clears the set-user-ID bits.
    if (options.mode && ::fchmod(fd, *options.mode) != 0) {
        ThrowFileError("Не удалось записать файл", path, errno);
    }
}

template <typename Temp>
FileIdentity FillAndRename(Temp& temp, int folderFd, const std::string& name, std::uint64_t size,
                           const ContentProducer& produce, const ReplaceOptions& options) {
    const std::string& path = options.shownPath;
    const int fd = temp.Fd();
    FileSink sink(fd, size, path);
    produce(sink);
    sink.Finish();
    SetOwnerAndMode(fd, options);
    if (::fsync(fd) != 0) {
        ThrowFileError("Не удалось записать файл", path, errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ThrowFileError("Не удалось записать файл", path, errno);
    }
    // A file is named only once it is whole and on disk.
    if (const int error = temp.GiveName(); error != 0) {
        ThrowFileError("Не удалось сохранить файл", path, error);
    }
    if (const int error = temp.Close(); error != 0) {
        ThrowFileError("Не удалось записать файл", path, error);
    }
    if (::renameat(folderFd, temp.Name().c_str(), folderFd, name.c_str()) != 0) {
        ThrowFileError("Не удалось сохранить файл", path, errno);
    }
    temp.Keep();
    // Only a flushed folder keeps the rename after a crash.
    if (::fsync(folderFd) != 0) {
        ThrowFileError("Не удалось записать на диск папку файла", path, errno);
    }
    return IdentityOf(st);
}

}  // namespace

FileIdentity ReplaceFileAt(int folderFd, const std::string& name, std::uint64_t size,
                           const ContentProducer& produce, const ReplaceOptions& options) {
    const std::string& path = options.shownPath;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        ThrowFileError("Не удалось создать файл", path, EINVAL);
    }
    // A file with bits of its own stays private until they are set.
    const mode_t createMode = options.mode ? 0600 : 0666;
    if (options.tempName) {
        FixedTempAt temp(folderFd, *options.tempName, createMode, path);
        return FillAndRename(temp, folderFd, name, size, produce, options);
    }
    SaveTemp::RemoveStale(folderFd, name);
    SaveTemp temp(folderFd, name, createMode, path);
    return FillAndRename(temp, folderFd, name, size, produce, options);
}

}  // namespace tablitsa
