#include "symbols/mervsym.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace {

// A buffer of whole huge pages is aligned to them and advised to be backed
// by them: a line of megabytes, written into a buffer of a thread that has
// just started, then costs a few page faults instead of a thousand.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

char* Allocate(std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size >= kHugePage && size % kHugePage == 0) {
        void* p = std::aligned_alloc(kHugePage, size);
        if (p != nullptr) {
            ::madvise(p, size, MADV_HUGEPAGE);
        }
        return static_cast<char*>(p);
    }
#endif
    return static_cast<char*>(std::malloc(size));
}

// Two buffers per thread, so that a result passed back in as the next text
// is read from one while the other is written.
struct Buffer {
    char* data = nullptr;
    std::size_t capacity = 0;

    bool Holds(const char* p) const {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        const auto begin = reinterpret_cast<std::uintptr_t>(data);
        return data != nullptr && at >= begin && at - begin < capacity;
    }
    bool Reserve(std::size_t size) {
        if (size <= capacity) {
            return true;
        }
        std::size_t grown = capacity < 64 ? 64 : capacity;
        while (grown < size) {
            grown *= 2;
        }
        // The old content is not needed: no realloc, so nothing is copied.
        char* fresh = Allocate(grown);
        if (fresh == nullptr) {
            return false;
        }
        std::free(data);
        data = fresh;
        capacity = grown;
        return true;
    }
};

struct Buffers {
    Buffer slot[2];
    int last = 1;
};

// The library is bound when the program loads, so the buffers sit in the
// static TLS block; being plain data they need no guard either, and a call
// reaches them without a lookup. The reader calls three times a line.
#if defined(__GNUC__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local Buffers tls;

// Frees the thread's buffers when it ends. Touched only when a buffer grows,
// which is what registers it.
struct BuffersRelease {
    ~BuffersRelease() {
        std::free(tls.slot[0].data);
        std::free(tls.slot[1].data);
        tls = Buffers();
    }
};
thread_local BuffersRelease release;

// Slack after the text, so that the copy may store whole chunks at its end.
constexpr std::size_t kSlack = 16;

// Copies [from, end) to `to` less every byte equal to sym; returns the end of
// what it wrote. The reader calls this three times for every line of a table,
// and a line holds a separator every few bytes, so sixteen bytes are looked at
// at once. The output never runs ahead of the input, so a store of a whole
// chunk at `to` stays inside the buffer.
char* CopyWithoutPlain(const char* from, const char* end, char* to, char sym) {
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(sym);
    while (end - from >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle)) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), chunk);
            to += 16;
            from += 16;
            continue;
        }
        for (int i = 0; i < 16; ++i) {
            *to = from[i];
            to += from[i] != sym ? 1 : 0;
        }
        from += 16;
    }
#endif
    for (; from < end; ++from) {
        *to = *from;
        to += *from != sym ? 1 : 0;
    }
    return to;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MERVSYM_SHUFFLE 1

// For each pattern of hits in eight bytes, the positions of the bytes kept,
// packed from the low end: a byte shuffle then closes the gaps at once.
struct KeepTable {
    std::uint64_t order[256];
    std::uint8_t count[256];
    constexpr KeepTable() : order(), count() {
        for (unsigned hits = 0; hits < 256; ++hits) {
            std::uint64_t packed = 0;
            int n = 0;
            for (unsigned i = 0; i < 8; ++i) {
                if ((hits & (1u << i)) == 0) {
                    packed |= static_cast<std::uint64_t>(i) << (8 * n++);
                }
            }
            order[hits] = packed;
            count[hits] = static_cast<std::uint8_t>(n);
        }
    }
};
constexpr KeepTable kKeep;

// Stores the bytes of chunk whose bit in `drop` is clear, packed, at `to`;
// returns the end of them. Writes up to 16 bytes at `to`.
__attribute__((target("ssse3"))) inline char* StoreKept(__m128i chunk, unsigned drop, char* to) {
    const unsigned low = drop & 0xFF;
    const unsigned high = drop >> 8;
    const __m128i order = _mm_add_epi8(_mm_set_epi64x(static_cast<long long>(kKeep.order[high]),
                                                      static_cast<long long>(kKeep.order[low])),
                                       _mm_set_epi64x(0x0808080808080808LL, 0));
    const __m128i kept = _mm_shuffle_epi8(chunk, order);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), kept);
    to += kKeep.count[low];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_unpackhi_epi64(kept, kept));
    return to + kKeep.count[high];
}

