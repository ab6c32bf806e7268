#include "table/format/EncodingDetect.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "table/format/Utf8Scan.h"

namespace tablitsa {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The first byte above 0x7F at or after p, or end.
const unsigned char* SkipAscii(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (high != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(high));
        }
    }
#endif
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if ((word & kHighBits) != 0) {
            break;
        }
    }
    while (p < end && *p < 0x80) {
        ++p;
    }
    return p;
}

// What of `text` is left from its first byte above 0x7F on; empty when it
// holds none.
std::string_view FromFirstHighByte(std::string_view text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    const unsigned char* high = SkipAscii(begin, end);
    return {reinterpret_cast<const char*>(high), static_cast<std::size_t>(end - high)};
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    Utf8Scan scan;
    scan.Feed(text);
    return scan.AtBoundary();
}

TableTextOptions DecideTextEncoding(bool byteOrderMark, bool highBytes, bool validUtf8) {
    if (byteOrderMark) {
        return {TextEncoding::Utf8, true};
    }
    if (highBytes && validUtf8) {
        return {TextEncoding::Utf8, false};
    }
    return {};
}

std::string_view EncodingDetector::Start(std::string_view text) {
    if (text.starts_with(kUtf8ByteOrderMark)) {
        byteOrderMark_ = true;
        text.remove_prefix(kUtf8ByteOrderMark.size());
    }
    return text;
}

void EncodingDetector::Feed(std::string_view text) {
    // The mark decides alone; a text found not UTF-8 stays so.
    if (byteOrderMark_ || (highBytes_ && !validUtf8_)) {
        return;
    }
    // ASCII is valid UTF-8: only the rest from the first high byte is checked.
    const std::string_view rest = FromFirstHighByte(text);
    if (rest.empty()) {
        return;
    }
    highBytes_ = true;
    if (validUtf8_) {
        validUtf8_ = IsValidUtf8(rest);
    }
}

TableTextOptions DetectTextEncoding(std::string_view text) {
    EncodingDetector detector;
    detector.Feed(detector.Start(text));
    return detector.Found();
}

}  // namespace tablitsa
