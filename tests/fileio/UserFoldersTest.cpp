/*
 * Checks that the user's own folder is made or tightened for that user alone, and that the paths
 * of the per-user folders follow the environment. For PrivateFolder, each case arranges an entry
 * in a scratch folder, notes its type, mode and owner, makes the call and compares: success must
 * leave a 0700 folder, a refusal must change nothing. For UserFolderPath, each case sets its
 * variables in a child process, so no setting reaches the next case or the test program itself.
 */
#include "fileio/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ScratchFiles.h"
#include "fileio/SystemError.h"

namespace tablitsa::test {
namespace {

namespace fs = std::filesystem;

// The mode bits and owner at `path`, the link itself for a link.
struct Entry {
    // False, with the other fields zero, means nothing could be found at the path. Two such
    // entries compare equal, so a refusal that creates nothing passes the before-and-after checks.
    bool present = false;
    mode_t mode = 0;  // type and permission bits
    uid_t owner = 0;
};

// Uses lstat so that a link is seen as a link. Every failure counts as absent, not just ENOENT:
// below a plain file it is ENOTDIR.
Entry EntryAt(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return {};
    }
    return {true, st.st_mode, st.st_uid};
}

// The umask cuts the mode given to mkdir, 0755 to 0700 under 077, so chmod sets the exact bits
// afterwards. A failed ASSERT ends this function but not the calling test.
void MakeFolder(const fs::path& path, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Made when missing, parents too, all for the user alone; the user's own
// folder made theirs alone; anything else in its place refused and left as
// it was.
TEST(PrivateFolder, MakesOrChecksTheUsersOwnFolder) {
    struct Case {
        const char* what;
        // Set where the folder must be given to another user, which needs privileges; such a case
        // is skipped without them.
        bool needsRoot;
        // Puts what the case needs in `dir`; gives the folder to check.
        std::function<fs::path(const fs::path& dir)> arrange;
        FolderFault fault;
        // 0 goes with FolderFault::kNone.
        int errorNumber;
        // What else must hold afterwards; may be empty.
        std::function<void(const fs::path& dir)> alsoHolds;
    };
    const std::vector<Case> cases = {
        {"missing, and its parents",
         false,
         [](const fs::path& dir) { return dir / "a/b/tablitsa"; },
         FolderFault::kNone,
         0,
         {}},
        {"the user's, open to others", false,
         [](const fs::path& dir) {
             MakeFolder(dir / "tablitsa", 0755);
             // Shows that tightening the mode keeps the folder and its content, rather than making
             // a new one.
             WriteFile(dir / "tablitsa/kept", "x");
             return dir / "tablitsa";
         },
         FolderFault::kNone, 0,
         [](const fs::path& dir) { EXPECT_EQ(ReadFile(dir / "tablitsa/kept"), "x"); }},
        {"a symbolic link to the user's folder", false,
         [](const fs::path& dir) {
             // If the link were followed, this folder would go from 0755 to 0700; the case checks
             // that it does not.
             MakeFolder(dir / "elsewhere", 0755);
             fs::create_directory_symlink(dir / "elsewhere", dir / "tablitsa");
             return dir / "tablitsa";
         },
         FolderFault::kNotAFolder, ENOTDIR,
         [](const fs::path& dir) { EXPECT_EQ(EntryAt(dir / "elsewhere").mode & 07777, 0755u); }},
        {"a plain file",
         false,
         [](const fs::path& dir) {
             WriteFile(dir / "tablitsa", "x");
             return dir / "tablitsa";
         },
         FolderFault::kNotAFolder,
         ENOTDIR,
         {}},
        {"below a plain file",
         false,
         [](const fs::path& dir) {
             // Here a parent is the plain file, so making the folder fails in the system. The
             // number is ENOTDIR as in the case before, and only the fault tells the two apart.
             WriteFile(dir / "file", "x");
             return dir / "file/tablitsa";
         },
         FolderFault::kSystem,
         ENOTDIR,
         {}},
        {"another user's",
         true,
         [](const fs::path& dir) {
             MakeFolder(dir / "tablitsa", 0755);
             // Given away last, after the folder has been made and its mode set.
             EXPECT_EQ(::chown((dir / "tablitsa").c_str(), kNobody, kNobody), 0);
             return dir / "tablitsa";
         },
         FolderFault::kAnotherUsers,
         kFolderOfAnotherUser,
         {}},
    };
    // Counted rather than skipped at once, so that the remaining cases and the checks after the
    // loop still run.
    int skipped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !CanTestAnotherUser()) {
            ++skipped;
            continue;
        }
        // A new folder for each case, since the cases reuse names such as "tablitsa".
        TempDir dir;
        const fs::path folder = c.arrange(dir.Path());
        // Taken after arranging and before the call, so any difference later is PrivateFolder's
        // doing.
        const Entry before = EntryAt(folder);

        const FolderCheck check = PrivateFolder(folder.string());
        EXPECT_EQ(check.fault, c.fault);
        EXPECT_EQ(check.Ok(), c.fault == FolderFault::kNone);
        EXPECT_EQ(check.ErrorNumber(), c.errorNumber);
        const Entry after = EntryAt(folder);
        if (check.Ok()) {
            // The entry is read without following links, so a link to a folder would fail here.
            EXPECT_TRUE(S_ISDIR(after.mode));
            EXPECT_EQ(after.mode & 07777, 0700u);
            EXPECT_EQ(after.owner, ::geteuid());
        } else {
            EXPECT_EQ(after.present, before.present);
            // The mode includes the type bits, so a file turned into a folder would show as well.
            EXPECT_EQ(after.mode, before.mode) << "a refused folder is left as it was";
            EXPECT_EQ(after.owner, before.owner);
        }
        // Calling an empty std::function throws, so cases without a further check are passed over.
        if (c.alsoHolds) {
            c.alsoHolds(dir.Path());
        }
    }
    // What was made and what was kept.
    {
        TempDir dir;
        ASSERT_TRUE(PrivateFolder((dir / "a/b/tablitsa").string()).Ok());
        // Parents made on the way are private too, not just the last folder.
        for (const char* parent : {"a", "a/b"}) {
            EXPECT_EQ(EntryAt(dir / parent).mode & 07777, 0700u) << parent;
        }
        EXPECT_EQ(EntryAt(dir.Path()).mode & 07777, 0755u) << "a parent that was there stays";
        // The second call finds the folder already there and must accept it as it is.
        ASSERT_TRUE(PrivateFolder((dir / "a/b/tablitsa").string()).Ok()) << "again";
    }
    if (skipped != 0) {
        GTEST_SKIP() << "another user's folder needs root to give a folder away";
    }
}

