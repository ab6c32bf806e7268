#include "TableFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Arena.h"
#include "StringGrid.h"
#include "TableFileInput.h"
#include "mervsym.h"

namespace tablitsa {

namespace {

// A per-thread copy of the line being parsed, NUL-terminated for the library
// and reused, so a line costs no allocation beyond its values.
struct Scratch {
    std::string text;

    // A huge line's buffer is not kept for the lines after it.
    void Shrink() {
        constexpr std::size_t kKeep = 1 << 20;
        if (text.capacity() > kKeep) {
            std::string().swap(text);
        }
    }
};
thread_local Scratch scratch;

const char* Checked(const char* result) {
    if (result == nullptr) {
        throw std::bad_alloc();
    }
    return result;
}

// Removes every "(", then every ")", then every "," from the NUL-terminated
// text through the library, each call reading the result of the one before.
// The result lives in the library's buffer until this thread's next call of it.
std::string_view RemoveSeparators(const char* text) {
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

// Every space ends a value; what follows the last one is the last value.
void SplitAtSpaces(std::string_view text, std::vector<std::string_view>& values) {
    values.clear();
    std::size_t begin = 0;
    FindValueEnds<false>(
        text, [](std::size_t) {},
        [&](std::size_t end) {
            values.push_back(text.substr(begin, end - begin));
            begin = end + 1;
        });
    values.push_back(text.substr(begin));
}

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

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The bytes of the text's last character that the odd-length step removes.
std::size_t LastCharacterSize(std::string_view text, TextEncoding encoding) {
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

}  // namespace

std::vector<std::string> TitleNames::Strings() const {
    std::vector<std::string> names;
    names.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) {
        names.emplace_back((*this)[i]);
    }
    return names;
}

bool operator==(const TitleNames& names, const std::vector<std::string>& strings) {
    if (names.size() != strings.size()) {
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != strings[i]) {
            return false;
        }
    }
    return true;
}

bool operator==(const TitleNames& names, const TitleNames& other) {
    return std::equal(names.Cells().begin(), names.Cells().end(), other.Cells().begin(),
                      other.Cells().end());
}

std::optional<TitleNames> ParseTitleNames(std::string_view line) {
    TitleNames title;
    // One copy of the line, NUL-terminated for the library; the result of its
    // last call is copied back over it, never longer than the line.
    title.text_.resize(line.size() + 1);
    char* const data = title.text_.data();
    if (!line.empty()) {
        std::memcpy(data, line.data(), line.size());
    }
    data[line.size()] = '\0';
    const std::string_view removed = RemoveSeparators(data);
    std::memcpy(data, removed.data(), removed.size() + 1);
    const std::string_view text(data, removed.size());
    // "--" and "---" pass: the two pairs may overlap.
    if (!text.starts_with("--") || !text.ends_with("--")) {
        return std::nullopt;
    }
    const std::int32_t spaces = countSymbols(data, " ");
    auto& cells = title.cells_;
    cells.reserve(static_cast<std::size_t>(spaces) + 1);
    const auto add = [&](std::size_t pos, std::size_t end) {
        cells.push_back(end == pos ? TitleNames::kEmptyNameCell : text.substr(pos, end - pos));
    };
    // The first name starts after the leading "--"; each space ends a name.
    std::size_t pos = 2;
    for (std::int32_t i = 0; i < spaces; ++i) {
        std::size_t space = text.find(' ', pos);
        if (space == std::string_view::npos) {
            space = text.size();
        }
        add(pos, space);
        pos = std::min(space + 1, text.size());
    }
    // The last name runs up to the first hyphen of what is left, which always
    // ends in "--". With no space at all this is the text between the leading
    // "--" and the next hyphen: "--Key--" gives "Key", "--", "---" and "----"
    // give an empty name.
    const std::size_t hyphen = text.find('-', pos);
    add(pos, hyphen == std::string_view::npos ? text.size() : hyphen);
    return title;
}

std::optional<std::vector<std::string>> ParseTitleLine(std::string_view line) {
    std::optional<TitleNames> names = ParseTitleNames(line);
    if (!names) {
        return std::nullopt;
    }
    return names->Strings();
}

void ParseDataLineViews(std::string_view line, std::vector<std::string_view>& values,
                        TextEncoding encoding) {
    std::string& text = scratch.text;
    text.assign(line);
    // A written line ends in ")": with an odd length that ")" gives way to a
    // space, which adds one empty value after the last.
    if (text.size() % 2 == 1) {
        text.resize(text.size() - LastCharacterSize(text, encoding));
        text += " )";
    }
    const std::string_view rest = RemoveSeparators(text.c_str());
    scratch.Shrink();
    SplitAtSpaces(rest, values);
}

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

std::vector<std::string> ParseDataLine(std::string_view line, TextEncoding encoding) {
    thread_local std::vector<std::string_view> views;
    ParseDataLineViews(line, views, encoding);
    std::vector<std::string> values(views.begin(), views.end());
    if (views.capacity() > 4096) {
        std::vector<std::string_view>().swap(views);
    }
    return values;
}

}  // namespace tablitsa
