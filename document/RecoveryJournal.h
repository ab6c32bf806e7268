#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FileDescriptor.h"
#include "TableJournal.h"

namespace tablitsa {

class BackgroundAppender;

// One window's recovery journal: a file in the journal folder that holds the
// base the window's table started from and every change since, written and
// flushed to the disk on a thread of its own, so that an end of the program
// at any moment loses at most the changes of its last moments. The file is
// made at the first change after a (re)start and held locked while this
// object has it; it is named after a hash of the base's path (or "nofile"),
// the process and the moment it was begun.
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

    // The changes, as the window makes them (see JournalReplayTarget).
    void CellEdited(int col, int row, std::string_view text);
    void RowAdded();
    void ColumnAdded(std::string_view name);
    void Sorted(int col);
    void Undone();
    void Redone();

    // Waits until every change recorded so far is on the disk. Gives 0 or the
    // error number of the first failure of this journal's file.
    int Flush();
    // The journal's file; empty until its first change has made it.
    std::string Path() const;

private:
    void Record(const std::string& bytes);

    std::string folder_;
    std::optional<JournalBase> base_;
    std::unique_ptr<BackgroundAppender> writer_;
    // Journals this object has begun, so that two of the same moment differ.
    unsigned begun_ = 0;
};

// A journal of another window that is no longer held: the program that wrote
// it ended without removing it. Held locked by the finder while it lives, so
// that no other window offers it meanwhile.
struct FoundJournal {
    std::string path;
    JournalBase base;
    std::string bytes;
    std::int64_t modifiedNs = 0;  // when it was last written
    FileDescriptor lock;
};

// The journals in `folder` of the file `path` (nothing: of no file) that no
// one holds, oldest first. Journals of other files, held ones and files with
// no whole header are left alone. Throws SystemError when the folder cannot
// be read (a missing folder holds none).
std::vector<FoundJournal> FindJournals(const std::string& folder,
                                       const std::optional<std::string>& path);

// Removes a found journal. Gives 0 or the error number.
int RemoveJournal(FoundJournal& found);

}  // namespace tablitsa
