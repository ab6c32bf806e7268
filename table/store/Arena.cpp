/*
 * Hands out memory either as single large buffers or as small blocks that stay in an arena's
 * chunks until it is destroyed. Allocate looks in the free list of the size first and otherwise
 * carves from the current chunk through AllocateRaw, which calls NewChunk when too little is left.
 * Release fills those lists, also with the leftover of an old chunk. Memory comes from mmap or
 * malloc, and each freeing path must pick the matching call.
 */
#include "table/store/Arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace tablitsa {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kFirstChunk = 4096;
// Below this a buffer is not worth the advice.
constexpr std::size_t kAdviceLeast = 4 * kHugePage;

std::size_t RoundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

// The advice itself, for the whole pages inside [data, data + bytes).
void MarkHugePages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Rounds inwards, since madvise needs a page-aligned start and the pages at the edges may be
    // shared with other data: 0x3000 bytes at 0x1800 give 0x2000 to 0x4000.
    const auto begin = RoundUp(reinterpret_cast<std::uintptr_t>(data), kPage);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / kPage * kPage;
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

// `size` bytes aligned to a huge page and advised to be backed by one;
// null when the mapping fails.
char* MapAligned(std::size_t size) {
    // Maps one huge page too many, so that an aligned start lies inside, and trims both ends. With
    // size 2 MB and a mapping at 3 MB, 1 MB goes before the aligned 4 MB and 1 MB after.
    void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    auto* base = static_cast<char*>(raw);
    const auto at = reinterpret_cast<std::uintptr_t>(base);
    char* aligned = base + (RoundUp(at, kHugePage) - at);
    if (aligned != base) {
        ::munmap(base, static_cast<std::size_t>(aligned - base));
    }
    const std::size_t tail = static_cast<std::size_t>(base + size + kHugePage - aligned) - size;
    if (tail != 0) {
        ::munmap(aligned + size, tail);
    }
    MarkHugePages(aligned, size);
    return aligned;
}

}  // namespace

void AdviseHugePages(const void* data, std::size_t bytes) {
    if (bytes < kAdviceLeast) {
        return;
    }
    MarkHugePages(data, bytes);
}

void* AllocateLargeBuffer(std::size_t bytes) {
    // malloc(0) may give null, which would pass for a failure. FreeLargeBuffer repeats this test
    // and rounding: 3 MB asked is 4 MB mapped and unmapped.
    void* p = bytes >= kHugePage ? MapAligned(RoundUp(bytes, kHugePage))
                                 : std::malloc(std::max<std::size_t>(bytes, 1));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void FreeLargeBuffer(void* p, std::size_t bytes) {
    if (p == nullptr) {
        return;
    }
    if (bytes >= kHugePage) {
        ::munmap(p, RoundUp(bytes, kHugePage));
    } else {
        std::free(p);
    }
}

Arena::~Arena() {
    for (const Chunk& chunk : chunks_) {
        // A 2 MB chunk may have come from malloc after a failed mapping, so the size cannot
        // decide.
        if (chunk.mapped) {
            ::munmap(chunk.data, chunk.size);
        } else {
            std::free(chunk.data);
        }
    }
}

void* Arena::Allocate(std::size_t footprint) {
    void*& head = free_[footprint / kGrain];
    if (head != nullptr) {
        void* p = head;
        // A free block's first bytes hold the link to the next one.
        std::memcpy(&head, p, sizeof(void*));
        return p;
    }
    return AllocateRaw(footprint);
}

void Arena::Release(void* p, std::size_t footprint) {
    void*& head = free_[footprint / kGrain];
    std::memcpy(p, &head, sizeof(void*));
    head = p;
}

void* Arena::AllocateRaw(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - next_) < bytes) {
        NewChunk(bytes);
    }
    void* p = next_;
    next_ += bytes;
    return p;
}

void Arena::Absorb(Arena& other) {
    // Runs first because it alone can throw.
    chunks_.insert(chunks_.end(), other.chunks_.begin(), other.chunks_.end());
    bytes_ += other.bytes_;
    other.chunks_.clear();
    other.bytes_ = 0;
    other.next_ = nullptr;
    other.end_ = nullptr;
    std::fill(std::begin(other.free_), std::end(other.free_), nullptr);
}

void Arena::NewChunk(std::size_t least) {
    // The rest of the old chunk is kept for a block of its size.
    const auto rest = static_cast<std::size_t>(end_ - next_);
    // 40 bytes left go to free_[5]; sizes that Allocate never asks for are dropped.
    if (rest >= kSmallest && rest <= kLargest) {
        Release(next_, rest);
    }
    // Given away, the rest is never carved again, also when no new chunk
    // can be had below.
    next_ = end_;
    // Sizes double from 4096 up to 2 MB, unless the request needs more: 5000 bytes in an empty
    // arena make a chunk of 8192.
    std::size_t size = chunks_.empty() ? kFirstChunk : std::min(chunks_.back().size * 2, kHugePage);
    size = std::max(size, RoundUp(least, kPage));
    Chunk chunk{nullptr, size, false};
    if (size == kHugePage) {
        chunk.data = MapAligned(size);
        chunk.mapped = chunk.data != nullptr;
    }
    if (chunk.data == nullptr) {
        chunk.data = static_cast<char*>(std::malloc(size));
        if (chunk.data == nullptr) {
            throw std::bad_alloc();
        }
    }
    chunks_.push_back(chunk);
    bytes_ += size;
    next_ = chunk.data;
    end_ = chunk.data + size;
}

}  // namespace tablitsa
