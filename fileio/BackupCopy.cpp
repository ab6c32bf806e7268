/*
 * Keeps a file's old content in a private folder while a save overwrites the file, and finds,
 * checks, restores or removes such copies. Make writes the content behind a gap, then the head
 * that describes it, and names the result only when both are flushed. OpenCopy goes the other way:
 * it reads and checks the head, then compares the content with its recorded CRC. Encode and Head
 * set the byte layout that Decode and OpenCopy must match. Making a copy fails by exception,
 * restoring and removing by error number.
 */
#include "fileio/BackupCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "fileio/Crc32c.h"
#include "fileio/FileErrors.h"
#include "fileio/Io.h"
#include "fileio/SaveTemp.h"
#include "fileio/UserFolders.h"

namespace tablitsa {

namespace {

// A copy file: this line, the record's length (u32), the record, its
// CRC-32C (u32), then the old content. Integers little-endian.
constexpr std::string_view kMagic = "tablitsa copy 1\n";
constexpr std::size_t kLengthBytes = 4;
constexpr std::size_t kCrcBytes = 4;
// Far more than the record of any file the program can write needs (a
// terabyte of text has a million pieces).
constexpr std::uint32_t kLongestRecord = std::uint32_t{16} << 20;
constexpr mode_t kCopyMode = 0600;
constexpr std::uint64_t kBytesPerMb = std::uint64_t{1} << 20;
constexpr char kAsideMark[] = ".kept-";

std::int64_t NsOf(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return NsOf(now);
}

// Appends the low `bytes` bytes of `value`, lowest first; higher bits are dropped. 0x0102 in 4
// bytes becomes 02 01 00 00.
void Put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Reads integers off the front of a record; fails once it runs short.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::uint64_t Take(int bytes) {
        // Running short consumes nothing and clears ok_ for good, so a caller can take several
        // fields and ask Ok once at the end.
        if (bytes_.size() < static_cast<std::size_t>(bytes)) {
            ok_ = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[i])) << (8 * i);
        }
        bytes_.remove_prefix(static_cast<std::size_t>(bytes));
        return value;
    }
    std::string_view Rest() const { return bytes_; }
    bool Ok() const { return ok_; }

private:
    std::string_view bytes_;
    bool ok_ = true;
};

// The order and widths here are the file format. Ahead of the pieces stand 57 bytes of fixed
// fields, with the birth time taking its 9 bytes even when absent. The path comes last and carries
// no length, because it runs to the end of the record.
std::string Encode(const CopyRecord& record) {
    std::string out;
    Put(out, record.file.device, 8);
    Put(out, record.file.inode, 8);
    Put(out, record.file.birthNs ? 1 : 0, 1);
    Put(out, static_cast<std::uint64_t>(record.file.birthNs.value_or(0)), 8);
    Put(out, static_cast<std::uint64_t>(record.savedNs), 8);
    Put(out, record.oldLength, 8);
    Put(out, record.oldCrc, 4);
    Put(out, record.newText.length, 8);
    Put(out, record.newText.pieces.size(), 4);
    for (const std::uint32_t piece : record.newText.pieces) {
        Put(out, piece, 4);
    }
    out += record.path;
    return out;
}

std::optional<CopyRecord> Decode(std::string_view bytes) {
    Reader in(bytes);
    CopyRecord record;
    record.file.device = in.Take(8);
    record.file.inode = in.Take(8);
    const bool hasBirth = in.Take(1) != 0;
    const auto birth = static_cast<std::int64_t>(in.Take(8));
    if (hasBirth) {
        record.file.birthNs = birth;
    }
    record.savedNs = static_cast<std::int64_t>(in.Take(8));
    record.oldLength = in.Take(8);
    record.oldCrc = static_cast<std::uint32_t>(in.Take(4));
    record.newText.length = in.Take(8);
    const std::uint64_t pieces = in.Take(4);
    // The count is checked against the bytes left before anything is reserved for it, so a damaged
    // number can't cause a huge allocation. It must also be the new length divided by the piece
    // size, rounded up: 2,500,000 bytes need 3 pieces of 1 MiB.
    if (!in.Ok() || pieces * kCrcBytes > in.Rest().size() ||
        pieces != (record.newText.length + TextChecks::kPieceBytes - 1) / TextChecks::kPieceBytes) {
        return std::nullopt;
    }
    record.newText.pieces.reserve(pieces);
    for (std::uint64_t i = 0; i < pieces; ++i) {
        record.newText.pieces.push_back(static_cast<std::uint32_t>(in.Take(4)));
    }
    record.path = std::string(in.Rest());
    if (!in.Ok() || record.path.empty() || record.path.front() != '/') {
        return std::nullopt;
    }
    return record;
}

