#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "fileio/JournalFile.h"

namespace tablitsa {

// Appends to a locked file (LockedAppendFile) on a thread of its own, which
// makes the file, writes what has come and flushes it to the disk as soon as
// it comes: whoever appends only copies the bytes and never waits on the
// disk. After the first failure nothing more is written, so the file holds a
// prefix of what was appended.
class BackgroundAppender {
public:
    // Starts the thread, which makes the file `name` in `folder` (as
    // LockedAppendFile::Create does).
    BackgroundAppender(std::string folder, std::string name);
    // Writes out and flushes what is pending, then stops; the file stays.
    ~BackgroundAppender();
    BackgroundAppender(const BackgroundAppender&) = delete;
    BackgroundAppender& operator=(const BackgroundAppender&) = delete;

    void Append(std::string_view bytes);
    // Waits until everything appended so far is flushed, or has failed. Gives
    // 0 or the error number of the first failure.
    [[nodiscard]] int Flush();
    // Without waiting: 0 while nothing has failed, else the error number of
    // the first failure.
    [[nodiscard]] int Error();
    // Without waiting: whether everything appended so far is flushed, with no
    // failure.
    [[nodiscard]] bool AllFlushed();
    // Stops the thread and removes the file (unless it could not be made).
    // Gives 0 or the error number.
    [[nodiscard]] int Remove();
    // The file's path once it has been made, else empty.
    std::string Path();

private:
    void Run();
    void Stop();

    std::string folder_;
    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable flushed_;
    std::string pending_;
    std::uint64_t appended_ = 0;  // bytes appended, all told
    std::uint64_t done_ = 0;      // of those, flushed or given up
    bool stop_ = false;
    int error_ = 0;
    LockedAppendFile file_;  // the thread's, until it has stopped
    std::string path_;
    std::thread thread_;
};

}  // namespace tablitsa
