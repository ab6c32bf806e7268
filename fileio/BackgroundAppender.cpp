/*
 * Hands bytes from callers to one writing thread through a shared buffer. Append adds to pending_
 * and wakes Run, which swaps the buffer out, writes and syncs it unlocked, then advances done_ and
 * wakes Flush. The mutex guards the buffer, counters, error and path; file_ is touched outside Run
 * only after Stop has joined the thread.
 */
#include "fileio/BackgroundAppender.h"

#include "fileio/SystemError.h"

namespace tablitsa {

// thread_ is declared last in the class, so the members Run uses exist before it starts.
BackgroundAppender::BackgroundAppender(std::string folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)), thread_([this] { Run(); }) {}

BackgroundAppender::~BackgroundAppender() {
    Stop();
}

void BackgroundAppender::Append(std::string_view bytes) {
    {
        const std::lock_guard lock(mutex_);
        pending_.append(bytes);
        appended_ += bytes.size();
    }
    wake_.notify_one();
}

int BackgroundAppender::Flush() {
    std::unique_lock lock(mutex_);
    // Bytes appended during the wait don't prolong it: with 10 appended now and 5 more later,
    // done_ reaching 10 is enough.
    const std::uint64_t target = appended_;
    flushed_.wait(lock, [&] { return done_ >= target; });
    return error_;
}

int BackgroundAppender::Error() {
    const std::lock_guard lock(mutex_);
    return error_;
}

bool BackgroundAppender::AllFlushed() {
    const std::lock_guard lock(mutex_);
    return error_ == 0 && done_ >= appended_;
}

int BackgroundAppender::Remove() {
    Stop();
    if (!file_.IsOpen()) {
        return error_;
    }
    return file_.Remove();
}

std::string BackgroundAppender::Path() {
    const std::lock_guard lock(mutex_);
    return path_;
}

void BackgroundAppender::Stop() {
    {
        const std::lock_guard lock(mutex_);
        // Joined already, as when the destructor follows Remove.
        if (!thread_.joinable()) {
            return;
        }
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void BackgroundAppender::Run() {
    int error = 0;
    try {
        file_ = LockedAppendFile::Create(folder_, name_);
        const std::lock_guard lock(mutex_);
        path_ = file_.Path();
    } catch (const SystemError& e) {
        error = e.ErrorNumber() != 0 ? e.ErrorNumber() : EIO;
    }
    std::string batch;
    std::unique_lock lock(mutex_);
    error_ = error;
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
        if (pending_.empty()) {
            break;  // stopping, with everything written
        }
        batch.clear();
        batch.swap(pending_);
        const bool failed = error_ != 0;
        lock.unlock();
        int result = 0;
        if (!failed) {
            result = file_.Append(batch);
            if (result == 0) {
                result = file_.Sync();
            }
        }
        lock.lock();
        if (error_ == 0) {
            error_ = result;
        }
        // Counted even when writing failed, or Flush would wait forever.
        done_ += batch.size();
        flushed_.notify_all();
    }
}

}  // namespace tablitsa
