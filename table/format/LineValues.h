#pragma once

// What the parsers of a data line share: the separators removed through the
// library, the cut at each space, and the odd-length step's last character.

#include <algorithm>
#include <cstddef>
#include <new>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "symbols/mervsym.h"
#include "table/format/EncodingDetect.h"

namespace tablitsa {

inline const char* Checked(const char* result) {
    if (result == nullptr) {
        throw std::bad_alloc();
    }
    return result;
}

// Removes every "(", then every ")", then every "," from the NUL-terminated
// text through the library, each call reading the result of the one before.
// The result lives in the library's buffer until this thread's next call of it.
inline std::string_view RemoveSeparators(const char* text) {
    const char* result = Checked(delSymbols(text, "("));
    result = Checked(delSymbols(result, ")"));
    return Checked(delSymbols(result, ","));
}

// Calls cut(i) for every i where text[i] is a space, in order, and with
// kLines where it is a line feed too; before up to n such calls, room(n).
template <bool kLines, class Room, class Cut>
void FindValueEnds(std::string_view text, Room room, Cut cut) {
    const char* const data = text.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    // A line holds a space every few bytes: one look at sixteen bytes finds
    // them all, where a search per value would start over each time.
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i feed = _mm_set1_epi8('\n');
    const std::size_t size = text.size();
    while (i < size && size >= 16) {
        // The last look is at the last sixteen bytes, those already seen left out.
        const std::size_t at = std::min(i, size - 16);
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        __m128i found = _mm_cmpeq_epi8(chunk, space);
        if (kLines) {
            found = _mm_or_si128(found, _mm_cmpeq_epi8(chunk, feed));
        }
        auto hits = static_cast<unsigned>(_mm_movemask_epi8(found));
        hits &= ~((1u << (i - at)) - 1);
        room(static_cast<std::size_t>(__builtin_popcount(hits)));
        while (hits != 0) {
            cut(at + static_cast<std::size_t>(__builtin_ctz(hits)));
            hits &= hits - 1;
        }
        i = at + 16;
    }
#endif
    for (; i < text.size(); ++i) {
        if (data[i] == ' ' || (kLines && data[i] == '\n')) {
            room(1);
            cut(i);
        }
    }
}

inline bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The bytes of the text's last character that the odd-length step removes.
inline std::size_t LastCharacterSize(std::string_view text, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8) {
        const std::size_t most = std::min<std::size_t>(text.size(), 4);
        for (std::size_t n = 1; n <= most; ++n) {
            if (!IsContinuation(static_cast<unsigned char>(text[text.size() - n]))) {
                return n > 1 && IsValidUtf8(text.substr(text.size() - n)) ? n : 1;
            }
        }
    }
    return 1;
}

}  // namespace tablitsa
