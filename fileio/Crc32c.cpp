#include "Crc32c.h"

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

#include <array>
#include <cstring>

namespace tablitsa {

namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78u;  // reflected Castagnoli

constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) != 0 ? (c >> 1) ^ kPolynomial : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

std::uint32_t UpdateByTable(std::uint32_t state, std::string_view bytes) noexcept {
    for (const char c : bytes) {
        state = kTable[(state ^ static_cast<unsigned char>(c)) & 0xFFu] ^ (state >> 8);
    }
    return state;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t UpdateByInstruction(
    std::uint32_t state, std::string_view bytes) noexcept {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    std::uint64_t wide = state;
    while (n >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        wide = _mm_crc32_u64(wide, word);
        p += 8;
        n -= 8;
    }
    auto narrow = static_cast<std::uint32_t>(wide);
    while (n > 0) {
        narrow = _mm_crc32_u8(narrow, static_cast<unsigned char>(*p));
        ++p;
        --n;
    }
    return narrow;
}

bool HasInstruction() noexcept {
    static const bool has = __builtin_cpu_supports("sse4.2") != 0;
    return has;
}
#endif

}  // namespace

void Crc32c::Update(std::string_view bytes) noexcept {
#if defined(__x86_64__)
    if (HasInstruction()) {
        state_ = UpdateByInstruction(state_, bytes);
        return;
    }
#endif
    state_ = UpdateByTable(state_, bytes);
}

std::uint32_t Crc32cByTable(std::string_view bytes) noexcept {
    return ~UpdateByTable(0xFFFFFFFFu, bytes);
}

}  // namespace tablitsa
