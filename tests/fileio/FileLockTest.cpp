#include "fileio/FileLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "ScratchFiles.h"

namespace tablitsa {
namespace {

using namespace std::chrono_literals;
using State = FileLock::State;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

enum class Kind { Read, Save };

FileLock Lock(Kind kind, const std::string& path, const LockWait& wait = {}) {
    return kind == Kind::Read ? LockToRead(path, wait) : LockToSave(path, wait);
}

ino_t InodeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Two locks of one file, each on a description of its own (as two windows
// hold them): reads share, a write excludes anything else; once the first
// goes, the second is had.
TEST(FileLock, ReadsShareAndAWriteExcludesTheRest) {
    TempDir dir;
    const std::string path = dir / "t.txt";
    WriteFile(path, "--K (A)--\r\n");
    const struct Case {
        Kind first, second;
        State expected;
    } cases[] = {
        {Kind::Read, Kind::Read, State::Held},
        {Kind::Read, Kind::Save, State::Busy},
        {Kind::Save, Kind::Read, State::Busy},
        {Kind::Save, Kind::Save, State::Busy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.first)) + "/" +
                     std::to_string(static_cast<int>(c.second)));
        std::optional<FileLock> first = Lock(c.first, path);
        ASSERT_EQ(first->GetState(), State::Held);
        const FileLock second = Lock(c.second, path);
        EXPECT_EQ(second.GetState(), c.expected);
        EXPECT_EQ(second.Held(), second.Descriptor() >= 0);
        first.reset();
        EXPECT_EQ(Lock(c.second, path).GetState(), State::Held) << "the first lock went";
    }
    EXPECT_EQ(ReadFile(path), "--K (A)--\r\n") << "taking a lock changes nothing";
}

// What has no lock to take: nothing at the path, or anything but a regular
// file, which is never opened to lock (a FIFO would block a plain open).
TEST(FileLock, NoFileAndNotARegularFileGetNoLock) {
    TempDir dir;
    const std::string fifo = dir / "fifo.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir / "folder";
    std::filesystem::create_directory(folder);
    const std::string dangling = dir / "dangling.txt";
    std::filesystem::create_symlink(dir / "none.txt", dangling);
    const struct Case {
        const char* what;
        std::string path;
        State read, save;
    } cases[] = {
        {"a missing file", dir / "missing.txt", State::NoFile, State::NoFile},
        {"a link to no file", dangling, State::NoFile, State::NoFile},
        {"a FIFO without a reader or writer", fifo, State::NotRegular, State::NotRegular},
        {"a device", "/dev/null", State::NotRegular, State::NotRegular},
        {"a folder", folder, State::NotRegular, State::NotRegular},
        {"a missing folder", dir / "none" / "t.txt", State::NoFile, State::NotLockable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileLock read = LockToRead(c.path, {[] { return false; }});
        EXPECT_EQ(read.GetState(), c.read);
        EXPECT_EQ(read.Descriptor(), -1);
        const FileLock save = LockToSave(c.path, {[] { return false; }});
        EXPECT_EQ(save.GetState(), c.save);
        EXPECT_EQ(save.Descriptor(), -1);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "none.txt")) << "a save's lock creates nothing";
}

// A save's lock is on the file the save writes: through a link, the file
// the link names; opened for writing, never truncated.
TEST(FileLock, ASaveLocksTheFileItWritesThroughALink) {
    TempDir dir;
    const std::string file = dir / "t.txt";
    const std::string link = dir / "link.txt";
    WriteFile(file, "old text");
    std::filesystem::create_symlink(file, link);
    const FileLock save = LockToSave(link);
    ASSERT_TRUE(save.Held());
    EXPECT_EQ(InodeOf(save.Descriptor()), InodeOf(file));
    EXPECT_EQ(::fcntl(save.Descriptor(), F_GETFL) & O_ACCMODE, O_WRONLY);
    EXPECT_EQ(LockToRead(file).GetState(), State::Busy);
    EXPECT_EQ(ReadFile(file), "old text");
}

// A wait tries again until the holder lets go, asking whether to stop
// between the tries; a cancelled wait holds nothing.
TEST(FileLock, AWaitEndsWhenTheHolderLetsGoOrWhenCancelled) {
    TempDir dir;
    const std::string path = dir / "t.txt";
    WriteFile(path, "text");
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "waited out");
        std::atomic<bool> letGo{false};
        std::atomic<bool> held{false};
        std::thread holder([&] {
            const FileLock save = LockToSave(path);
            held = save.Held();
            while (!letGo) {
                std::this_thread::sleep_for(1ms);
            }
        });
        while (!held) {
            std::this_thread::sleep_for(1ms);
        }
        std::atomic<int> asked{0};
        const auto cancelled = [&] {
            // The holder lets go after a few tries, or the waiter gives up.
            if (++asked == 5) {
                if (cancel) {
                    return true;
                }
                letGo = true;
            }
            return false;
        };
        const FileLock read = LockToRead(path, {cancelled, 1ms});
        letGo = true;
        holder.join();
        EXPECT_GE(asked, 5);
        EXPECT_EQ(read.GetState(), cancel ? State::Cancelled : State::Held);
        EXPECT_EQ(read.Descriptor() >= 0, !cancel);
    }
}

// A save by rename replaces the file that a waiting load locked: the load
// ends up locking the file the path names now, for either kind of lock.
TEST(FileLock, AFileReplacedDuringTheWaitIsLockedAnew) {
    TempDir dir;
    const std::string path = dir / "t.txt";
    const std::string next = dir / "next.txt";
    for (const Kind kind : {Kind::Read, Kind::Save}) {
        WriteFile(path, "old");
        const ino_t old = InodeOf(path);
        std::optional<FileLock> save = LockToSave(path);
        ASSERT_TRUE(save->Held());
        std::atomic<int> asked{0};
        const FileLock waiter = Lock(kind, path,
                                     {[&] {
                                          if (++asked == 3) {
                                              WriteFile(next, "new");
                                              std::filesystem::rename(next, path);
                                              save.reset();
                                          }
                                          return false;
                                      },
                                      1ms});
        ASSERT_TRUE(waiter.Held());
        EXPECT_NE(InodeOf(path), old);
        EXPECT_EQ(InodeOf(waiter.Descriptor()), InodeOf(path));
    }
}

}  // namespace
}  // namespace tablitsa
