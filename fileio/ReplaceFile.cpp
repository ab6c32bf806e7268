#include "ReplaceFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "FileDescriptor.h"
#include "FileErrors.h"
#include "FileSink.h"

namespace tablitsa {

namespace {

constexpr int kTempNameAttempts = 100;
constexpr std::size_t kTempSuffixLength = 6;
// Room in a name for the leading dot and the random suffix.
constexpr std::size_t kLongestNamePart = NAME_MAX - 2 - kTempSuffixLength;

// A new, empty temporary file beside `name` in the folder, removed again unless
// Keep() is called.
class TempFileAt {
public:
    TempFileAt(int folderFd, const std::string& name, mode_t createMode,
               const std::string& shownPath, const std::optional<std::string>& fixedName)
        : folderFd_(folderFd) {
        if (fixedName) {
            name_ = *fixedName;
            if (::unlinkat(folderFd, name_.c_str(), 0) != 0 && errno != ENOENT) {
                ThrowFileError("Не удалось создать файл", shownPath, errno);
            }
            fd_ = FileDescriptor(::openat(folderFd, name_.c_str(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                          createMode));
            if (!fd_.Valid()) {
                ThrowFileError("Не удалось создать файл", shownPath, errno);
            }
            return;
        }
        static constexpr char kLetters[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device seed;
        std::mt19937 random(seed());
        std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
        const std::string stem = "." + name.substr(0, kLongestNamePart) + ".";
        for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
            name_ = stem;
            for (std::size_t i = 0; i < kTempSuffixLength; ++i) {
                name_ += kLetters[letter(random)];
            }
            fd_ = FileDescriptor(::openat(folderFd, name_.c_str(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                          createMode));
            if (fd_.Valid()) {
                return;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        ThrowFileError("Не удалось создать файл", shownPath, errno);
    }
    ~TempFileAt() {
        fd_.Close();
        if (!kept_) {
            ::unlinkat(folderFd_, name_.c_str(), 0);
        }
    }
    TempFileAt(const TempFileAt&) = delete;
    TempFileAt& operator=(const TempFileAt&) = delete;

    FileDescriptor& Fd() { return fd_; }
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

}  // namespace

FileIdentity ReplaceFileAt(int folderFd, const std::string& name, std::uint64_t size,
                           const ContentProducer& produce, const ReplaceOptions& options) {
    const std::string& path = options.shownPath;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        ThrowFileError("Не удалось создать файл", path, EINVAL);
    }
    // A file with bits of its own stays private until they are set.
    TempFileAt temp(folderFd, name, options.mode ? 0600 : 0666, path, options.tempName);
    const int fd = temp.Fd().Get();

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
    if (const int error = temp.Fd().Close(); error != 0) {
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

FileIdentity ReplaceFileAt(int folderFd, const std::string& name, std::string_view bytes,
                           mode_t mode, const std::string& shownPath) {
    return ReplaceFileAt(folderFd, name, bytes.size(),
                         [bytes](ByteSink& sink) { sink.Write(bytes); },
                         {mode, std::nullopt, shownPath, std::nullopt});
}

}  // namespace tablitsa