// The output buffer has kSlack bytes after the text's length.
__attribute__((target("ssse3"))) char* CopyWithoutShuffle(const char* begin, const char* end,
                                                          char* to, char sym) {
    const __m128i needle = _mm_set1_epi8(sym);
    const char* from = begin;
    while (end - from >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle)));
        if (hits == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), chunk);
            to += 16;
        } else {
            to = StoreKept(chunk, hits, to);
        }
        from += 16;
    }
    if (from == end || end - begin < 16) {
        return CopyWithoutPlain(from, end, to, sym);
    }
    // The last sixteen bytes once more, those already copied dropped with the hits.
    const char* last = end - 16;
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle)));
    return StoreKept(chunk, hits | ((1u << (from - last)) - 1), to);
}
#endif

// MERVSYM_NO_COMPRESS leaves the sixty-four-byte path out, so that the tests
// take the other paths on a machine that has it.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(MERVSYM_NO_COMPRESS)
#define MERVSYM_COMPRESS 1

// Sixty-four bytes a step: one compare gives the bytes kept, one compress
// packs them. The output never runs ahead of the input, so a whole store at
// `to` stays inside the buffer while a whole chunk is left to read; the tail
// is read and written under a mask, never a byte beyond it.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt,bmi2"))) char* CopyWithoutCompress(
    const char* from, const char* end, char* to, char sym) {
    const __m512i needle = _mm512_set1_epi8(sym);
    while (end - from >= 64) {
        const __m512i chunk = _mm512_loadu_si512(from);
        const __mmask64 keep = _mm512_cmpneq_epi8_mask(chunk, needle);
        _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(keep, chunk));
        to += _mm_popcnt_u64(keep);
        from += 64;
    }
    const auto rest = static_cast<unsigned>(end - from);
    if (rest != 0) {
        const __mmask64 in = _bzhi_u64(~0ULL, rest);
        const __m512i chunk = _mm512_maskz_loadu_epi8(in, from);
        const __mmask64 keep = _mm512_mask_cmpneq_epi8_mask(in, chunk, needle);
        const auto kept = static_cast<unsigned>(_mm_popcnt_u64(keep));
        _mm512_mask_storeu_epi8(to, _bzhi_u64(~0ULL, kept),
                                _mm512_maskz_compress_epi8(keep, chunk));
        to += kept;
    }
    return to;
}
#endif

char* CopyWithout(const char* from, const char* end, char* to, char sym) {
#ifdef MERVSYM_COMPRESS
    static const bool compress =
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
    if (compress) {
        return CopyWithoutCompress(from, end, to, sym);
    }
#endif
#ifdef MERVSYM_SHUFFLE
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle) {
        return CopyWithoutShuffle(from, end, to, sym);
    }
#endif
    return CopyWithoutPlain(from, end, to, sym);
}

}  // namespace

extern "C" const char* delSymbols(const char* text, const char* symbol) {
    Buffers& b = tls;
    int target = 1 - b.last;
    if (text != nullptr && b.slot[target].Holds(text)) {
        target = b.last;
    }
    Buffer& out = b.slot[target];
    const std::size_t len = text == nullptr ? 0 : std::strlen(text);
    if (len + kSlack > out.capacity) {
        static_cast<void>(&release);
        if (!out.Reserve(len + kSlack)) {
            return nullptr;
        }
    }
    b.last = target;
    const char sym = symbol == nullptr ? '\0' : symbol[0];
    if (sym == '\0') {
        if (len != 0) {
            std::memcpy(out.data, text, len);
        }
        out.data[len] = '\0';
        return out.data;
    }
    char* const to = CopyWithout(text, text + len, out.data, sym);
    *to = '\0';
    return out.data;
}

extern "C" int32_t countSymbols(const char* text, const char* symbol) {
    if (text == nullptr || symbol == nullptr || symbol[0] == '\0') {
        return 0;
    }
    const char sym = symbol[0];
    const char* p = text;
    const char* const end = text + std::strlen(text);
    int32_t count = 0;
    while (p < end) {
        const void* hit = std::memchr(p, sym, static_cast<std::size_t>(end - p));
        if (hit == nullptr) {
            break;
        }
        if (count == INT32_MAX) {
            break;
        }
        ++count;
        p = static_cast<const char*>(hit) + 1;
    }
    return count;
}
