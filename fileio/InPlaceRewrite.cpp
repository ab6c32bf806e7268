#include "fileio/InPlaceRewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "fileio/BackupCopy.h"
#include "fileio/FileDescriptor.h"
#include "fileio/FileErrors.h"
#include "fileio/FileSink.h"

namespace tablitsa {

namespace {

// Produced twice: once for the checks the copy records, once to be written.
constexpr int kInPlacePasses = 2;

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

// Passes every byte to the file's sink and takes its checks on the way.
class CheckedSink final : public ByteSink {
public:
    explicit CheckedSink(FileSink& file) : file_(file) {}
    void Write(std::string_view bytes) override {
        checker_.Write(bytes);
        file_.Write(bytes);
    }
    TextChecks Checks() const { return checker_.Checks(); }

private:
    FileSink& file_;
    TextChecker checker_;
};

[[noreturn]] void TextNotAsChecked(const std::string& shownPath) {
    throw SystemError("Не удалось записать файл \"" + shownPath +
                      "\": содержимое не совпало по размеру с объявленным");
}

std::int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

void TellCopyLeft(const SaveOptions& options, const std::string& shownPath, const std::string& copy,
                  int error) {
    if (options.onCopyLeft) {
        options.onCopyLeft(copy, error);
        return;
    }
    throw SystemError("Файл \"" + shownPath +
                          "\" записан, но не удалось удалить копию его прежнего содержимого \"" +
                          copy + "\"",
                      error);
}

FileIdentity RewriteInPlace(int folderFd, const std::string& name, const std::string& absolutePath,
                            std::uint64_t size, const ContentProducer& produce,
                            const std::string& shownPath, const SaveOptions& options,
                            bool replaceLeftCopy) {
    // Never blocks: a FIFO or device put at the name meanwhile is refused.
    FileDescriptor file(
        ::openat(folderFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.Valid()) {
        ThrowFileError("Не удалось открыть файл", shownPath, errno);
    }
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) {
        ThrowFileError("Не удалось открыть файл", shownPath, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw SystemError("Не удалось сохранить файл \"" + shownPath + "\": это не обычный файл");
    }
    const std::optional<FileKey> key = KeyOf(file.Get());
    if (!key) {
        ThrowFileError("Не удалось открыть файл", shownPath, errno);
    }
    CopiesFolder folder = CopiesFolder::Open(shownPath);
    // Before the text is even made: a save without room for its copy changes
    // nothing.
    CheckCopyRoom(
        folder, CopyBytesNeeded(static_cast<std::uint64_t>(st.st_size), size, absolutePath.size()),
        shownPath);

    if (const std::string taken = CopyName(*key); !replaceLeftCopy) {
        struct stat entry {};
        // Not this file's copy (SaveFile asked about one that is): one of a
        // file that had the same inode. Kept, under a name no load asks about.
        if (::fstatat(folder.Fd(), taken.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
            if (const int error = SetCopyAside(folder, taken); error != 0) {
                ThrowFileError("Не удалось отложить копию", folder.PathOf(taken), error);
            }
        }
    }
    if (options.onPasses) {
        options.onPasses(kInPlacePasses);
    }
    TextChecker checker;
    produce(checker);
    CopyRecord record;
    record.file = *key;
    record.path = absolutePath;
    record.savedNs = NowNs();
    record.oldLength = static_cast<std::uint64_t>(st.st_size);
    record.newText = checker.Checks();
    if (record.newText.length != size) {
        TextNotAsChecked(shownPath);
    }

    const std::uint64_t oldSize = record.oldLength;
    const std::size_t bufferBytes = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(std::max(oldSize, size), 1, FileSink::kBufferBytes));
    const std::unique_ptr<char[]> buffer(new char[bufferBytes]);
    const std::span<char> copyBuffer(buffer.get(), bufferBytes);
    const TextChecks recorded = record.newText;
    BackupCopy copy = BackupCopy::Make(std::move(folder), file.Get(), std::move(record), copyBuffer,
                                       shownPath, replaceLeftCopy);
    try {
        Reserve(file.Get(), size, shownPath);
        FileSink sink(file.Get(), size, shownPath);
        CheckedSink checked(sink);
        produce(checked);
        sink.Finish();
        // The second pass must be the text the copy's record promised.
        if (checked.Checks() != recorded) {
            TextNotAsChecked(shownPath);
        }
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
    if (const int error = copy.Remove(); error != 0) {
        TellCopyLeft(options, shownPath, copy.Path(), error);
    }
    return IdentityOf(st);
}

}  // namespace tablitsa
