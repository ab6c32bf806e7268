#include "table/format/TableTextStream.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "table/format/TableTextWriter.h"
#include "table/store/Progress.h"
#include "table/store/StringGrid.h"

namespace tablitsa {

namespace {

// The rows of the first piece; later pieces take as many rows as made about
// the piece size before.
constexpr int kFirstPieceRows = 256;

// The pieces of the text in file order, each built by whichever builder
// claimed it and written in turn. A piece's slot is reused once the piece
// `slots` before it has been written.
class PieceRing {
public:
    PieceRing(int rows, std::size_t pieceBytes, int slots)
        : rows_(rows),
          pieceBytes_(std::max<std::size_t>(pieceBytes, 1)),
          slots_(static_cast<std::size_t>(slots)),
          pieceCount_(rows > 0 ? -1 : 0) {}

    struct Claim {
        int piece;
        int first;
        int end;
    };

    // A builder's next piece and its rows, once its slot is free; false when
    // every row is claimed, a build failed or the writer gave up.
    bool ClaimNext(Claim& claim) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return stopped_ || error_ || nextRow_ >= rows_ ||
                   SlotOf(nextPiece_).state == State::Free;
        });
        if (stopped_ || error_ || nextRow_ >= rows_) {
            return false;
        }
        claim.piece = nextPiece_++;
        claim.first = nextRow_;
        claim.end = rows_ - nextRow_ > rowsPerPiece_ ? nextRow_ + rowsPerPiece_ : rows_;
        nextRow_ = claim.end;
        if (nextRow_ >= rows_) {
            pieceCount_ = nextPiece_;
        }
        SlotOf(claim.piece).state = State::Building;
        return true;
    }
    std::string& TextOf(int piece) { return SlotOf(piece).text; }
    void Built(const Claim& claim) {
        {
            const std::lock_guard lock(mutex_);
            Slot& slot = SlotOf(claim.piece);
            slot.state = State::Full;
            // Rows for about a piece's bytes next time, by this piece's lines.
            const std::size_t bytes = std::max<std::size_t>(slot.text.size(), 1);
            const auto rows = static_cast<std::uint64_t>(claim.end - claim.first);
            rowsPerPiece_ =
                static_cast<int>(std::clamp<std::uint64_t>(rows * pieceBytes_ / bytes, 1, 1 << 20));
        }
        changed_.notify_all();
    }
    void Fail(std::exception_ptr error) {
        {
            const std::lock_guard lock(mutex_);
            if (!error_) {
                error_ = std::move(error);
            }
        }
        changed_.notify_all();
    }

    // The writer's side: waits for piece `piece` (true), or for the end of
    // the text or a failed build (false).
    bool WaitBuilt(int piece) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return error_ || (pieceCount_ >= 0 && piece >= pieceCount_) ||
                   SlotOf(piece).state == State::Full;
        });
        return !error_ && !(pieceCount_ >= 0 && piece >= pieceCount_);
    }
    void Written(int piece) {
        {
            const std::lock_guard lock(mutex_);
            SlotOf(piece).state = State::Free;
        }
        changed_.notify_all();
    }
    void Stop() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }
    void RethrowBuildError() {
        const std::lock_guard lock(mutex_);
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

private:
    enum class State { Free, Building, Full };
    struct Slot {
        std::string text;
        State state = State::Free;
    };
    Slot& SlotOf(int piece) { return slots_[static_cast<std::size_t>(piece) % slots_.size()]; }

    const int rows_;
    const std::size_t pieceBytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    int nextPiece_ = 0;
    int nextRow_ = 0;
    int rowsPerPiece_ = kFirstPieceRows;
    int pieceCount_;  // known once every row is claimed
    bool stopped_ = false;
    std::exception_ptr error_;
};

}  // namespace

void StreamTableText(const StringGrid& grid, const TableTextOptions& options, ByteSink& sink,
                     Progress* progress, std::size_t pieceBytes, int builders) {
    builders = std::max(builders, 1);
    // A piece for each builder and the one being written.
    PieceRing ring(grid.RowCount(), pieceBytes, builders + 1);
    auto build = [&] {
        try {
            TableTextWriter writer(grid, options);
            for (PieceRing::Claim claim{}; ring.ClaimNext(claim);) {
                std::string& text = ring.TextOf(claim.piece);
                text.clear();
                writer.Write(claim.first, claim.end, text);
                ring.Built(claim);
            }
        } catch (...) {
            ring.Fail(std::current_exception());
        }
    };
    std::vector<std::thread> threads;
    try {
        for (int k = 0; k < builders; ++k) {
            threads.emplace_back(build);
        }
        for (int piece = 0; ring.WaitBuilt(piece); ++piece) {
            const std::string& text = ring.TextOf(piece);
            sink.Write(text);
            if (progress != nullptr) {
                progress->Advance(text.size());
            }
            ring.Written(piece);
        }
    } catch (...) {
        ring.Stop();
        for (std::thread& thread : threads) {
            thread.join();
        }
        throw;
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ring.RethrowBuildError();
}

}  // namespace tablitsa