// The whole head of a copy file: the line, the record and its check.
std::string Head(const CopyRecord& record) {
    // Around the body stand 16 bytes of magic line, 4 of length and 4 of CRC, so the head is 81
    // bytes plus 4 for each piece plus the path.
    const std::string body = Encode(record);
    std::string head(kMagic);
    Put(head, body.size(), kLengthBytes);
    head += body;
    Put(head, Crc32cByTable(body), kCrcBytes);
    return head;
}

std::string AsideName(const std::string& name) {
    return name + kAsideMark + std::to_string(NowNs());
}

// Gives a copy made as an unnamed file its name, never over another.
[[nodiscard]] int LinkUnnamed(int fd, int folderFd, const std::string& name) {
    if (::linkat(fd, "", folderFd, name.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
    // These two errors may only mean that linking by descriptor isn't permitted; others, such as
    // EEXIST for a name already taken, are final.
    if (errno != ENOENT && errno != EPERM) {
        return errno;
    }
    // Without the right to link by descriptor, link through /proc.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                            : errno;
}

// Whether `st` is of a file the copies folder may hold and a copy be read
// from: the user's own regular file, one link, mode 0600.
bool IsOwnCopyFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
           (st.st_mode & 07777) == kCopyMode;
}

[[noreturn]] void FailCopy(const std::string& folder, const std::string& shownPath, int error) {
    throw SystemError("Не удалось сохранить файл \"" + shownPath +
                          "\": не удалось сохранить копию его прежнего содержимого в \"" + folder +
                          "\". Файл не изменён",
                      error);
}

}  // namespace

void CheckCopyRoom(const CopiesFolder& folder, std::uint64_t need, const std::string& shownPath) {
    struct statvfs room {};
    if (::fstatvfs(folder.Fd(), &room) != 0) {
        FailCopy(folder.Path(), shownPath, errno);
    }
    const std::uint64_t free = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
    if (free >= need) {
        return;
    }
    // The need is rounded up and the free space down, so the message shows less free than needed
    // even when they differ by one byte.
    throw SystemError("Не удалось сохранить файл \"" + shownPath +
                      "\": для копии его прежнего содержимого нужно " +
                      std::to_string((need + kBytesPerMb - 1) / kBytesPerMb) + " МБ в \"" +
                      folder.Path() + "\", свободно " + std::to_string(free / kBytesPerMb) +
                      " МБ. Файл не изменён.");
}

void TextChecker::Write(std::string_view bytes) {
    // Cuts the input at piece boundaries, whatever the sizes of the calls. One write of 1.5 MiB
    // closes the first piece after 1 MiB and leaves inPiece_ at 512 KiB for the next call.
    while (!bytes.empty()) {
        const auto take = static_cast<std::size_t>(
            std::min<std::uint64_t>(bytes.size(), TextChecks::kPieceBytes - inPiece_));
        piece_.Update(bytes.substr(0, take));
        inPiece_ += take;
        checks_.length += take;
        bytes.remove_prefix(take);
        if (inPiece_ == TextChecks::kPieceBytes) {
            checks_.pieces.push_back(piece_.Value());
            piece_ = Crc32c();
            inPiece_ = 0;
        }
    }
}

TextChecks TextChecker::Checks() const {
    // Works on a copy, so Write can go on afterwards. A length that is an exact multiple of the
    // piece size adds no empty piece, which keeps the count at the one Decode expects.
    TextChecks checks = checks_;
    if (inPiece_ > 0) {
        checks.pieces.push_back(piece_.Value());
    }
    return checks;
}

