/*
 * Moves bytes between descriptors and memory, looping until the whole length is done or a call
 * fails. The positioned loops leave a descriptor's own offset alone, so CopyPrefix can build on
 * them wherever that offset stands; ReadToEnd alone uses and advances it. A failure midway undoes
 * nothing already transferred.
 */
#include "fileio/Io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tablitsa::io {

int WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // Zero sets no errno, and retrying could loop forever on the same bytes.
        if (n == 0) {
            return EIO;
        }
        // If 6 of 10 bytes at offset 100 are taken, the next round writes the other 4 at 106.
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

int ReadAllAt(int fd, char* buffer, std::size_t length, std::uint64_t offset) noexcept {
    while (length > 0) {
        const ssize_t n = ::pread(fd, buffer, length, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return EIO;
        }
        buffer += n;
        length -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

int ReadToEnd(int fd, std::string& out) {
    constexpr std::size_t kPiece = 16384;
    char buffer[kPiece];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // Unlike in ReadAllAt, zero is the expected end here.
        if (n == 0) {
            return 0;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

int CopyPrefix(int from, int to, std::uint64_t length, std::span<char> buffer) noexcept {
    for (std::uint64_t done = 0; done < length;) {
        // With a 4-byte buffer, a length of 10 goes as 4, 4 and 2. The buffer must not be empty,
        // or `done` would never advance.
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
        if (const int error = ReadAllAt(from, buffer.data(), piece, done); error != 0) {
            return error;
        }
        if (const int error = WriteAllAt(to, {buffer.data(), piece}, done); error != 0) {
            return error;
        }
        done += piece;
    }
    return 0;
}

int CopyModificationTime(int from, int to) noexcept {
    struct stat st {};
    if (::fstat(from, &st) != 0) {
        return errno;
    }
    // futimens takes the access time first, then the modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    return ::futimens(to, times) == 0 ? 0 : errno;
}

}  // namespace tablitsa::io
