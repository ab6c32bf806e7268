#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fileio/ByteSink.h"
#include "fileio/Crc32c.h"
#include "fileio/FileDescriptor.h"

namespace tablitsa {

// The checks of a save's new text, taken before the file changes: its length
// and the CRC-32C of each piece of kPieceBytes (the last one shorter), so that
// a file cut off mid-write shows where the new text ends.
struct TextChecks {
    static constexpr std::uint64_t kPieceBytes = std::uint64_t{1} << 20;

    std::uint64_t length = 0;
    std::vector<std::uint32_t> pieces;

    bool operator==(const TextChecks&) const = default;
};

// A sink that keeps nothing but the checks of what it receives.
class TextChecker final : public ByteSink {
public:
    void Write(std::string_view bytes) override;
    // The checks of everything received.
    [[nodiscard]] TextChecks Checks() const;

private:
    TextChecks checks_;
    Crc32c piece_;  // of the piece being received
    std::uint64_t inPiece_ = 0;
};

// Who a file is, as its copy is named and recorded: the device and inode,
// which every hard-link name shares, and the birth time, which tells a file
// from a later one on a reused inode.
struct FileKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::optional<std::int64_t> birthNs;  // when the file system keeps it
};

// The key of the open file `fd`. Gives nothing when it cannot be read.
[[nodiscard]] std::optional<FileKey> KeyOf(int fd) noexcept;

// What a copy says about itself, written before the file's first byte
// changes.
struct CopyRecord {
    FileKey file;
    std::string path;          // the file's absolute path at the save
    std::int64_t savedNs = 0;  // when the save began
    std::uint64_t oldLength = 0;
    std::uint32_t oldCrc = 0;  // CRC-32C of the copied old content
    TextChecks newText;
};

// The user's folder of copies (UserFolder::kCopies), open: the user's own,
// mode 0700. Nothing else ever holds a copy.
class CopiesFolder {
public:
    // Makes the folder for the user alone, or checks the one there. Throws
    // SystemError naming `shownPath`, the file a save would write: without a
    // home, or when the folder is another user's or cannot be made.
    static CopiesFolder Open(const std::string& shownPath);
    // The folder when it is there and the user's own; a load makes none.
    static std::optional<CopiesFolder> Existing();

    int Fd() const { return fd_.Get(); }
    const std::string& Path() const { return path_; }
    std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

private:
    CopiesFolder(std::string path, FileDescriptor fd)
        : path_(std::move(path)), fd_(std::move(fd)) {}

    std::string path_;
    FileDescriptor fd_;
};

// The bytes a copy of `oldLength` bytes takes, with the record of a new
// text of `newLength` bytes and a path of `pathLength` bytes.
[[nodiscard]] std::uint64_t CopyBytesNeeded(std::uint64_t oldLength, std::uint64_t newLength,
                                            std::size_t pathLength) noexcept;

// Throws SystemError naming `shownPath`, with the room needed and free, when
// the folder has less than `need` bytes free for the one who saves.
void CheckCopyRoom(const CopiesFolder& folder, std::uint64_t need, const std::string& shownPath);

// The name of the copy of the file `key` names.
std::string CopyName(const FileKey& key);

// A copy in the folder, open for reading.
struct FoundCopy {
    std::string name;
    CopyRecord record;
    FileDescriptor fd;
    std::uint64_t dataOffset = 0;  // where the old content begins in the copy
    // The old content is whole: its length and CRC-32C are the recorded ones.
    bool intact = false;
    std::int64_t modifiedNs = 0;  // the old content's modification time
};

// Opens the copy `name` of the folder. Only the user's own regular file with
// one link and mode 0600 is ever opened, and only one whose record reads;
// anything else gives nothing.
[[nodiscard]] std::optional<FoundCopy> OpenCopy(const CopiesFolder& folder,
                                                const std::string& name);

// Whether `record` is of the file `key`, found at the absolute path `path`:
// the same key (the birth time included) and either the same path or, for
// another hard-link name, a recorded path that still names the same file.
[[nodiscard]] bool RecordIsOf(const CopyRecord& record, const FileKey& key,
                              const std::string& path);

// Reads `length` bytes of `from` at `fromOffset` into `to` at `toOffset`
// through `buffer`. Gives 0 or the error number.
[[nodiscard]] int CopyBytes(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset,
                            std::uint64_t length, std::span<char> buffer) noexcept;

// Puts the copy's old content back over `fileFd`, cuts it to the old length,
// gives it its old modification time and flushes it. Gives 0 or the error
// number.
[[nodiscard]] int RestoreCopy(const FoundCopy& copy, int fileFd, std::span<char> buffer) noexcept;

// A copy of a file's old content with its record, one file in the copies
// folder, flushed with its folder before the file changes, so that the
// content survives whatever happens to the file.
class BackupCopy {
public:
    // Copies the first `record.oldLength` bytes of `fileFd`, its modification
    // time and `record` (whose oldCrc it fills in) into a new file of the
    // folder through `buffer`. The copy is made unnamed, or under a locked
    // temporary name (O_EXCL), and takes its name only once whole and
    // flushed; with `replace`, over the copy a cut-off save of the same file
    // left, else never over anything. Throws SystemError naming `shownPath`:
    // no room, or the copy could not be made. The file is not touched.
    static BackupCopy Make(CopiesFolder folder, int fileFd, CopyRecord record,
                           std::span<char> buffer, const std::string& shownPath, bool replace);

    // See RestoreCopy.
    [[nodiscard]] int RestoreTo(int fileFd, std::span<char> buffer) noexcept;
    // Removes the copy and flushes its folder. Gives 0 or the error number.
    [[nodiscard]] int Remove() noexcept;

    std::string Path() const { return folder_.PathOf(copy_.name); }

private:
    BackupCopy(CopiesFolder folder, FoundCopy copy)
        : folder_(std::move(folder)), copy_(std::move(copy)) {}

    CopiesFolder folder_;
    FoundCopy copy_;
};

// Removes the entry `name` of the folder (gone already counts as removed),
// then flushes the folder. Gives 0 or the error number.
[[nodiscard]] int RemoveCopyEntry(const CopiesFolder& folder, const std::string& name) noexcept;

// Moves the copy `name` aside under a name no load looks at again, so that
// it is kept but asked about only once. Gives 0 or the error number.
[[nodiscard]] int SetCopyAside(const CopiesFolder& folder, const std::string& name) noexcept;

}  // namespace tablitsa
