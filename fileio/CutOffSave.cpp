/*
 * Tells whether a save in place stopped midway, by setting the file beside the copy of its old
 * content, then restores from that copy, deletes it or sets it aside. The copy's name is made from
 * the file's key; RecordIsOf ties it to this file, and StateOf compares checksums first and bytes
 * only when those do not settle it. The later calls take the CutOffSave found and open the copies
 * folder anew. Legacy copies go their own way: found by name beside the file, and marked as seen
 * by empty files in the copies folder.
 */
#include "fileio/CutOffSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "fileio/BackupCopy.h"
#include "fileio/Crc32c.h"
#include "fileio/FileErrors.h"
#include "fileio/FileSink.h"
#include "fileio/Io.h"
#include "fileio/SaveTarget.h"

namespace tablitsa {

namespace {

constexpr std::size_t kReadBytes = std::size_t{1} << 20;
constexpr const char* kLegacySuffixes[] = {".tablitsa-backup", ".tablitsa-backup.check",
                                           ".tablitsa-backup.check-new"};

std::int64_t NsOf(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The file a save of `path` writes, opened without following a link and
// without blocking; `st` gets what it is.
FileDescriptor OpenTarget(const std::string& path, int flags, struct stat& st,
                          std::string* absolute = nullptr) {
    const SaveTarget target = ResolveSaveTarget(path);
    // O_NONBLOCK keeps the open of a FIFO from waiting for its other end. The type is checked on
    // the open descriptor, so the file checked is the file used.
    FileDescriptor fd(::openat(target.folder.Get(), target.name.c_str(),
                               flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
        ThrowFileError("Не удалось открыть файл", path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw SystemError("Не удалось открыть файл \"" + path + "\": это не обычный файл");
    }
    if (absolute != nullptr) {
        *absolute = target.Path();
    }
    return fd;
}

// CRC-32C of `length` bytes of `fd` from `offset`; nothing when they cannot
// be read.
std::optional<std::uint32_t> CrcOf(int fd, std::uint64_t offset, std::uint64_t length,
                                   char* buffer) {
    // Reads at most kReadBytes at a time, which `buffer` must hold: 2.5 MiB takes reads of 1, 1
    // and 0.5 MiB. A zero length reads nothing and gives 0, the checksum of empty input.
    Crc32c check;
    for (std::uint64_t done = 0; done < length;) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(kReadBytes, length - done));
        if (io::ReadAllAt(fd, buffer, piece, offset + done) != 0) {
            return std::nullopt;
        }
        check.Update({buffer, piece});
        done += piece;
    }
    return check.Value();
}

// How many of the new text's pieces, from the first, the file holds.
std::size_t PiecesHeld(int fd, std::uint64_t size, const TextChecks& text, char* buffer) {
    std::size_t held = 0;
    for (; held < text.pieces.size(); ++held) {
        const std::uint64_t at = held * TextChecks::kPieceBytes;
        const std::uint64_t length = std::min(TextChecks::kPieceBytes, text.length - at);
        // A piece reaching past the file's end is not read, and one that cannot be read compares
        // as unequal, since an empty optional equals no value. Either ends the count.
        if (at + length > size || CrcOf(fd, at, length, buffer) != text.pieces[held]) {
            break;
        }
    }
    return held;
}

// Where, at or after `from`, the rest of the file (up to `size`) starts to
// equal the copy's old content at the same places; nothing when it cannot be
// read.
std::optional<std::uint64_t> OldTailStart(int fd, const FoundCopy& copy, std::uint64_t from,
                                          std::uint64_t size, char* fileBuffer, char* copyBuffer) {
    std::uint64_t tail = from;
    for (std::uint64_t at = from; at < size;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBytes, size - at));
        if (io::ReadAllAt(fd, fileBuffer, piece, at) != 0 ||
            io::ReadAllAt(copy.fd.Get(), copyBuffer, piece, copy.dataOffset + at) != 0) {
            return std::nullopt;
        }
        // Searching backwards finds the last difference of this piece first, and a later piece
        // overrides an earlier one. Differences at bytes 3 and 7 give 8, from where on nothing
        // differs; no difference leaves `from`.
        for (std::size_t i = piece; i > 0; --i) {
            if (fileBuffer[i - 1] != copyBuffer[i - 1]) {
                tail = at + i;
                break;
            }
        }
        at += piece;
    }
    return tail;
}

// What the file (`size` bytes) holds next to what the copy's record says.
CutOffState StateOf(int fd, std::uint64_t size, const FoundCopy& copy) {
    if (!copy.intact) {
        return CutOffState::kForeign;
    }
    const CopyRecord& record = copy.record;
    const std::unique_ptr<char[]> buffer(new char[kReadBytes]);
    const std::size_t held = PiecesHeld(fd, size, record.newText, buffer.get());
    if (size == record.newText.length && held == record.newText.pieces.size()) {
        return CutOffState::kSettled;
    }
    if (size == record.oldLength && CrcOf(fd, 0, size, buffer.get()) == record.oldCrc) {
        return CutOffState::kSettled;
    }
    // The save writes from the start, in order: the new text ends inside the
    // first piece the file does not hold whole.
    const std::uint64_t start = std::min(held * TextChecks::kPieceBytes, record.newText.length);
    // With pieces of P bytes and a new text of 2.5 P, two held pieces give start 2 P and end 2.5
    // P. With all three held, 3 P is brought down to 2.5 P: start and end meet, and what follows
    // must be old text.
    const std::uint64_t end = std::min(start + TextChecks::kPieceBytes, record.newText.length);
    // A file longer than the old one has no old tail to compare, so its size alone decides: it
    // must end between start and end.
    if (size > record.oldLength) {
        // Grown past the old end: all of it is new text, still being written.
        return size >= start && size <= end ? CutOffState::kTorn : CutOffState::kChanged;
    }
    if (size != record.oldLength) {
        return CutOffState::kChanged;  // the save cuts the file only once it is whole
    }
    const std::unique_ptr<char[]> copyBuffer(new char[kReadBytes]);
    const std::optional<std::uint64_t> tail =
        OldTailStart(fd, copy, start, size, buffer.get(), copyBuffer.get());
    // The piece under way may mix new and old bytes, so differences before `end` are expected. One
    // beyond it does not fit a save that writes in order, and a failed read counts as changed too.
    return tail && *tail <= end ? CutOffState::kTorn : CutOffState::kChanged;
}

// The copy of `save`, opened again, with its folder.
struct OpenedCopy {
    CopiesFolder folder;
    FoundCopy copy;
};

// CutOffSave carries names, not open descriptors, so the copy may have gone since it was found;
// that ends in a throw, never in an empty result.
OpenedCopy Reopen(const CutOffSave& save) {
    std::optional<CopiesFolder> folder = CopiesFolder::Existing();
    std::optional<FoundCopy> copy;
    if (folder) {
        copy = OpenCopy(*folder, save.copyName);
    }
    if (!copy) {
        ThrowFileError("Не удалось открыть копию", save.copy, errno != 0 ? errno : ENOENT);
    }
    return {std::move(*folder), std::move(*copy)};
}

// The modification time is part of the name, so a legacy copy changed after it was marked is named
// to the user again. The longest name has 7 + 16 + 1 + 16 + 1 + 20 + 5 = 66 characters, which fits
// the buffer.
std::string SeenName(const LegacyCopy& copy) {
    char name[96];
    std::snprintf(name, sizeof name, "legacy-%016llx-%016llx-%lld.seen",
                  static_cast<unsigned long long>(copy.device),
                  static_cast<unsigned long long>(copy.inode),
                  static_cast<long long>(copy.modifiedNs));
    return name;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0: the whole string is the name.
std::string NameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

std::optional<CutOffSave> FindCutOffSave(const std::string& path) {
    try {
        const std::optional<CopiesFolder> folder = CopiesFolder::Existing();
        if (!folder) {
            return std::nullopt;
        }
        struct stat st {};
        std::string absolute;
        const FileDescriptor file = OpenTarget(path, O_RDONLY, st, &absolute);
        const std::optional<FileKey> key = KeyOf(file.Get());
        if (!key) {
            return std::nullopt;
        }
        const std::optional<FoundCopy> copy = OpenCopy(*folder, CopyName(*key));
        if (!copy) {
            return std::nullopt;
        }
        CutOffSave save;
        save.copy = folder->PathOf(copy->name);
        save.copyName = copy->name;
        save.savedPath = copy->record.path;
        save.cutOffNs = copy->record.savedNs;
        save.changedNs = NsOf(st.st_mtim);
        // The identity check goes first: a reused device and inode can lead to another file's
        // copy, and StateOf with its long reads is then skipped.
        save.state = RecordIsOf(copy->record, *key, absolute)
                         ? StateOf(file.Get(), static_cast<std::uint64_t>(st.st_size), *copy)
                         : CutOffState::kForeign;
        return save;
    } catch (const SystemError&) {
        // A file this user cannot reach has no copy of theirs to offer.
        return std::nullopt;
    }
}

void RemoveCutOffCopy(const CutOffSave& save) {
    const std::optional<CopiesFolder> folder = CopiesFolder::Existing();
    const int error = folder ? RemoveCopyEntry(*folder, save.copyName) : ENOENT;
    if (error != 0) {
        ThrowFileError("Не удалось удалить копию", save.copy, error);
    }
}

void SetCutOffCopyAside(const CutOffSave& save) {
    const std::optional<CopiesFolder> folder = CopiesFolder::Existing();
    const int error = folder ? SetCopyAside(*folder, save.copyName) : ENOENT;
    if (error != 0) {
        ThrowFileError("Не удалось отложить копию", save.copy, error);
    }
}

void RestoreFromCutOffCopy(const std::string& path, const CutOffSave& save) {
    const OpenedCopy opened = Reopen(save);
    struct stat st {};
    std::string absolute;
    const FileDescriptor file = OpenTarget(path, O_RDWR, st, &absolute);
    const std::optional<FileKey> key = KeyOf(file.Get());
    // Asked again, since the file may have been replaced after `save` was made. The check comes
    // before the first write, and the state in `save` plays no part in it.
    if (!key || !opened.copy.intact || !RecordIsOf(opened.copy.record, *key, absolute)) {
        throw SystemError("Не удалось вернуть файл \"" + path + "\": копия \"" + save.copy +
                          "\" сделана не с него или повреждена");
    }
    // The buffer is no larger than the old content needs and never empty: an old length of 0 gives
    // 1 byte, 300 gives 300, and large files stop at kBufferBytes.
    const std::size_t bufferBytes = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(opened.copy.record.oldLength, 1, FileSink::kBufferBytes));
    const std::unique_ptr<char[]> buffer(new char[bufferBytes]);
    if (const int error = RestoreCopy(opened.copy, file.Get(), {buffer.get(), bufferBytes});
        error != 0) {
        ThrowFileError("Не удалось записать файл", path, error);
    }
    // Reached only after RestoreCopy reported success, so a throw here comes with the file already
    // written back.
    if (const int error = RemoveCopyEntry(opened.folder, save.copyName); error != 0) {
        ThrowFileError("Не удалось удалить копию", save.copy, error);
    }
}

std::optional<std::string> FindLeftCopy(int folderFd, const std::string& name,
                                        const std::string& absolutePath) {
    const std::optional<CopiesFolder> folder = CopiesFolder::Existing();
    if (!folder) {
        return std::nullopt;
    }
    // O_PATH gives a descriptor that can identify the file without the right to read it; no
    // content is looked at here.
    const FileDescriptor file(::openat(folderFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const std::optional<FileKey> key = file.Valid() ? KeyOf(file.Get()) : std::optional<FileKey>();
    if (!key) {
        return std::nullopt;
    }
    const std::optional<FoundCopy> copy = OpenCopy(*folder, CopyName(*key));
    if (!copy || !RecordIsOf(copy->record, *key, absolutePath)) {
        return std::nullopt;
    }
    return folder->PathOf(copy->name);
}

std::vector<LegacyCopy> FindLegacyCopies(const std::string& path) {
    std::vector<LegacyCopy> found;
    try {
        const SaveTarget target = ResolveSaveTarget(path);
        const std::optional<CopiesFolder> copies = CopiesFolder::Existing();
        for (const char* suffix : kLegacySuffixes) {
            const std::string name = "." + target.name + suffix;
            struct stat st {};
            if (::fstatat(target.folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
                continue;
            }
            LegacyCopy copy{target.folderPath == "/" ? "/" + name : target.folderPath + "/" + name,
                            st.st_dev, st.st_ino, NsOf(st.st_mtim)};
            struct stat seen {};
            // Only the marker's existence counts. Without a copies folder there can be none, and
            // the copy is named.
            if (copies &&
                ::fstatat(copies->Fd(), SeenName(copy).c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0) {
                continue;
            }
            found.push_back(std::move(copy));
        }
    } catch (const SystemError&) {
        // A folder this user cannot reach holds nothing of theirs to name.
    }
    return found;
}

void RemoveLegacyCopies(const std::string& path, const std::vector<LegacyCopy>& copies) {
    const SaveTarget target = ResolveSaveTarget(path);
    for (const LegacyCopy& copy : copies) {
        const std::string name = NameOf(copy.path);
        struct stat st {};
        // Only the very file the user was shown.
        if (::fstatat(target.folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            st.st_dev != copy.device || st.st_ino != copy.inode || st.st_uid != ::geteuid()) {
            continue;
        }
        // A copy already gone counts as removed. Any other failure throws at once, leaving the
        // copies after it in the list untouched.
        if (::unlinkat(target.folder.Get(), name.c_str(), 0) != 0 && errno != ENOENT) {
            ThrowFileError("Не удалось удалить копию", copy.path, errno);
        }
    }
    if (target.folderReadable) {
        (void)::fsync(target.folder.Get());  // only a removal: nothing to lose
    }
}

void KeepLegacyCopies(const std::string& path, const std::vector<LegacyCopy>& copies) {
    const CopiesFolder folder = CopiesFolder::Open(path);
    for (const LegacyCopy& copy : copies) {
        // The empty file itself is the mark. O_EXCL leaves an existing one alone, and EEXIST
        // counts as success, so marking the same copies twice changes nothing.
        FileDescriptor seen(::openat(folder.Fd(), SeenName(copy).c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!seen.Valid() && errno != EEXIST) {
            ThrowFileError("Не удалось записать в папку", folder.Path(), errno);
        }
    }
}

}  // namespace tablitsa
