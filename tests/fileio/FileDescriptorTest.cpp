/*
 * Follows one raw descriptor number through moves, release and close, asking the kernel whether it
 * is still open. One holder owns it at a time, and a holder that was moved from or released must
 * be left empty.
 */
#include "fileio/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <type_traits>
#include <utility>

namespace tablitsa {
namespace {

bool IsOpen(int fd) {
    // F_GETFD only reads a flag and fails for a number that is not open, so asking changes
    // nothing.
    return ::fcntl(fd, F_GETFD) != -1;
}

static_assert(!std::is_copy_constructible_v<FileDescriptor>);
static_assert(!std::is_copy_assignable_v<FileDescriptor>);

TEST(FileDescriptor, OneOwnerClosesOnce) {
    int raw = -1;
    {
        FileDescriptor first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = first.Get();
        ASSERT_TRUE(first.Valid());
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.Valid());
        EXPECT_EQ(second.Get(), raw);

        // Opened while raw is still open, so the two numbers differ.
        FileDescriptor third(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        const int replaced = third.Get();
        third = std::move(second);
        EXPECT_FALSE(IsOpen(replaced)) << "the descriptor moved over is closed";
        EXPECT_EQ(third.Get(), raw);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw)) << "the last owner closes it";
}

TEST(FileDescriptor, ReleaseHandsItOverAndCloseReportsErrors) {
    FileDescriptor held(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int raw = held.Release();
    EXPECT_FALSE(held.Valid());
    EXPECT_EQ(held.Close(), 0) << "closing an empty holder";
    EXPECT_TRUE(IsOpen(raw));

    // A number that is closed behind the holder's back: close(2) fails.
    FileDescriptor stale(raw);
    // The test opens nothing between this and the holder's Close, so the number is not reused and
    // EBADF comes back.
    ASSERT_EQ(::close(raw), 0);
    EXPECT_EQ(stale.Close(), EBADF);
    EXPECT_FALSE(stale.Valid());
}

}  // namespace
}  // namespace tablitsa
