#pragma once

#include <cstdint>
#include <string_view>

namespace tablitsa {

// CRC-32C (Castagnoli) of a byte stream, fed piece by piece: the check a save
// in place records for the text it writes. Uses the processor's CRC
// instruction where it has one.
class Crc32c {
public:
    void Update(std::string_view bytes) noexcept;
    [[nodiscard]] std::uint32_t Value() const noexcept { return ~state_; }

private:
    std::uint32_t state_ = 0xFFFFFFFFu;
};

// The same, one byte at a time from a table, whatever the processor: what
// Crc32c must equal.
[[nodiscard]] std::uint32_t Crc32cByTable(std::string_view bytes) noexcept;

// The IEEE CRC-32 (as zip and PNG have it) of `bytes`, from a table made as
// CRC-32C's is: the check of every record of a table's journal.
[[nodiscard]] std::uint32_t Crc32Ieee(std::string_view bytes) noexcept;

}  // namespace tablitsa
