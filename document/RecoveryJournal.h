#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/TableJournal.h"
#include "fileio/FileDescriptor.h"

namespace tablitsa {

class BackgroundAppender;

// What keeps a journal from being written: the folder and the system's
// error number.
struct JournalTrouble {
    std::string folder;
    int error = 0;

    bool operator==(const JournalTrouble&) const = default;
};

// One window's recovery journal: a file in the journal folder that holds the
// base the window's table started from and every change since, written and
// flushed to the disk on a thread of its own, so that an end of the program
// at any moment loses at most the changes of its last moments. The file is
// made at the first change after a (re)start and held locked while this
// object has it; it is named after a hash of the base's path (or "nofile"),
// the process and the moment it was begun.
//
// A journal whose writes fail is kept as it is (it still holds a whole
// prefix of the changes) and the next change begins a new one, which must
// then start from the whole table (NeedsWholeTable); the kept one goes once
// the new one is on the disk.
class RecoveryJournal {
public:
    // Journals go into `folder`; an empty folder keeps no journal at all.
    explicit RecoveryJournal(std::string folder);
    // Removes the journal.
    ~RecoveryJournal();
    RecoveryJournal(const RecoveryJournal&) = delete;
    RecoveryJournal& operator=(const RecoveryJournal&) = delete;

    // ${XDG_STATE_HOME:-$HOME/.local/state}/tablitsa; empty when neither
    // names an absolute folder.
    static std::string DefaultFolder();

    const std::string& Folder() const { return folder_; }

    // The table is now `base`, just loaded or just written: the journal that
    // was is removed, and the next change begins a new one from this base.
    void Restart(const JournalBase& base);
    // Removes the journal; nothing is recorded until the next Restart.
    void Stop();
    // Whether changes are being recorded (a base is set).
    bool Recording() const { return base_.has_value(); }

    // Whether the next record must be the whole table: the journal's writes
    // failed, and the changes since its base are no longer all at hand.
    bool NeedsWholeTable();
    // Appends one record (journal::Effect, or journal::Snapshot when
    // NeedsWholeTable); the journal's file is begun with its header first.
    void Append(const std::string& record);
    // What has kept the journal from being written since it was last asked,
    // once for each cause in a row; nothing while all is well.
    std::optional<JournalTrouble> TakeTrouble();

    // Waits until every change recorded so far is on the disk. Gives 0 or the
    // error number of the first failure of this journal's file.
    [[nodiscard]] int Flush();
    // The journal's file; empty until its first change has made it.
    std::string Path() const;

private:
    // Notices a failed file: keeps it aside, or lets it go when one is kept.
    void Check();

    std::string folder_;
    std::optional<JournalBase> base_;
    std::unique_ptr<BackgroundAppender> writer_;
    // The first journal whose writes failed, kept until a new one is on disk.
    std::unique_ptr<BackgroundAppender> kept_;
    bool wholeTable_ = false;
    std::optional<JournalTrouble> trouble_;
    std::optional<JournalTrouble> told_;
    // Journals this object has begun, so that two of the same moment differ.
    unsigned begun_ = 0;
};

// A journal of another window that is no longer held: the program that wrote
// it ended without removing it. Held locked by the finder while it lives, so
// that no other window offers it meanwhile.
struct FoundJournal {
    std::string path;
    JournalBase base;  // empty for a journal of an unknown version
    std::string bytes;
    std::int64_t modifiedNs = 0;  // when it was last written
    std::size_t changes = 0;      // whole changes it holds
    bool unknownVersion = false;  // written by another version: never replayed
    FileDescriptor lock;
};

// The journals in `folder` of the file `path` (nothing: of no file) that no
// one holds, oldest first, with those of an unknown version named after that
// file. Journals of other files, held ones, files with no whole header and
// entries that are not the user's own regular files with one link are left
// alone. Throws SystemError when the folder cannot be read (a missing folder
// holds none).
std::vector<FoundJournal> FindJournals(const std::string& folder,
                                       const std::optional<std::string>& path);

// Removes a found journal. Gives 0 or the error number.
[[nodiscard]] int RemoveJournal(FoundJournal& found);

}  // namespace tablitsa
