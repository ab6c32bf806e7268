/*
 * Pins down what IdentityOf gives for a path: nothing when no file is there, an equal value while
 * the file is left alone, a different one after a rewrite, and a SystemError when a folder on the
 * way cannot be entered. The rewrites and the look as another user run in child processes, whose
 * outcome is checked as well.
 */
#include "fileio/FileIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "ChildProcess.h"
#include "ScratchFiles.h"
#include "fileio/SaveFile.h"
#include "fileio/SystemError.h"

namespace tablitsa {
namespace {

namespace fs = std::filesystem;
using test::ExitCode;
using test::Spawn;
using test::TempDir;
using test::WriteFile;

TEST(IdentityOf, NothingForAMissingFile) {
    TempDir dir;
    EXPECT_EQ(IdentityOf((dir / "missing").string()), std::nullopt);
    EXPECT_EQ(IdentityOf((dir / "missing" / "below").string()), std::nullopt);
    EXPECT_EQ(IdentityOf(""), std::nullopt);
}

TEST(IdentityOf, FollowsALinkAndStaysWhileNobodyWrites) {
    TempDir dir;
    WriteFile(dir / "t.txt", "old\r\n");
    // The target is relative, so it is resolved from the link's own folder and names the file
    // written above, whatever the working directory.
    fs::create_symlink("t.txt", dir / "link");
    const auto identity = IdentityOf((dir / "t.txt").string());
    ASSERT_TRUE(identity);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "t.txt").c_str(), &st), 0);
    EXPECT_EQ(identity->inode, st.st_ino);
    EXPECT_EQ(identity->size, 5u);
    EXPECT_EQ(IdentityOf((dir / "link").string()), identity);
    EXPECT_EQ(IdentityOf((dir / "t.txt").string()), identity);
}

// Each way another program may rewrite the file, run in another process.
TEST(IdentityOf, ChangesWhenAnotherProcessRewritesTheFile) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> rewrite;
    } cases[] = {
        {"in place, longer", [](const fs::path& p) { WriteFile(p, "old and more\r\n"); }},
        {"in place, shorter", [](const fs::path& p) { WriteFile(p, "o\r\n"); }},
        {"by rename, same length",
         [](const fs::path& p) {
             // "new\r\n" has 5 bytes, as "old\r\n" has, so the size cannot show this change. Both
             // files exist until the rename, so their inodes differ.
             WriteFile(p.string() + ".new", "new\r\n");
             fs::rename(p.string() + ".new", p);
         }},
        {"by this module's own save",
         [](const fs::path& p) {
             SaveFile(p.string(), 5, [](ByteSink& sink) { sink.Write("new\r\n"); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path file = dir / "t.txt";
        WriteFile(file, "old\r\n");
        const auto before = IdentityOf(file.string());
        EXPECT_TRUE(before);
        const pid_t other = Spawn([&] {
            c.rewrite(file);
            return 0;
        });
        const int code = ExitCode(other);
        EXPECT_EQ(code, 0) << "the other process could not rewrite the file";
        // Without a first identity, or without a rewrite, the comparison below would prove
        // nothing: an empty value differs from any real one. The loop goes on, so the remaining
        // cases still run.
        if (!before || code != 0) {
            continue;
        }
        EXPECT_NE(IdentityOf(file.string()), before);
    }
}

TEST(IdentityOf, AFolderThatCannotBeEnteredIsAnError) {
    if (!test::CanTestAnotherUser()) {
        GTEST_SKIP() << "needs root to look as another user";
    }
    TempDir dir;
    fs::create_directory(dir / "closed");
    WriteFile(dir / "closed" / "t.txt", "x");
    // With 0700 only the owner may pass through the folder, so the lookup as another user fails
    // with EACCES instead of finding no file.
    ASSERT_EQ(::chmod((dir / "closed").c_str(), 0700), 0);
    const std::string path = (dir / "closed" / "t.txt").string();
    test::ChildOptions asNobody;
    asNobody.asUser = test::kNobody;
    test::RunInChild("as nobody", asNobody, [&](test::ChildChecks& check) {
        try {
            IdentityOf(path);
            // Reached only if IdentityOf returned, even with an empty result: "cannot look" must
            // not pass for "no file".
            CHILD_EXPECT(check, false);
        } catch (const SystemError& e) {
            CHILD_EXPECT(check, e.ErrorNumber() == EACCES);
            CHILD_EXPECT(check, e.Message().find(path) != std::string::npos);
        }
    });
}

}  // namespace
}  // namespace tablitsa
