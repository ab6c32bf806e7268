#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

namespace tablitsa {

// Thrown by work that stopped because it was asked to.
class WorkCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "work cancelled"; }
};

// How far one piece of long work has come, and whether someone wants it to
// stop. The work updates it from its own thread while another thread reads
// it; every member may be called from any thread.
class Progress {
public:
    // The amount of work in any unit (rows, bytes, steps). 0, the start
    // value, means not known yet.
    void SetTotal(std::uint64_t total) { total_.store(total, std::memory_order_relaxed); }
    // How much of the total is done. A reader clamps it to the total.
    void SetDone(std::uint64_t done) { done_.store(done, std::memory_order_relaxed); }
    void Advance(std::uint64_t amount) { done_.fetch_add(amount, std::memory_order_relaxed); }

    std::uint64_t Total() const { return total_.load(std::memory_order_relaxed); }
    std::uint64_t Done() const { return done_.load(std::memory_order_relaxed); }

    // Asks the work to stop at its next check. Cannot be taken back.
    void RequestCancel() { cancel_.store(true, std::memory_order_relaxed); }
    bool CancelRequested() const { return cancel_.load(std::memory_order_relaxed); }
    // The work's check: throws WorkCancelled once a cancel was requested.
    void ThrowIfCancelled() const {
        if (CancelRequested()) {
            throw WorkCancelled();
        }
    }

    // Work that must wait for someone else before it starts (another window
    // holding its file) marks the wait, so that the window says so. A wait
    // may be cancelled even where the work itself may not: the work then
    // stops having done nothing.
    void BeginWait() {
        int expected = kWorking;
        wait_.compare_exchange_strong(expected, kWaiting);
    }
    // Ends the wait and lets the work go on: false when the wait was
    // cancelled first, and the work must stop. Once it has given true, a
    // cancel of the wait comes too late and does nothing.
    [[nodiscard]] bool EndWait() {
        int expected = kWaiting;
        return wait_.compare_exchange_strong(expected, kWorking) || expected == kWorking;
    }
    bool Waiting() const { return wait_.load() == kWaiting; }
    // Cancels the wait if the work still waits; tells whether it did.
    bool CancelWait() {
        int expected = kWaiting;
        return wait_.compare_exchange_strong(expected, kWaitCancelled);
    }
    bool WaitCancelled() const { return wait_.load() == kWaitCancelled; }

private:
    static constexpr int kWorking = 0;
    static constexpr int kWaiting = 1;
    static constexpr int kWaitCancelled = 2;

    std::atomic<std::uint64_t> total_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<bool> cancel_{false};
    std::atomic<int> wait_{kWorking};
};

}  // namespace tablitsa
