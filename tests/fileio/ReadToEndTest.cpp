#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "ScratchFiles.h"
#include "fileio/FileDescriptor.h"
#include "fileio/Io.h"

namespace tablitsa {
namespace {

// Bytes that differ from one position to the next, so a lost or repeated
// piece shows.
std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return s;
}

TEST(ReadToEnd, AppendsFromTheCurrentOffsetToTheEnd) {
    test::TempDir dir;
    // Longer than one read's piece, so the loop has to go round.
    const std::string bytes = Pattern(40000);
    test::WriteFile(dir / "f", bytes);
    FileDescriptor fd(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.Valid());
    ASSERT_EQ(::lseek(fd.Get(), 3, SEEK_SET), 3);

    std::string out = "kept";
    EXPECT_EQ(io::ReadToEnd(fd.Get(), out), 0);
    EXPECT_EQ(out, "kept" + bytes.substr(3));
}

std::atomic<int> signalsTaken{0};
void CountSignal(int) {
    signalsTaken.fetch_add(1);
}

// A signal that interrupts a read waiting on a pipe ends that read with EINTR;
// the bytes written afterwards are still read, none twice.
TEST(ReadToEnd, GoesOnAfterASignalInterruptsTheRead) {
    struct sigaction action = {};
    struct sigaction before = {};
    action.sa_handler = CountSignal;  // no SA_RESTART: the read fails with EINTR
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);

    const std::string bytes = Pattern(3000);
    const pthread_t reader = ::pthread_self();
    signalsTaken = 0;
    std::thread writer([&] {
        using namespace std::chrono_literals;
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(20ms);
            ::pthread_kill(reader, SIGUSR1);
        }
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(::write(writeEnd.Get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
        EXPECT_EQ(writeEnd.Close(), 0);
    });
    std::string out;
    const int result = io::ReadToEnd(readEnd.Get(), out);
    writer.join();
    ::sigaction(SIGUSR1, &before, nullptr);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(out.size(), bytes.size());
    EXPECT_TRUE(out == bytes) << "the bytes differ";
    EXPECT_EQ(signalsTaken.load(), 5);
}

TEST(ReadToEnd, GivesTheErrorNumberOfAReadThatFails) {
    test::TempDir dir;
    test::WriteFile(dir / "f", "text");
    struct Case {
        const char* name;
        std::filesystem::path path;
        int flags;
        int error;
    };
    const Case cases[] = {
        {"a folder", dir.Path(), O_RDONLY | O_DIRECTORY, EISDIR},
        {"a file opened for writing only", dir / "f", O_WRONLY, EBADF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileDescriptor fd(::open(c.path.c_str(), c.flags | O_CLOEXEC));
        ASSERT_TRUE(fd.Valid());
        std::string out = "kept";
        EXPECT_EQ(io::ReadToEnd(fd.Get(), out), c.error);
        EXPECT_EQ(out, "kept");
    }
}

}  // namespace
}  // namespace tablitsa
