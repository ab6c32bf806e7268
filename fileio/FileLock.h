#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "fileio/FileDescriptor.h"

namespace tablitsa {

// A lock on a whole table file, so that its loads and saves take turns: a
// load holds a read lock while it reads, a save a write lock from before it
// writes anything until it has ended. Open-file-description locks: they
// belong to the descriptor this object holds, not to the process, so two
// windows of one program exclude each other too, and closing another
// descriptor of the file lets nothing go. The lock goes with the object.
class FileLock {
public:
    enum class State {
        Held,         // the lock is held
        Busy,         // another holds a lock that excludes this one (no wait was asked)
        Cancelled,    // the wait for it was cancelled
        NoFile,       // nothing is at the path yet: there is nothing to lock
        NotRegular,   // a folder, FIFO, device or socket: refused, never opened to lock
        NotLockable,  // the file cannot be opened so, or its file system takes no locks
    };

    // Holds nothing.
    FileLock() = default;
    FileLock(FileDescriptor fd, State state) : fd_(std::move(fd)), state_(state) {}

    State GetState() const { return state_; }
    bool Held() const { return state_ == State::Held; }
    // The locked file, open read-only (a read lock) or write-only (a write
    // lock); -1 unless the lock is held.
    int Descriptor() const { return fd_.Get(); }

private:
    FileDescriptor fd_;
    State state_ = State::NotLockable;
};

// How a lock is waited for while another holds one that excludes it. The
// wait tries again in short steps (never a blocking F_OFD_SETLKW), so that it
// can be cancelled.
struct LockWait {
    static constexpr std::chrono::milliseconds kStep{20};

    // Asked between tries; true ends the wait with State::Cancelled. Null:
    // one try only, State::Busy when the file is taken.
    std::function<bool()> cancelled;
    std::chrono::milliseconds step = kStep;
};

// A read lock on the file that `path` names, links followed, opened
// O_RDONLY | O_NONBLOCK: only a regular file is opened, and nothing can
// block the open. Once the lock is held the path is looked up again: when by
// then it names another file (a save replaced it by rename) or none, the
// lock goes and the file it names now is locked instead.
[[nodiscard]] FileLock LockToRead(const std::string& path, const LockWait& wait = {});

// A write lock on the file that a save of `path` writes, reached as the save
// reaches it (ResolveSaveTarget: links followed only as the save follows
// them), opened O_WRONLY | O_NONBLOCK, never created and never truncated.
// A path that names no file yet needs no lock (State::NoFile); a path the
// save cannot reach, or a file the saver may not open for writing, gets none
// either (State::NotLockable): the save then refuses it with its own words.
// Once the lock is held the path is walked again, as LockToRead does.
[[nodiscard]] FileLock LockToSave(const std::string& path, const LockWait& wait = {});

}  // namespace tablitsa
