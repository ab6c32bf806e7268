#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tablitsa {

// The states of Utf8Scan and the rows of its table.
namespace utf8_states {

enum State : std::uint8_t {
    kAccept = 0,  // between characters
    kError = 6,
    kTail1 = 12,  // one continuation byte to come
    kTail2 = 18,
    kTail3 = 24,
    kAfterE0 = 30,  // A0-BF next: no overlong form
    kAfterED = 36,  // 80-9F next: no surrogate
    kAfterF0 = 42,  // 90-BF next: no overlong form
    kAfterF4 = 48,  // 80-8F next: nothing above U+10FFFF
};

constexpr State Next(State from, unsigned b) {
    const bool tail = b >= 0x80 && b <= 0xBF;
    switch (from) {
        case kAccept:
            if (b < 0x80) {
                return kAccept;
            }
            if (b >= 0xC2 && b <= 0xDF) {
                return kTail1;
            }
            if (b == 0xE0) {
                return kAfterE0;
            }
            if (b == 0xED) {
                return kAfterED;
            }
            if (b >= 0xE1 && b <= 0xEF) {
                return kTail2;
            }
            if (b == 0xF0) {
                return kAfterF0;
            }
            if (b == 0xF4) {
                return kAfterF4;
            }
            if (b >= 0xF1 && b <= 0xF3) {
                return kTail3;
            }
            return kError;
        case kTail1:
            return tail ? kAccept : kError;
        case kTail2:
            return tail ? kTail1 : kError;
        case kTail3:
            return tail ? kTail2 : kError;
        case kAfterE0:
            return b >= 0xA0 && b <= 0xBF ? kTail1 : kError;
        case kAfterED:
            return b >= 0x80 && b <= 0x9F ? kTail1 : kError;
        case kAfterF0:
            return b >= 0x90 && b <= 0xBF ? kTail2 : kError;
        case kAfterF4:
            return b >= 0x80 && b <= 0x8F ? kTail2 : kError;
        case kError:
            return kError;
    }
    return kError;
}

constexpr std::array<std::uint64_t, 256> MakeRows() {
    constexpr State kStates[] = {kAccept,  kError,   kTail1,   kTail2,  kTail3,
                                 kAfterE0, kAfterED, kAfterF0, kAfterF4};
    std::array<std::uint64_t, 256> rows{};
    for (unsigned b = 0; b < 256; ++b) {
        for (const State from : kStates) {
            rows[b] |= std::uint64_t{Next(from, b)} << from;
        }
    }
    return rows;
}

inline constexpr std::array<std::uint64_t, 256> kRows = MakeRows();

}  // namespace utf8_states

// Checks bytes for well-formed UTF-8 (no overlong form, no surrogate, nothing
// above U+10FFFF, no sequence cut short) as they are fed in, across any
// number of pieces.
//
// A state machine over bytes with one table lookup and one shift a byte and
// no branch: each state is a bit offset into a 64-bit row, and a byte's row
// holds at each state's offset the offset of the state that byte leads to.
// Only the low six bits of the state count: masking the shift count is free
// on x86, whose shifts mask it the same way. Error is sticky.
class Utf8Scan {
public:
    // Feeds `text`, which may end inside a character. Stops early, within
    // eight bytes of the first ill-formed one.
    void Feed(std::string_view text) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* const end = p + text.size();
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (AtBoundary() && WholeCharacters(word)) {
                p += 8;
                continue;
            }
            for (int i = 0; i < 8; ++i) {
                Step(p[i]);
            }
            p += 8;
            if (Failed()) {
                return;
            }
        }
        for (; p < end; ++p) {
            Step(*p);
        }
    }
    // The end of a text that must hold whole characters: one cut short
    // becomes an error.
    void EndText() { Step(' '); }

    // No ill-formed byte so far, and the bytes fed end between characters.
    bool AtBoundary() const { return (state_ & 63) == utf8_states::kAccept; }
    bool Failed() const { return (state_ & 63) == utf8_states::kError; }

private:
    static constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    static constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

    // Whether eight bytes, loaded little-endian, are ASCII and two-byte
    // characters (C2-DF, then 80-BF) alone, each whole: the usual run of
    // Cyrillic or other alphabetic text, taken in one step.
    static bool WholeCharacters(std::uint64_t word) {
        if constexpr (std::endian::native != std::endian::little) {
            return false;
        }
        const std::uint64_t high = word & kHighBits;
        const std::uint64_t bit6 = (word << 1) & kHighBits;
        const std::uint64_t bit5 = (word << 2) & kHighBits;
        const std::uint64_t continuation = high & ~bit6;
        // C0 and C1 would start an overlong form: some of bits 1-4 are set.
        const std::uint64_t notC0C1 = ((word & (0x1E * kOnes)) + 0x7F * kOnes) & kHighBits;
        const std::uint64_t lead = high & bit6 & ~bit5 & notC0C1;
        return (high & ~continuation & ~lead) == 0 && continuation == lead << 8 &&
               (lead >> 56) == 0;
    }

    void Step(unsigned char b) { state_ = utf8_states::kRows[b] >> (state_ & 63); }

    std::uint64_t state_ = utf8_states::kAccept;
};

}  // namespace tablitsa
