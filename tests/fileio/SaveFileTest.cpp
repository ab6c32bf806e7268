/*
 * Saves over existing files, through symbolic links and with failures forced midway, then compares
 * content, inode, mode and folder listing with what is expected. A file is replaced either by
 * rename, which gives it a new inode, or in place, which keeps the inode and needs a copy of the
 * old content to undo a failure. The failure tests add a second hard link to get the in-place way.
 * The test of a failed restore works in child processes, because it changes a resource limit, a
 * signal's handling and the environment.
 */
#include "fileio/CutOffSave.h"
#include "fileio/SaveFile.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "ChildProcess.h"
#include "SaveBytes.h"
#include "ScratchFiles.h"
#include "fileio/FileSink.h"
#include "fileio/SystemError.h"

namespace tablitsa {
namespace {

namespace fs = std::filesystem;
using test::NamesIn;
using test::ReadFile;
using test::Save;
using test::TempDir;
using test::WriteFile;

// Follows links, as stat does. A failed stat is reported without ending the test, and the result
// is then 0 from the cleared struct.
ino_t InodeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_ino;
}

// Which way an existing file is written: a plain file of its writer by
// rename; a file whose identity a new inode would break, in place.
TEST(SaveFile, ChoosesRenameOnlyWhereNothingOfTheFileIsLost) {
    struct Case {
        const char* what;
        // Runs once the file has its content and mode, but before its names and inode are noted,
        // so a link made here counts as there from the start.
        std::function<void(const fs::path&)> prepare;
        bool inPlace;
    } cases[] = {
        {"a plain file", [](const fs::path&) {}, false},
        {"a second hard link",
         [](const fs::path& p) { fs::create_hard_link(p, p.parent_path() / "other-name"); }, true},
        {"an extended attribute",
         [](const fs::path& p) {
             EXPECT_EQ(::setxattr(p.c_str(), "user.note", "x", 1, 0), 0) << std::strerror(errno);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path file = dir / "t.txt";
        // Writing 5 bytes over these 38 without cutting the file would leave 33 old ones at the
        // end, which the content check would show.
        WriteFile(file, "old content, longer than the new one\r\n");
        // An unusual mode on purpose: a file newly made with 0666 under the common umask 022 would
        // get 0644, so 0604 must have been carried over.
        EXPECT_EQ(::chmod(file.c_str(), 0604), 0);
        c.prepare(file);
        const auto namesBefore = NamesIn(dir.Path());
        const ino_t inode = InodeOf(file);

        const FileIdentity identity = Save(file, "new\r\n");
        EXPECT_EQ(ReadFile(file), "new\r\n");
        // Checks both directions. A replacement exists beside the old file until the rename, so it
        // cannot have the same inode number.
        EXPECT_EQ(InodeOf(file) == inode, c.inPlace);
        EXPECT_EQ(IdentityOf(file.string()), identity);
        EXPECT_EQ(fs::status(file).permissions(), fs::perms(0604));
        EXPECT_EQ(NamesIn(dir.Path()), namesBefore) << "nothing left beside the file";
        if (fs::exists(dir / "other-name")) {
            EXPECT_EQ(ReadFile(dir / "other-name"), "new\r\n") << "both names see the new text";
        }
    }
}

// A producer that fails after its bytes reached the file: the old content and
// length come back from the copy, and the copy goes.
TEST(SaveFile, AFailureInPlaceRestoresTheOldContent) {
    // The promise is three buffers: the first producer stops five bytes past the second, the other
    // throws after exactly two.
    const std::uint64_t size = FileSink::kBufferBytes * 3;
    struct Case {
        const char* what;
        ContentProducer produce;
    } cases[] = {
        {"fewer bytes than promised",
         [](ByteSink& sink) { sink.Write(std::string(FileSink::kBufferBytes * 2 + 5, 'n')); }},
        {"a producer that throws",
         [](ByteSink& sink) {
             sink.Write(std::string(FileSink::kBufferBytes * 2, 'n'));
             throw SystemError("the producer failed", EIO);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path file = dir / "t.txt";
        WriteFile(file, "old\r\n");
        fs::create_hard_link(file, dir / "other-name");
        EXPECT_ANY_THROW(SaveFile(file.string(), size, c.produce));
        EXPECT_EQ(ReadFile(file), "old\r\n");
        EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"other-name", "t.txt"}));
    }
}

// When even the restore fails, the copy stays in the copies folder, the
// error names it, and it gives the old content back.
TEST(SaveFile, AFailedRestoreLeavesTheCopyAndNamesIt) {
    TempDir dir;
    TempDir state;
    const fs::path file = dir / "t.txt";
    WriteFile(file, "old content\r\n");
    fs::create_hard_link(file, dir / "other-name");
    const std::string big(FileSink::kBufferBytes * 2, 'n');
    const std::string copies = (state / "tablitsa/copies").string();
    // A file-size limit of one byte, set once the new bytes are written,
    // makes putting the old ones back fail.
    test::ChildOptions options;
    // Both children get the same state folder, so the second one finds the copy the first one
    // left, and the real user's folder stays out of it.
    options.environment = {{"XDG_STATE_HOME", state.Path().string()}};
    // SIGXFSZ is ignored in the child because its default action ends the process; ignored, a
    // write past the limit fails with EFBIG, which can be handled as an error.
    test::RunInChild("restore past a size limit", options, [&](test::ChildChecks& check) {
        ::signal(SIGXFSZ, SIG_IGN);
        // An in-place save runs the producer twice. The first run must keep the promise of
        // `big.size() + 1` bytes, hence the extra newline; the second writes `big`, lowers the
        // limit and throws.
        bool second = false;
        try {
            SaveFile(file.string(), big.size() + 1, [&](ByteSink& sink) {
                sink.Write(big);
                if (!second) {
                    second = true;  // the first pass only takes the checks
                    sink.Write("\n");
                    return;
                }
                struct rlimit limit {};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                // Only the soft limit changes; the hard one keeps the value just read.
                limit.rlim_cur = 1;
                CHILD_EXPECT(check, ::setrlimit(RLIMIT_FSIZE, &limit) == 0);
                throw SystemError("the producer failed", EIO);
            });
            // Reached only if the save returned without an error.
            CHILD_EXPECT(check, false);
        } catch (const SystemError& e) {
            CHILD_EXPECT(check, e.Message().find("\"" + copies + "/") != std::string::npos);
            CHILD_EXPECT(check, e.Message().find("\"" + file.string() + "\"") != std::string::npos);
            // The number is the producer's EIO, the cause of the failure, not the one from the
            // restore that failed after it.
            CHILD_EXPECT(check, e.ErrorNumber() == EIO);
        }
    });
    // A new process, since the lowered limit lasted only as long as the first child.
    test::RunInChild("the next load", options, [&](test::ChildChecks& check) {
        const std::optional<CutOffSave> left = FindCutOffSave(file.string());
        CHILD_EXPECT(check, left && fs::path(left->copy).parent_path() == copies);
        if (left) {
            RestoreFromCutOffCopy(file.string(), *left);
        }
    });
    EXPECT_EQ(ReadFile(file), "old content\r\n");
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"other-name", "t.txt"}));
}

