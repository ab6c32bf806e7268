#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tablitsa {

// 64-bit FNV-1a of `bytes`: the same value on every machine, compiler and
// release, so a name made from it on disk is found again by a later run.
[[nodiscard]] constexpr std::uint64_t StableHash(std::string_view bytes) noexcept {
    constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325u;
    constexpr std::uint64_t kPrime = 0x100000001b3u;
    std::uint64_t hash = kOffsetBasis;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * kPrime;
    }
    return hash;
}

// StableHash of `bytes` as 16 lowercase hexadecimal digits, for a name.
[[nodiscard]] inline std::string StableHashText(std::string_view bytes) {
    constexpr char kDigits[] = "0123456789abcdef";
    constexpr int kDigitCount = 16;
    std::uint64_t hash = StableHash(bytes);
    std::string text(kDigitCount, '0');
    for (int i = kDigitCount - 1; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[hash & 0xFu];
        hash >>= 4;
    }
    return text;
}

}  // namespace tablitsa
