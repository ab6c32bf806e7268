#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The read and write loops every writer of the module shares: they go on after
// short transfers and EINTR, and report the error number instead of throwing.
namespace tablitsa::io {

// Writes all of `bytes` to `fd` from `offset`. Gives 0, or the error number
// (EIO for a write that takes nothing).
[[nodiscard]] int WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset) noexcept;

// Reads exactly `length` bytes of `fd` from `offset` into `buffer`. Gives 0, or
// the error number (EIO when the file ends first).
[[nodiscard]] int ReadAllAt(int fd, char* buffer, std::size_t length,
                            std::uint64_t offset) noexcept;

// Appends to `out` what `fd` holds from its current offset to its end, read
// as it comes (a pipe or /proc file has no size to trust). Gives 0, or the
// error number of the read that failed; what came before stays in `out`.
// Throws std::bad_alloc when `out` cannot grow.
[[nodiscard]] int ReadToEnd(int fd, std::string& out);

// Copies the first `length` bytes of `from` over the start of `to`, through
// `buffer`. Gives 0 or the error number of the read or write that failed.
[[nodiscard]] int CopyPrefix(int from, int to, std::uint64_t length,
                             std::span<char> buffer) noexcept;

// Gives `to` the modification time of `from` (its access time stays). Gives 0
// or the error number.
[[nodiscard]] int CopyModificationTime(int from, int to) noexcept;

}  // namespace tablitsa::io
