/*
 * Checks the journal on two levels: LockedAppendFile, which creates a private, locked file under a
 * free name, and BackgroundAppender, which takes pieces through Append and reports failures as an
 * error number from Flush. Permissions, locks and contents are read back from the file system. A
 * failure has to stay visible to the caller, whether it came from making the file or from writing
 * to it.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "ChildProcess.h"
#include "ScratchFiles.h"
#include "fileio/BackgroundAppender.h"
#include "fileio/JournalFile.h"
#include "fileio/SystemError.h"

namespace tablitsa::test {
namespace {

TEST(LockedAppendFile, MadePrivateLockedAndNeverOverANameTaken) {
    TempDir dir;
    const std::string folder = (dir / "a/b").string();
    std::filesystem::create_directories(folder);
    // Takes the plain name first, so Create has to move on to "j-1" and leave these bytes alone.
    WriteFile(folder + "/j", "someone else's");
    LockedAppendFile file = LockedAppendFile::Create(folder, "j");
    EXPECT_EQ(file.Path(), folder + "/j-1");
    ASSERT_EQ(file.Append("abc"), 0);
    ASSERT_EQ(file.Append("de"), 0);
    ASSERT_EQ(file.Sync(), 0);
    EXPECT_EQ(ReadFile(folder + "/j-1"), "abcde");
    EXPECT_EQ(ReadFile(folder + "/j"), "someone else's");
    struct stat st {};
    ASSERT_EQ(::stat(file.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Held: nobody else takes the lock, in this process or another.
    EXPECT_FALSE(TryLockFile(file.Path()));
    // The lock lasts as long as this descriptor is kept. The second try below fails within the
    // same process, so the lock excludes by open file and not by process.
    std::optional<FileDescriptor> free = TryLockFile(folder + "/j");
    ASSERT_TRUE(free);
    EXPECT_FALSE(TryLockFile(folder + "/j")) << "while the finder holds it";
    EXPECT_FALSE(TryLockFile(folder + "/none"));

    // Copied before Remove, so the check afterwards does not depend on what Path gives by then.
    const std::string path = file.Path();
    EXPECT_EQ(file.Remove(), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The folder is made for the user alone, or made theirs alone; another
// user's is refused with a number of its own, which the appender passes on.
TEST(LockedAppendFile, TheFolderIsTheUsersAlone) {
    TempDir dir;
    const std::string missing = (dir / "state/tablitsa").string();
    EXPECT_EQ(LockedAppendFile::Create(missing, "j").Path(), missing + "/j");
    const std::string open = (dir / "open").string();
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    // mkdir's mode is cut down by the umask; chmod makes it exactly 0755, so the 0700 found below
    // must come from Create.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    EXPECT_EQ(LockedAppendFile::Create(open, "j").Path(), open + "/j");
    for (const std::string& folder : {missing, open}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // The mask 07777 takes in the setuid, setgid and sticky bits too, so none of them may be
        // set either.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }

    if (!CanTestAnotherUser()) {
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    const std::string others = (dir / "others").string();
    ASSERT_EQ(::mkdir(others.c_str(), 0777), 0);
    ASSERT_EQ(::chown(others.c_str(), kNobody, kNobody), 0);
    try {
        LockedAppendFile::Create(others, "j");
        ADD_FAILURE() << "made a file in another user's folder";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.ErrorNumber(), kFolderOfAnotherUser) << e.what();
    }
    {
        BackgroundAppender appender(others, "j");
        appender.Append("x");
        // The constructor does not throw for the refused folder; the error number comes out here,
        // and the path stays empty.
        EXPECT_EQ(appender.Flush(), kFolderOfAnotherUser);
        EXPECT_EQ(appender.Path(), "");
    }
    EXPECT_EQ(NamesIn(others), std::vector<std::string>{});
}

TEST(BackgroundAppender, AfterAFailedWriteNothingMoreIsWritten) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    // A file-size limit fails the second piece; a later piece that would fit
    // must not land after the gap, or the file would no longer be a prefix.
    ChildOptions limited;
    // The first 1000 bytes fit under 1500; the second piece would end at 2000, so it cannot be
    // written whole.
    limited.fileSizeLimit = 1500;
    RunInChild("file-size limit", limited, [&](ChildChecks& c) {
        BackgroundAppender appender(folder, "j");
        appender.Append(std::string(1000, 'a'));
        CHILD_EXPECT(c, appender.Flush() == 0);
        appender.Append(std::string(1000, 'b'));
        CHILD_EXPECT(c, appender.Flush() == EFBIG);
        appender.Append("c");
        // The earlier error is reported again, although this piece is a single byte.
        CHILD_EXPECT(c, appender.Flush() == EFBIG);
    });
    const std::string bytes = ReadFile(dir / "j");
    // Only the first 1000 bytes are pinned, which leaves open how much of the second piece reached
    // the file before the limit.
    EXPECT_EQ(bytes.substr(0, 1000), std::string(1000, 'a'));
    EXPECT_EQ(bytes.find('c'), std::string::npos);
}

}  // namespace
}  // namespace tablitsa::test
