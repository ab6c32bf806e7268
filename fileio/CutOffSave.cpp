#include "CutOffSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "Crc32c.h"
#include "FileErrors.h"
#include "FileSink.h"
#include "Io.h"
#include "SaveTarget.h"

namespace tablitsa {

namespace {

constexpr std::size_t kLongestRecord = 64;

// The file a save of `path` writes, opened without following a link.
FileDescriptor OpenTarget(const std::string& path, int flags, struct stat& st) {
    const SaveTarget target = ResolveSaveTarget(path);
    FileDescriptor fd(
        ::openat(target.folder.Get(), target.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
        ThrowFileError("Не удалось открыть файл", path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw SystemError("Не удалось открыть файл \"" + path + "\": это не обычный файл");
    }
    return fd;
}

// A file at `path` that is the user's own regular file, opened for reading.
[[nodiscard]] FileDescriptor OpenOwn(const std::string& path, struct stat& st) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Valid() &&
        (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
        fd.Drop();
    }
    return fd;
}

[[nodiscard]] std::optional<SaveRecord> ReadRecord(const BackupPlace& place) {
    struct stat st {};
    const FileDescriptor fd = OpenOwn(place.RecordPath(), st);
    if (!fd.Valid() || st.st_size <= 0 || static_cast<std::size_t>(st.st_size) > kLongestRecord) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (io::ReadAllAt(fd.Get(), text.data(), text.size(), 0) != 0) {
        return std::nullopt;
    }
    return ParseSaveRecord(text);
}

bool HoldsText(int fd, std::uint64_t size, const SaveRecord& record) {
    if (size != record.length) {
        return false;
    }
    const std::size_t bufferBytes = FileSink::kBufferBytes;
    const std::unique_ptr<char[]> buffer(new char[bufferBytes]);
    Crc32c check;
    for (std::uint64_t offset = 0; offset < size;) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(bufferBytes, size - offset));
        if (io::ReadAllAt(fd, buffer.get(), piece, offset) != 0) {
            return false;
        }
        check.Update({buffer.get(), piece});
        offset += piece;
    }
    return check.Value() == record.crc;
}

}  // namespace

std::optional<CutOffSave> FindCutOffSave(const std::string& path) {
    try {
        struct stat st {};
        const SaveTarget target = ResolveSaveTarget(path);
        if (!target.existing || !S_ISREG(target.existing->st_mode)) {
            return std::nullopt;
        }
        const std::optional<BackupPlace> copy = FindLeftCopy(target.Path());
        if (!copy) {
            return std::nullopt;
        }
        const FileDescriptor file = OpenTarget(path, O_RDONLY | O_NONBLOCK, st);
        CutOffSave save{
            *copy, false,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
        if (const std::optional<SaveRecord> record = ReadRecord(*copy)) {
            save.whole = HoldsText(file.Get(), static_cast<std::uint64_t>(st.st_size), *record);
        }
        return save;
    } catch (const SystemError&) {
        // A file this user cannot reach has no copy of theirs to offer.
        return std::nullopt;
    }
}

void RemoveCutOffCopy(const CutOffSave& save) {
    if (const int error = RemoveCopyAt(save.copy); error != 0) {
        ThrowFileError("Не удалось удалить копию", save.copy.Path(), error);
    }
}

void RestoreFromCutOffCopy(const std::string& path, const CutOffSave& save) {
    struct stat copySt {};
    const FileDescriptor copy = OpenOwn(save.copy.Path(), copySt);
    if (!copy.Valid()) {
        ThrowFileError("Не удалось открыть копию", save.copy.Path(), errno == 0 ? EPERM : errno);
    }
    struct stat st {};
    const FileDescriptor file = OpenTarget(path, O_RDWR, st);
    const auto length = static_cast<std::uint64_t>(copySt.st_size);
    const std::size_t bufferBytes =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(length, 1, FileSink::kBufferBytes));
    const std::unique_ptr<char[]> buffer(new char[bufferBytes]);
    if (const int error =
            io::CopyPrefix(copy.Get(), file.Get(), length, {buffer.get(), bufferBytes});
        error != 0) {
        ThrowFileError("Не удалось записать файл", path, error);
    }
    if (::ftruncate(file.Get(), static_cast<off_t>(length)) != 0) {
        ThrowFileError("Не удалось записать файл", path, errno);
    }
    if (const int error = io::CopyModificationTime(copy.Get(), file.Get()); error != 0) {
        ThrowFileError("Не удалось записать файл", path, error);
    }
    if (::fsync(file.Get()) != 0) {
        ThrowFileError("Не удалось записать файл", path, errno);
    }
    RemoveCutOffCopy(save);
}

}  // namespace tablitsa
