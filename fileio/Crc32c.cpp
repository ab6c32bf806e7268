/*
 * Computes 32-bit CRCs for two polynomials, one table step per byte or, for CRC-32C where the
 * processor allows it, eight bytes per instruction. Crc32c carries its state from one Update to
 * the next, so content can arrive in pieces. The one-shot functions always use the tables, and
 * both ways give the same CRC-32C.
 */
#include "fileio/Crc32c.h"

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

#include <array>
#include <cstring>

namespace tablitsa {

namespace {

// Reflected polynomials: the bits of each byte are taken lowest first.
constexpr std::uint32_t kCastagnoli = 0x82F63B78u;
constexpr std::uint32_t kIeee = 0xEDB88320u;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

using CrcTable = std::array<std::uint32_t, 256>;

// The remainder of every byte value, for one byte at a time.
constexpr CrcTable MakeTable(std::uint32_t polynomial) {
    CrcTable table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        // 0x80 shifts down to 1 in seven steps and the eighth gives the polynomial itself, so
        // table[0x80] equals it.
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) != 0 ? (c >> 1) ^ polynomial : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr CrcTable kCastagnoliTable = MakeTable(kCastagnoli);
constexpr CrcTable kIeeeTable = MakeTable(kIeee);

std::uint32_t UpdateByTable(const CrcTable& table, std::uint32_t state,
                            std::string_view bytes) noexcept {
    for (const char c : bytes) {
        state = table[(state ^ static_cast<unsigned char>(c)) & 0xFFu] ^ (state >> 8);
    }
    return state;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t UpdateByInstruction(
    std::uint32_t state, std::string_view bytes) noexcept {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    std::uint64_t wide = state;
    // 20 bytes go as two words and four single bytes. The instruction leaves the upper half of
    // wide zero, so narrowing it loses nothing.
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
    // The processor is asked once. UpdateByInstruction must not run unless this holds, or it would
    // stop on an illegal instruction.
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
    state_ = UpdateByTable(kCastagnoliTable, state_, bytes);
}

std::uint32_t Crc32cByTable(std::string_view bytes) noexcept {
    // Empty input gives ~0xFFFFFFFF, that is 0.
    return ~UpdateByTable(kCastagnoliTable, kAllOnes, bytes);
}

std::uint32_t Crc32Ieee(std::string_view bytes) noexcept {
    return ~UpdateByTable(kIeeeTable, kAllOnes, bytes);
}

}  // namespace tablitsa