std::optional<FileKey> KeyOf(int fd) noexcept {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &sx) != 0) {
        return std::nullopt;
    }
    FileKey key;
    key.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    key.inode = sx.stx_ino;
    if ((sx.stx_mask & STATX_BTIME) != 0) {
        key.birthNs =
            static_cast<std::int64_t>(sx.stx_btime.tv_sec) * 1'000'000'000 + sx.stx_btime.tv_nsec;
    }
    return key;
}

CopiesFolder CopiesFolder::Open(const std::string& shownPath) {
    const std::string path = UserFolderPath(UserFolder::kCopies);
    if (path.empty()) {
        throw SystemError("Не удалось сохранить файл \"" + shownPath +
                          "\": нет папки для копии его прежнего содержимого (не задан HOME). "
                          "Файл не изменён.");
    }
    if (const FolderCheck check = PrivateFolder(path); !check.Ok()) {
        FailCopy(path, shownPath, check.ErrorNumber());
    }
    std::optional<CopiesFolder> folder = Existing();
    if (!folder) {
        // An errno of 0 here means that Existing opened the folder but refused its owner or mode.
        FailCopy(path, shownPath, errno != 0 ? errno : kFolderOfAnotherUser);
    }
    return std::move(*folder);
}

std::optional<CopiesFolder> CopiesFolder::Existing() {
    errno = 0;
    const std::string path = UserFolderPath(UserFolder::kCopies);
    if (path.empty()) {
        return std::nullopt;
    }
    // O_NOFOLLOW refuses a symbolic link in place of the folder, and the checks below are made on
    // the opened descriptor, so they hold for the very folder that is used.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
        return std::nullopt;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) {
        errno = 0;
        return std::nullopt;
    }
    return CopiesFolder(path, std::move(fd));
}

std::uint64_t CopyBytesNeeded(std::uint64_t oldLength, std::uint64_t newLength,
                              std::size_t pathLength) noexcept {
    CopyRecord record;
    // An empty record gives the fixed 81 bytes. With 1,000 old bytes, 2,500,000 new ones and a
    // path of 20, the sum is 81 + 12 + 20 + 1,000 = 1,113.
    const std::uint64_t fixed = Head(record).size();
    const std::uint64_t pieces =
        (newLength + TextChecks::kPieceBytes - 1) / TextChecks::kPieceBytes;
    return fixed + pieces * kCrcBytes + pathLength + oldLength;
}

// Device 0x803 and inode 0x2a give 0000000000000803-000000000000002a.copy, 38 characters. The
// birth time isn't part of the name, so a later file on a reused inode maps to the same one and
// only the record tells them apart.
std::string CopyName(const FileKey& key) {
    char name[64];
    std::snprintf(name, sizeof name, "%016llx-%016llx.copy",
                  static_cast<unsigned long long>(key.device),
                  static_cast<unsigned long long>(key.inode));
    return name;
}

