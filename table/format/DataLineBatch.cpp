#include "table/format/DataLineBatch.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "table/format/LineValues.h"
#include "table/format/TableFormat.h"

namespace tablitsa {

namespace {

// Copies the line to `to`; false when it holds a line feed or a NUL, which
// would end it early in a batch.
bool CopyBatchLine(std::string_view line, char* to) {
    const char* from = line.data();
    const std::size_t size = line.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    if (size >= 16) {
        const __m128i feed = _mm_set1_epi8('\n');
        const __m128i nul = _mm_setzero_si128();
        __m128i bad = _mm_setzero_si128();
        const auto step = [&](std::size_t at) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), chunk);
            bad = _mm_or_si128(
                bad, _mm_or_si128(_mm_cmpeq_epi8(chunk, feed), _mm_cmpeq_epi8(chunk, nul)));
        };
        for (; size - i >= 16; i += 16) {
            step(i);
        }
        // The last sixteen bytes, some once more.
        if (i < size) {
            step(size - 16);
        }
        return _mm_movemask_epi8(bad) == 0;
    }
#endif
    bool plain = true;
    for (; i < size; ++i) {
        to[i] = from[i];
        plain &= from[i] != '\n' && from[i] != '\0';
    }
    return plain;
}

// Lines joined into a batch until it holds this many bytes: a few dozen
// lines already spread the cost of a library call thin, and every thread
// keeps buffers of about this size (here and in the library), so larger
// batches only add to the memory.
constexpr std::size_t kBatchBytes = 2 * 1024;

}  // namespace

std::size_t DataLineBatch::Parse(std::span<const std::string_view> lines, TextEncoding encoding) {
    if (lines.empty()) {
        return 0;
    }
    // Room a huge line made is not kept for the batches after it.
    constexpr std::size_t kKeepValues = 1 << 16;
    if (values_.size() > kKeepValues) {
        std::vector<std::string_view>().swap(values_);
    }
    std::size_t used = 0;
    std::size_t count = 0;
    for (; count < lines.size() && (count == 0 || used < kBatchBytes); ++count) {
        const std::string_view line = lines[count];
        // The line, its odd-length step's two bytes, and the LF or the NUL after it.
        const std::size_t most = used + line.size() + 3;
        if (joined_.size() < most) {
            joined_.resize(std::max(most, 2 * joined_.size()));
        }
        char* const at = joined_.data() + used;
        if (!CopyBatchLine(line, at)) {
            if (count > 0) {
                break;
            }
            // Alone, as a line of its own: exactly the bytes the library sees there.
            ParseDataLineViews(line, values_, encoding);
            ends_.assign(1, values_.size());
            return 1;
        }
        std::size_t size = line.size();
        // The same odd-length step as a line alone.
        if (size % 2 == 1) {
            size -= LastCharacterSize(line, encoding);
            at[size++] = ' ';
            at[size++] = ')';
        }
        at[size] = '\n';
        used += size + 1;
    }
    joined_[used - 1] = '\0';
    const std::string_view rest = RemoveSeparators(joined_.c_str());
    // Split as a line alone is, and each line feed ends a line's values too.
    // Written through plain pointers, room made sixteen bytes at a time: a
    // value every few bytes leaves no time for a vector's checks.
    if (ends_.size() < count + 1) {
        ends_.resize(count + 1);
    }
    const char* const data = rest.data();
    std::string_view* values = values_.data();
    std::string_view* value = values;
    std::size_t* end = ends_.data();
    std::size_t begin = 0;
    // One more for the last value, after the last cut.
    const auto room = [&](std::size_t cuts) {
        const auto used = static_cast<std::size_t>(value - values);
        if (used + cuts + 1 > values_.size()) {
            values_.resize(std::max(used + cuts + 1, 2 * values_.size()));
            values = values_.data();
            value = values + used;
        }
    };
    room(0);
    FindValueEnds<true>(rest, room, [&](std::size_t at) {
        *value++ = std::string_view(data + begin, at - begin);
        begin = at + 1;
        // Written every time, kept only at a line's end: where lines end
        // is no pattern a branch could learn.
        *end = static_cast<std::size_t>(value - values);
        end += data[at] == '\n' ? 1 : 0;
    });
    *value++ = std::string_view(data + begin, rest.size() - begin);
    *end = static_cast<std::size_t>(value - values);
    // Nor is the text of a huge line; the values live in the library's buffer.
    constexpr std::size_t kKeep = 1 << 20;
    if (joined_.size() > kKeep) {
        std::string().swap(joined_);
    }
    return count;
}

}  // namespace tablitsa
