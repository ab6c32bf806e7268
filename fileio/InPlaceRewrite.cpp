#include "InPlaceRewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "FileDescriptor.h"
#include "FileErrors.h"
#include "FileSink.h"

namespace tablitsa {

namespace {

// Room for `size` bytes, taken before the first byte changes, so that a full
// disk fails the save while the file is still whole. The file keeps its
// length. A file system that cannot reserve space is written anyway: every
// write is checked, and a failed one restores the file.
void Reserve(int fd, std::uint64_t size, const std::string& shownPath) {
    if (size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) {
        return;
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        ThrowFileError("Не удалось записать файл", shownPath, errno);
    }
}

// Gives back room reserved past the old end of the file.
void ReleaseReserve(int fd, std::uint64_t oldSize, std::uint64_t size) noexcept {
    if (size > oldSize) {
        ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(oldSize),
                    static_cast<off_t>(size - oldSize));
    }
}

// The error number of the exception being handled, 0 for one without.
[[nodiscard]] int CurrentErrorNumber() noexcept {
    try {
        throw;
    } catch (const SystemError& e) {
        return e.ErrorNumber();
    } catch (...) {
        return 0;
    }
}

}  // namespace

FileIdentity RewriteInPlace(int folderFd, const std::string& name, const BackupPlace& place,
                            std::uint64_t size, const ContentProducer& produce,
                            const std::string& shownPath, bool replaceLeftCopy) {
    FileDescriptor file(::openat(folderFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!file.Valid()) {
        ThrowFileError("Не удалось открыть файл", shownPath, errno);
    }
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) {
        ThrowFileError("Не удалось открыть файл", shownPath, errno);
    }
    const auto oldSize = static_cast<std::uint64_t>(st.st_size);
    const std::size_t bufferBytes =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(oldSize, 1, FileSink::kBufferBytes));
    const std::unique_ptr<char[]> buffer(new char[bufferBytes]);
    const std::span<char> copyBuffer(buffer.get(), bufferBytes);

    BackupCopy copy =
        BackupCopy::Make(place, file.Get(), oldSize, copyBuffer, shownPath, replaceLeftCopy);
    Crc32c check;
    try {
        Reserve(file.Get(), size, shownPath);
        FileSink sink(file.Get(), size, shownPath, &check);
        produce(sink);
        sink.Finish();
        if (::ftruncate(file.Get(), static_cast<off_t>(size)) != 0 || ::fsync(file.Get()) != 0 ||
            ::fstat(file.Get(), &st) != 0) {
            ThrowFileError("Не удалось записать файл", shownPath, errno);
        }
    } catch (...) {
        const int restoreError = copy.RestoreTo(file.Get(), copyBuffer);
        ReleaseReserve(file.Get(), oldSize, size);
        if (restoreError == 0 && copy.Remove() == 0) {
            throw;
        }
        throw SystemError("Не удалось записать файл \"" + shownPath +
                              "\"; его прежнее содержимое сохранено в \"" + copy.Path() + "\"",
                          CurrentErrorNumber());
    }
    // A failed record is no failure of the save: the copy goes anyway, and
    // the record only tells a later load about a save cut off from here on.
    (void)copy.Record(size, check.Value());
    if (const int error = copy.Remove(); error != 0) {
        throw SystemError(
            "Файл \"" + shownPath +
                "\" записан, но не удалось удалить копию его прежнего содержимого \"" +
                copy.Path() + "\"",
            error);
    }
    return IdentityOf(st);
}

}  // namespace tablitsa
