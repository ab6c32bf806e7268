/*
 * Turns what stat reports into values that can be compared; the path form makes one stat call and
 * hands its result to the other form.
 */
#include "fileio/FileIdentity.h"

#include <cerrno>

#include "fileio/SystemError.h"

namespace tablitsa {

namespace {
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
}  // namespace

FileIdentity IdentityOf(const struct stat& st) noexcept {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNsPerSecond + st.st_mtim.tv_nsec};
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Only these two errors mean absence; the others throw, so a file out of reach is not
        // taken for missing.
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        throw SystemError("Не удалось прочитать сведения о файле \"" + path + "\"", errno);
    }
    return IdentityOf(st);
}

}  // namespace tablitsa
