#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "FileDescriptor.h"

namespace tablitsa {

// Where the copy of a file's old content lives while the file is rewritten in
// place. The name is fixed for the file, so that a copy left by a save that
// never finished is found by the next save of the same file.
struct BackupPlace {
    std::string folder;  // an absolute folder path
    std::string name;

    std::string Path() const { return folder + "/" + name; }
    // Where a save records, once the file holds its whole new text, that
    // text's length and check.
    std::string RecordName() const;
    std::string RecordPath() const { return folder + "/" + RecordName(); }

    // Beside the file, as ".<name>.tablitsa-backup": `file` is an absolute
    // path. Nothing when such a name would be too long for a folder entry.
    static std::optional<BackupPlace> Beside(const std::string& file);
    // In the user's cache folder (UserFolder::kCache), under a name made of
    // the whole path, so that two files never share one; a path too long for
    // a name gives its StableHash and its tail. Nothing without a home.
    static std::optional<BackupPlace> InCache(const std::string& file);
};

// Whether anything at all is at `place` (never followed).
bool IsTaken(const BackupPlace& place);

// What a record says; nothing when `text` is no record.
struct SaveRecord {
    std::uint64_t length = 0;
    std::uint32_t crc = 0;
};
[[nodiscard]] std::optional<SaveRecord> ParseSaveRecord(const std::string& text);

// Removes the copy at `place` and its record, then flushes its folder. Gives
// 0 or the error number.
[[nodiscard]] int RemoveCopyAt(const BackupPlace& place) noexcept;

// The copy that a save of the file at the absolute path `file` left when it
// was cut off, beside the file or in the cache (also under the name the
// previous release gave a long path there). Only a regular file that the
// user owns counts: anything else at those names is another's, and is
// neither opened nor removed.
std::optional<BackupPlace> FindLeftCopy(const std::string& file);

// A copy of a file's old content, flushed to disk with its folder before the
// file changes, so that the content survives whatever happens to the file.
class BackupCopy {
public:
    // Copies the first `length` bytes of `fileFd`, and its modification time,
    // to a new file at `place` through `buffer`, and flushes it and its
    // folder. The cache's folder is first made, or checked, for the user
    // alone (PrivateFolder). The copy appears under its name only once it is
    // complete and flushed; with `replace`, it then takes the place of the
    // copy a cut-off save left there (whose record goes first). Throws
    // SystemError naming `shownPath` (a cache folder of another user's:
    // error number kFolderOfAnotherUser); the file is not touched and nothing
    // is left at `place`.
    static BackupCopy Make(const BackupPlace& place, int fileFd, std::uint64_t length,
                           std::span<char> buffer, const std::string& shownPath,
                           bool replace = false);

    // Records beside the copy, flushed, that the file now holds its whole new
    // text: `length` bytes whose CRC-32C is `crc`. Gives 0 or the error
    // number.
    [[nodiscard]] int Record(std::uint64_t length, std::uint32_t crc) noexcept;

    // Puts the copied content back over `fileFd`, cuts it to the old length,
    // gives it back its old modification time and flushes it. Gives 0 or the
    // error number.
    [[nodiscard]] int RestoreTo(int fileFd, std::span<char> buffer) noexcept;
    // Removes the copy and flushes its folder. Gives 0 or the error number.
    [[nodiscard]] int Remove() noexcept;

    std::string Path() const { return place_.Path(); }
    std::uint64_t Length() const { return length_; }

private:
    BackupCopy(BackupPlace place, FileDescriptor folder, FileDescriptor copy, std::uint64_t length)
        : place_(std::move(place)),
          folder_(std::move(folder)),
          copy_(std::move(copy)),
          length_(length) {}

    BackupPlace place_;
    FileDescriptor folder_;
    FileDescriptor copy_;
    std::uint64_t length_;
};

}  // namespace tablitsa
