#pragma once

#include <cstddef>
#include <vector>

namespace tablitsa {

// Asks the system to back a large buffer with huge pages, before it is first
// written. Where a page fault is dear, a table of a million rows then costs a
// few dozen faults instead of tens of thousands. Does nothing for a buffer
// smaller than a few huge pages, or where the system has none.
void AdviseHugePages(const void* data, std::size_t bytes);

// A large buffer mapped aligned to huge pages and advised to be backed by
// them, as the arena's large chunks are; a smaller one from malloc. A buffer
// of a few megabytes written once then costs a few page faults, not a
// thousand. Throws std::bad_alloc.
void* AllocateLargeBuffer(std::size_t bytes);
// Gives back a buffer of AllocateLargeBuffer, with the size it was asked with.
void FreeLargeBuffer(void* p, std::size_t bytes);

// For a container that is filled once and is often megabytes long.
template <class T>
struct LargeBufferAllocator {
    using value_type = T;
    LargeBufferAllocator() = default;
    template <class U>
    LargeBufferAllocator(const LargeBufferAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateLargeBuffer(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { FreeLargeBuffer(p, n * sizeof(T)); }
    friend bool operator==(const LargeBufferAllocator&, const LargeBufferAllocator&) {
        return true;
    }
};

// Small blocks carved out of large chunks that the arena owns, so a block
// costs no allocation header of its own and all of them are freed at once,
// with the arena.
//
// Chunks grow from 4 KB to 2 MB. The 2 MB ones are aligned to and backed by
// huge pages where the system has them: a table of a million rows then costs
// a few dozen page faults and TLB entries instead of tens of thousands.
// A freed block goes to the list of its size and is given to the next block
// of exactly that size; nothing ever moves, so pointers into blocks stay valid.
class Arena {
public:
    // Block sizes are multiples of this.
    static constexpr std::size_t kGrain = 8;
    static constexpr std::size_t kSmallest = 16;
    // The largest block Allocate gives.
    static constexpr std::size_t kLargest = 1024;

    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    // Frees every chunk, and so every block.
    ~Arena();

    // Bytes of all the chunks held.
    std::size_t Bytes() const { return bytes_; }

    // A block of `footprint` bytes, aligned to kGrain: a multiple of kGrain,
    // from kSmallest to kLargest. Throws std::bad_alloc.
    void* Allocate(std::size_t footprint);
    // Gives back a block from Allocate, with the footprint it was asked with
    // (or any kSmallest..kLargest multiple of kGrain carved by AllocateRaw);
    // the next Allocate of that footprint reuses it.
    void Release(void* p, std::size_t footprint);
    // Memory that is never given back before the arena goes; bytes a multiple
    // of kGrain. Throws std::bad_alloc.
    void* AllocateRaw(std::size_t bytes);

    // Takes over every chunk of `other`, and so every block carved from
    // them; `other` ends with none. What is left of its last chunk goes unused.
    // Throws std::bad_alloc, changing nothing.
    void Absorb(Arena& other);

private:
    struct Chunk {
        char* data;
        std::size_t size;
        bool mapped;
    };

    void NewChunk(std::size_t least);

    std::vector<Chunk> chunks_;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t bytes_ = 0;
    void* free_[kLargest / kGrain + 1] = {};
};

}  // namespace tablitsa