// A link to no file: the save is refused, naming the file it would make,
// unless the saver agreed to make exactly that file; the link stays.
TEST(SaveFile, ALinkToNoFileIsFollowedOnlyWhenAgreed) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    const fs::path link = dir / "link.txt";
    const fs::path target = dir / "sub" / "made.txt";
    // The link's text is relative to the link's own folder and takes a detour through "..", while
    // the expected target is the short path.
    fs::create_symlink("sub/../sub/made.txt", link);

    const SavePreview preview = PreviewSave(link.string());
    ASSERT_TRUE(preview.missingLinkTarget);
    EXPECT_EQ(*preview.missingLinkTarget, target.string());
    // A missing file that is no link needs no agreement.
    EXPECT_FALSE(PreviewSave((dir / "plain.txt").string()).missingLinkTarget);
    try {
        Save(link, "new\r\n");
        ADD_FAILURE() << "made a file through a link to none";
    } catch (const SystemError& e) {
        EXPECT_NE(e.Message().find("\"" + target.string() + "\""), std::string::npos)
            << e.Message();
        EXPECT_EQ(e.ErrorNumber(), ENOENT);
    }
    EXPECT_FALSE(fs::exists(target));
    // Agreeing to another file than the one the link names counts as no agreement.
    EXPECT_ANY_THROW(SaveFile(link.string(), 5, [](ByteSink& sink) { sink.Write("new\r\n"); },
                              {(dir / "other.txt").string(), std::nullopt}));
    EXPECT_FALSE(fs::exists(target));

    SaveFile(link.string(), 5, [](ByteSink& sink) { sink.Write("new\r\n"); },
             {target.string(), std::nullopt});
    EXPECT_EQ(ReadFile(target), "new\r\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(PreviewSave(link.string()).missingLinkTarget) << "the link now names a file";
    Save(link, "again\r\n");
    EXPECT_EQ(ReadFile(target), "again\r\n");
}

// Relative links, links to links and ".." are followed to the right file.
TEST(SaveFile, LinkChainsReachTheFileTheyName) {
    TempDir dir;
    fs::create_directories(dir / "a" / "b");
    WriteFile(dir / "a" / "t.txt", "old\r\n");
    // A relative link starts from the folder that holds it: "b/../t.txt" in `a` is `a/t.txt`. The
    // link `two` reaches it through `a/one`.
    fs::create_symlink("b/../t.txt", dir / "a" / "one");
    fs::create_symlink(dir / "a" / "one", dir / "two");
    fs::create_symlink("a/b", dir / "folder");
    Save(dir / "two", "new\r\n");
    EXPECT_EQ(ReadFile(dir / "a" / "t.txt"), "new\r\n");
    // `folder` leads to `a/b`, so ".." after it is `a`. Folding "folder/.." away as text would
    // give `t.txt` in the scratch folder instead.
    Save(dir / "folder" / ".." / "t.txt", "newer\r\n");
    EXPECT_EQ(ReadFile(dir / "a" / "t.txt"), "newer\r\n");
    fs::create_symlink("loop", dir / "loop");
    try {
        Save(dir / "loop", "x\r\n");
        ADD_FAILURE() << "saved through a loop";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.ErrorNumber(), ELOOP);
    }
}

TEST(SaveFile, AnEmptyPathIsAnErrorAndLeavesTheCurrentFolderAlone) {
    TempDir dir;
    const fs::path here = fs::current_path();
    // With the scratch folder as the current one, a file made by mistake from an empty path would
    // show up in its listing.
    fs::current_path(dir.Path());
    try {
        Save("", "x\r\n");
        ADD_FAILURE() << "saved to an empty path";
    } catch (const SystemError& e) {
        EXPECT_NE(e.Message().find("\"\""), std::string::npos) << e.Message();
        EXPECT_EQ(e.ErrorNumber(), ENOENT);
    }
    // Put back before the scratch folder goes and before other tests use relative paths.
    fs::current_path(here);
    EXPECT_TRUE(NamesIn(dir.Path()).empty());
}

}  // namespace
}  // namespace tablitsa
