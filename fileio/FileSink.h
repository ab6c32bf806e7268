#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fileio/ByteSink.h"
#include "fileio/Crc32c.h"

namespace tablitsa {

// A sink that writes to the start of an open file through a buffer of its own
// (a few megabytes at most), and holds its producer to the promised size.
class FileSink final : public ByteSink {
public:
    // The largest buffer a sink takes; a smaller content gets a buffer of its
    // own size.
    static constexpr std::size_t kBufferBytes = std::size_t{4} << 20;

    // Writes to `fd` from offset 0; expects exactly `size` bytes. `shownPath`
    // names the file in errors.
    // With `check`, every byte received is fed to it as well.
    FileSink(int fd, std::uint64_t size, const std::string& shownPath, Crc32c* check = nullptr);

    // Throws SystemError when the bytes cannot be written or would go past the
    // promised size.
    void Write(std::string_view bytes) override;
    // Writes out what is still buffered. Throws SystemError when that fails or
    // when fewer bytes came than promised.
    void Finish();

private:
    void Flush();
    [[noreturn]] void WrongSize() const;

    int fd_;
    std::uint64_t size_;
    std::uint64_t received_ = 0;
    std::uint64_t written_ = 0;
    std::size_t capacity_;
    std::size_t buffered_ = 0;
    std::unique_ptr<char[]> buffer_;
    const std::string& shownPath_;
    Crc32c* check_;
};

}  // namespace tablitsa