// The user database's home of the effective user, for a session without an
// absolute HOME.
std::string HomeInUserDatabase() {
    // The record belongs to the C library and may be overwritten by a later call; returning a
    // string copies the home out of it. No record, or one without a home, gives an empty string.
    const struct passwd* pw = ::getpwuid(::geteuid());
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

// The three folders after the base directory rules: the variable when it is
// absolute, else the place in the home; the home from HOME when it is
// absolute, else from the user database.
TEST(UserFolderPath, FollowsTheBaseDirectoryRules) {
    const std::string userDatabase = HomeInUserDatabase();
    // With an empty home the expected paths would start at the root, so the test stops here.
    ASSERT_FALSE(userDatabase.empty());
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> environment;  // value null: unset
        // The copies lie below the state folder. XDG_CACHE_HOME is set to "/c" in some cases to
        // show that none of the three paths follows it.
        std::string state, copies, config;
    };
    // Every case names all four variables, so nothing inherited from the session can decide a
    // result.
    const std::vector<Case> cases = {
        {"absolute variables",
         {{"XDG_STATE_HOME", "/s"},
          {"XDG_CACHE_HOME", "/c"},
          {"XDG_CONFIG_HOME", "/g"},
          {"HOME", "/home/ann"}},
         "/s/tablitsa",
         "/s/tablitsa/copies",
         "/g/tablitsa"},
        {"unset variables: the home",
         {{"XDG_STATE_HOME", nullptr},
          {"XDG_CACHE_HOME", nullptr},
          {"XDG_CONFIG_HOME", nullptr},
          {"HOME", "/home/ann"}},
         "/home/ann/.local/state/tablitsa",
         "/home/ann/.local/state/tablitsa/copies",
         "/home/ann/.config/tablitsa"},
        {"relative and empty variables are ignored",
         {{"XDG_STATE_HOME", "s"},
          {"XDG_CACHE_HOME", ""},
          {"XDG_CONFIG_HOME", "./g"},
          {"HOME", "/home/ann"}},
         "/home/ann/.local/state/tablitsa",
         "/home/ann/.local/state/tablitsa/copies",
         "/home/ann/.config/tablitsa"},
        {"each variable for its own folder",
         {{"XDG_STATE_HOME", nullptr},
          {"XDG_CACHE_HOME", "/c"},
          {"XDG_CONFIG_HOME", nullptr},
          {"HOME", "/home/ann"}},
         "/home/ann/.local/state/tablitsa",
         "/home/ann/.local/state/tablitsa/copies",
         "/home/ann/.config/tablitsa"},
        {"no home: the user database",
         {{"XDG_STATE_HOME", nullptr},
          {"XDG_CACHE_HOME", nullptr},
          {"XDG_CONFIG_HOME", "/g"},
          {"HOME", nullptr}},
         userDatabase + "/.local/state/tablitsa",
         userDatabase + "/.local/state/tablitsa/copies",
         "/g/tablitsa"},
        {"a relative home: the user database",
         {{"XDG_STATE_HOME", nullptr},
          {"XDG_CACHE_HOME", nullptr},
          {"XDG_CONFIG_HOME", nullptr},
          {"HOME", "ann"}},
         userDatabase + "/.local/state/tablitsa",
         userDatabase + "/.local/state/tablitsa/copies",
         userDatabase + "/.config/tablitsa"},
    };
    for (const Case& k : cases) {
        RunInChild(k.what, {}, [&](ChildChecks& c) {
            for (const auto& [name, value] : k.environment) {
                // The 1 lets setenv replace an inherited value.
                value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
            }
            CHILD_EXPECT(c, UserFolderPath(UserFolder::kState) == k.state);
            CHILD_EXPECT(c, UserFolderPath(UserFolder::kCopies) == k.copies);
            CHILD_EXPECT(c, UserFolderPath(UserFolder::kConfig) == k.config);
        });
    }
}

}  // namespace
}  // namespace tablitsa::test