std::optional<FoundCopy> OpenCopy(const CopiesFolder& folder, const std::string& name) {
    struct stat entry {};
    // Looked at before opening, because opening a device or pipe can itself have effects. The name
    // may change hands in between, so the opened file is checked again and must be the same inode;
    // O_NONBLOCK keeps the open from hanging on a pipe put there meanwhile.
    if (::fstatat(folder.Fd(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        !IsOwnCopyFile(entry)) {
        return std::nullopt;
    }
    FoundCopy copy;
    copy.name = name;
    copy.fd = FileDescriptor(
        ::openat(folder.Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!copy.fd.Valid() || ::fstat(copy.fd.Get(), &st) != 0 || !IsOwnCopyFile(st) ||
        st.st_ino != entry.st_ino || st.st_dev != entry.st_dev) {
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    char start[kMagic.size() + kLengthBytes];
    if (size < sizeof start || io::ReadAllAt(copy.fd.Get(), start, sizeof start, 0) != 0 ||
        std::string_view(start, kMagic.size()) != kMagic) {
        return std::nullopt;
    }
    const auto length = static_cast<std::uint32_t>(
        Reader(std::string_view(start + kMagic.size(), kLengthBytes)).Take(kLengthBytes));
    if (length > kLongestRecord || size < sizeof start + length + kCrcBytes) {
        return std::nullopt;
    }
    std::string body(length + kCrcBytes, '\0');
    if (io::ReadAllAt(copy.fd.Get(), body.data(), body.size(), sizeof start) != 0) {
        return std::nullopt;
    }
    const std::string_view text(body.data(), length);
    if (Reader(std::string_view(body).substr(length)).Take(kCrcBytes) != Crc32cByTable(text)) {
        return std::nullopt;
    }
    std::optional<CopyRecord> record = Decode(text);
    if (!record) {
        return std::nullopt;
    }
    copy.record = std::move(*record);
    copy.dataOffset = sizeof start + length + kCrcBytes;
    copy.modifiedNs = NsOf(st.st_mtim);
    // A copy with a readable record but a wrong size, a failed read or a wrong CRC is still
    // returned, with intact left false, so the caller can tell it from no copy at all.
    if (size == copy.dataOffset + copy.record.oldLength) {
        char buffer[64 * 1024];
        Crc32c check;
        bool read = true;
        for (std::uint64_t at = 0; at < copy.record.oldLength && read;) {
            const auto piece = static_cast<std::size_t>(
                std::min<std::uint64_t>(sizeof buffer, copy.record.oldLength - at));
            read = io::ReadAllAt(copy.fd.Get(), buffer, piece, copy.dataOffset + at) == 0;
            check.Update({buffer, piece});
            at += piece;
        }
        copy.intact = read && check.Value() == copy.record.oldCrc;
    }
    return copy;
}

bool RecordIsOf(const CopyRecord& record, const FileKey& key, const std::string& path) {
    if (record.file.device != key.device || record.file.inode != key.inode ||
        record.file.birthNs != key.birthNs) {
        return false;
    }
    if (record.path == path) {
        return true;
    }
    struct stat st {};
    return ::lstat(record.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_dev == key.device && st.st_ino == key.inode;
}

int CopyBytes(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset,
              std::uint64_t length, std::span<char> buffer) noexcept {
    // `buffer` must not be empty: a piece of 0 bytes would never advance done. The same holds for
    // Make and RestoreCopy.
    for (std::uint64_t done = 0; done < length;) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
        if (const int error = io::ReadAllAt(from, buffer.data(), piece, fromOffset + done);
            error != 0) {
            return error;
        }
        if (const int error = io::WriteAllAt(to, {buffer.data(), piece}, toOffset + done);
            error != 0) {
            return error;
        }
        done += piece;
    }
    return 0;
}

int RestoreCopy(const FoundCopy& copy, int fileFd, std::span<char> buffer) noexcept {
    // The steps depend on their order: writing and truncating both change the modification time,
    // so it is set after them, and the flush comes last to cover everything. copy.intact isn't
    // looked at here; the caller decides whether the content is fit to restore.
    const std::uint64_t length = copy.record.oldLength;
    if (const int error = CopyBytes(copy.fd.Get(), copy.dataOffset, fileFd, 0, length, buffer);
        error != 0) {
        return error;
    }
    if (::ftruncate(fileFd, static_cast<off_t>(length)) != 0) {
        return errno;
    }
    // The old modification time too: the file restored is then the very
    // file a recovery journal of it names.
    if (const int error = io::CopyModificationTime(copy.fd.Get(), fileFd); error != 0) {
        return error;
    }
    return ::fsync(fileFd) == 0 ? 0 : errno;
}

BackupCopy BackupCopy::Make(CopiesFolder folder, int fileFd, CopyRecord record,
                            std::span<char> buffer, const std::string& shownPath, bool replace) {
    const std::string name = CopyName(record.file);
    // The head's size is known before the old content's CRC, since oldCrc takes 4 bytes whatever
    // its value. So the content can be written first, behind a gap, and the head filled in after
    // one pass over the file. The record's newText and path must already be final, because they
    // set that size.
    const std::uint64_t dataOffset = Head(record).size();
    CheckCopyRoom(folder, dataOffset + record.oldLength, shownPath);

    // The copy gets its name only once it is complete and flushed: a save
    // killed while copying leaves no half copy under that name.
    SaveTemp::RemoveStale(folder.Fd(), name);
    std::optional<SaveTemp> temp;
    try {
        temp.emplace(folder.Fd(), name, kCopyMode, shownPath);
    } catch (const SystemError& e) {
        FailCopy(folder.Path(), shownPath, e.ErrorNumber());
    }
    // The umask may have taken bits off at creation, and IsOwnCopyFile accepts exactly 0600.
    int error = ::fchmod(temp->Fd(), kCopyMode) == 0 ? 0 : errno;
    Crc32c check;
    for (std::uint64_t done = 0; error == 0 && done < record.oldLength;) {
        const auto piece = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer.size(), record.oldLength - done));
        error = io::ReadAllAt(fileFd, buffer.data(), piece, done);
        if (error == 0) {
            check.Update({buffer.data(), piece});
            error = io::WriteAllAt(temp->Fd(), {buffer.data(), piece}, dataOffset + done);
        }
        done += piece;
    }
    record.oldCrc = check.Value();
    const std::string head = Head(record);
    if (error == 0) {
        error = io::WriteAllAt(temp->Fd(), head, 0);
    }
    if (error == 0) {
        error = io::CopyModificationTime(fileFd, temp->Fd());
    }
    if (error == 0 && ::fsync(temp->Fd()) != 0) {
        error = errno;
    }
    // A link can't replace an existing name, so a replacing save, or a temporary file that already
    // has a name, goes through a rename. RENAME_NOREPLACE then refuses a taken name with EEXIST,
    // as linkat does.
    if (error == 0 && temp->Name().empty() && !replace) {
        error = LinkUnnamed(temp->Fd(), folder.Fd(), name);
    } else if (error == 0) {
        error = temp->GiveName();
        if (error == 0 && ::renameat2(folder.Fd(), temp->Name().c_str(), folder.Fd(), name.c_str(),
                                      replace ? 0 : RENAME_NOREPLACE) != 0) {
            error = errno;
        }
    }
    if (error == 0) {
        temp->Keep();
        // The new name is durable only once the folder is flushed. If that fails the name is taken
        // away again, because the save is about to be refused.
        if (::fsync(folder.Fd()) != 0) {
            error = errno;
            ::unlinkat(folder.Fd(), name.c_str(), 0);
        }
    }
    if (error != 0) {
        FailCopy(folder.Path(), shownPath, error);
    }
    struct stat st {};
    FoundCopy copy;
    copy.name = name;
    copy.fd = temp->TakeFd();
    copy.dataOffset = dataOffset;
    copy.intact = true;
    copy.modifiedNs = ::fstat(copy.fd.Get(), &st) == 0 ? NsOf(st.st_mtim) : 0;
    copy.record = std::move(record);
    return BackupCopy(std::move(folder), std::move(copy));
}

int BackupCopy::RestoreTo(int fileFd, std::span<char> buffer) noexcept {
    return RestoreCopy(copy_, fileFd, buffer);
}

// RestoreTo can't be used after this, as its source descriptor is gone.
int BackupCopy::Remove() noexcept {
    copy_.fd.Drop();  // flushed when it was made
    return RemoveCopyEntry(folder_, copy_.name);
}

int RemoveCopyEntry(const CopiesFolder& folder, const std::string& name) noexcept {
    // A missing entry still goes on to the flush, in case its removal hasn't reached the disk yet.
    if (::unlinkat(folder.Fd(), name.c_str(), 0) != 0 && errno != ENOENT) {
        return errno;
    }
    return ::fsync(folder.Fd()) == 0 ? 0 : errno;
}

int SetCopyAside(const CopiesFolder& folder, const std::string& name) noexcept {
    const std::string aside = AsideName(name);
    // The new name no longer ends in .copy, so CopyName never produces it.
    if (::renameat2(folder.Fd(), name.c_str(), folder.Fd(), aside.c_str(), RENAME_NOREPLACE) != 0) {
        return errno;
    }
    return ::fsync(folder.Fd()) == 0 ? 0 : errno;
}

}  // namespace tablitsa
