#include "table/store/Arena.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using tablitsa::Arena;

namespace {

struct Piece {
    unsigned char* data;
    std::size_t size;
    unsigned char mark;
};

void Fill(const Piece& p) {
    std::memset(p.data, p.mark, p.size);
}

// Every byte of every piece still holds its own mark: no two pieces overlap.
void ExpectIntact(const std::vector<Piece>& pieces) {
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const Piece& p = pieces[k];
        for (std::size_t i = 0; i < p.size; ++i) {
            if (p.data[i] != p.mark) {
                ADD_FAILURE() << "piece " << k << " of " << p.size << " bytes overwritten at " << i;
                return;
            }
        }
    }
}

// Enough blocks of every size to run through the small chunks into the
// huge-page ones, with pages of the store's size among them.
TEST(Arena, BlocksOfEverySizeNeverOverlapAcrossChunks) {
    Arena arena;
    std::vector<Piece> pieces;
    unsigned char mark = 1;
    for (int round = 0; round < 80; ++round) {
        for (std::size_t size = Arena::kSmallest; size <= Arena::kLargest; size += Arena::kGrain) {
            auto* p = static_cast<unsigned char*>(arena.Allocate(size));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % Arena::kGrain, 0u);
            pieces.push_back({p, size, mark++});
            Fill(pieces.back());
        }
        auto* raw = static_cast<unsigned char*>(arena.AllocateRaw(8192));
        pieces.push_back({raw, 8192, mark++});
        Fill(pieces.back());
    }
    EXPECT_GT(arena.Bytes(), std::size_t{4} << 20);
    ExpectIntact(pieces);
}

TEST(Arena, AReleasedBlockGoesToTheNextBlockOfItsSizeOnly) {
    Arena arena;
    void* a = arena.Allocate(48);
    void* b = arena.Allocate(48);
    arena.Release(a, 48);
    void* other = arena.Allocate(64);
    EXPECT_NE(other, a);
    EXPECT_EQ(arena.Allocate(48), a);
    void* fresh = arena.Allocate(48);
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
}

TEST(Arena, AbsorbedBlocksStayValidAndTheGiverStartsAfresh) {
    Arena keeper;
    Arena giver;
    std::vector<Piece> pieces;
    for (int k = 0; k < 2000; ++k) {
        const std::size_t size = Arena::kSmallest + Arena::kGrain * static_cast<std::size_t>(k % 8);
        pieces.push_back({static_cast<unsigned char*>(giver.Allocate(size)), size,
                          static_cast<unsigned char>(k % 250 + 1)});
        Fill(pieces.back());
    }
    void* released = pieces.back().data;
    giver.Release(released, pieces.back().size);
    pieces.pop_back();
    const std::size_t bytes = giver.Bytes();

    keeper.Absorb(giver);
    EXPECT_EQ(keeper.Bytes(), bytes);
    EXPECT_EQ(giver.Bytes(), 0u);
    // The giver's free list went with its chunks: its next block is new memory.
    void* next = giver.Allocate(Arena::kSmallest + Arena::kGrain * 7);
    EXPECT_NE(next, released);
    std::memset(next, 0, Arena::kSmallest + Arena::kGrain * 7);
    ExpectIntact(pieces);
}

// A large buffer (huge pages) and a small one (malloc) hold every byte
// written, moves and growth included.
TEST(Arena, LargeBuffersHoldTheirBytes) {
    using Bytes = std::vector<unsigned char, tablitsa::LargeBufferAllocator<unsigned char>>;
    for (const std::size_t size : {std::size_t{100}, std::size_t{3} << 20}) {
        SCOPED_TRACE(size);
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<unsigned char>(i * 7);
        }
        const Bytes moved = std::move(bytes);
        Bytes grown = moved;
        grown.resize(2 * size + 1, 0xAB);
        for (std::size_t i = 0; i < size; ++i) {
            if (moved[i] != static_cast<unsigned char>(i * 7) || grown[i] != moved[i]) {
                ADD_FAILURE() << "byte " << i << " lost";
                break;
            }
        }
        EXPECT_EQ(grown.back(), 0xAB);
    }
}

}  // namespace
