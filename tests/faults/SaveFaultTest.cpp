// Saves that cannot succeed: each fails with an error that names the file and
// gives the system's reason, leaves the old file as it was (same bytes, same
// inode: it was never touched) and no temporary file; once the cause is gone,
// the same save writes the table.

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "FaultSupport.h"
#include "StringGrid.h"
#include "TableFileWriter.h"
#include "TableFormat.h"

namespace tablitsa::faults {
namespace {

constexpr std::size_t kKiB = 1024;

// The bytes Save writes for a grid of `rows` rows of eight cells.
std::string TableBytes(int rows, const std::string& tag) {
    StringGrid grid;
    grid.SetColCount(8);
    grid.SetRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 8; ++c) {
            grid.SetCell(c, r, tag + std::to_string(c) + "x" + std::to_string(r));
        }
    }
    return JoinTableLines(BuildTableLines(grid));
}

enum class Who {
    Root,           // this process
    Nobody,         // a child that gave up root
    FileSizeLimit,  // a child with a 64 KiB file-size limit
};

// Saves `bytes` to `target` as `who`; with a reason the save must fail with an
// error naming the target and giving that reason, without one it must succeed.
void Save(Who who, const std::string& what, const fs::path& target, const std::string& bytes,
          const std::optional<std::string>& reason) {
    auto body = [&](ChildChecks& check) {
        std::optional<std::string> error;
        try {
            WriteTableFile(target.string(), bytes);
        } catch (const TableFileError& e) {
            error = e.what();
        }
        if (error) {
            std::fprintf(stderr, "%s: %s\n", what.c_str(), error->c_str());
        }
        if (reason) {
            CHILD_EXPECT(check,
                         error && error->find("\"" + target.string() + "\"") != std::string::npos);
            CHILD_EXPECT(check, error && error->find(*reason) != std::string::npos);
        } else {
            CHILD_EXPECT(check, !error);
        }
    };
    if (who == Who::Root) {
        ChildChecks check;
        body(check);
        EXPECT_EQ(check.failed, 0) << what;
        return;
    }
    ChildOptions options;
    if (who == Who::Nobody) {
        options.asUser = kNobody;
    }
    if (who == Who::FileSizeLimit) {
        options.fileSizeLimit = 64 * kKiB;
    }
    RunInChild(what, options, body);
}

struct FileState {
    std::string bytes;
    ino_t inode = 0;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return {ReadFile(p), st.st_ino};
}

const std::string kOld = "--Old (Table)--\r\nkept (as it was)\r\n";

// A folder `name` in `dir` holding the old table file t.txt.
fs::path FolderWithOldFile(const TempDir& dir, const std::string& name, mode_t folderMode,
                           mode_t fileMode) {
    const fs::path folder = dir / name;
    fs::create_directory(folder);
    WriteFile(folder / "t.txt", kOld);
    EXPECT_EQ(::chmod((folder / "t.txt").c_str(), fileMode), 0);
    EXPECT_EQ(::chmod(folder.c_str(), folderMode), 0);
    return folder / "t.txt";
}

TEST(SaveFaults, FileSizeLimit) {
    TempDir dir;
    const fs::path target = FolderWithOldFile(dir, "f", 0755, 0644);
    const FileState before = StateOf(target);
    const std::string table = TableBytes(2000, "v");
    ASSERT_GT(table.size(), 64 * kKiB);

    Save(Who::FileSizeLimit, "past the file-size limit", target, table, std::strerror(EFBIG));
    EXPECT_EQ(StateOf(target), before);
    EXPECT_EQ(Entries(target.parent_path()), std::vector<std::string>{"t.txt"});

    Save(Who::Root, "without the limit", target, table, std::nullopt);
    EXPECT_EQ(ReadFile(target), table);
    EXPECT_EQ(Entries(target.parent_path()), std::vector<std::string>{"t.txt"});
}

// A real full file system: a tmpfs of 64 KiB in a mount namespace of this
// test's own process.
TEST(SaveFaults, FullFileSystem) {
    TempDir dir;
    const fs::path mountPoint = dir / "small";
    fs::create_directory(mountPoint);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") !=
            0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); SaveFaults.FileSizeLimit covers a short write";
    }
    const fs::path target = mountPoint / "t.txt";
    WriteFile(target, kOld);
    const FileState before = StateOf(target);
    const std::string table = TableBytes(2000, "v");
    ASSERT_GT(table.size(), 64 * kKiB);

    Save(Who::Root, "on a full file system", target, table, std::strerror(ENOSPC));
    EXPECT_EQ(StateOf(target), before);
    EXPECT_EQ(Entries(mountPoint), std::vector<std::string>{"t.txt"});

    // Room made: the same save goes through.
    ASSERT_EQ(::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
                      "size=1m,mode=0755"),
              0)
        << std::strerror(errno);
    Save(Who::Root, "with room", target, table, std::nullopt);
    EXPECT_EQ(ReadFile(target), table);
    EXPECT_EQ(Entries(mountPoint), std::vector<std::string>{"t.txt"});
    ::umount2(mountPoint.c_str(), MNT_DETACH);
}

TEST(SaveFaults, TargetIsAFolder) {
    TempDir dir;
    const fs::path folder = dir / "chosen";
    fs::create_directory(folder);
    WriteFile(folder / "inside.txt", kOld);
    const std::string table = TableBytes(3, "v");

    Save(Who::Root, "a folder", folder, table, std::strerror(EISDIR));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"inside.txt"});
    EXPECT_EQ(ReadFile(folder / "inside.txt"), kOld);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"chosen"});

    Save(Who::Root, "a file in it", folder / "t.txt", table, std::nullopt);
    EXPECT_EQ(ReadFile(folder / "t.txt"), table);
}

// Root passes every permission check, so these saves run as nobody. Each
// ends with the same child saving once the rights allow it: the control that
// the child could write at all.
TEST(SaveFaults, NoRightToWrite) {
    if (!CanTestAnotherUser()) {
        GTEST_SKIP() << "needs root to run a save as another user";
    }
    struct Case {
        const char* what;
        mode_t folderMode, fileMode;    // as the user finds them
        mode_t fixedFolder, fixedFile;  // once an administrator lets them save
    } cases[] = {
        {"a folder without write permission", 0755, 0666, 0777, 0666},
        {"a read-only target", 0777, 0444, 0777, 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path target = FolderWithOldFile(dir, "f", c.folderMode, c.fileMode);
        const FileState before = StateOf(target);
        const std::string table = TableBytes(50, "v");

        Save(Who::Nobody, c.what, target, table, std::strerror(EACCES));
        EXPECT_EQ(StateOf(target), before);
        EXPECT_EQ(Entries(target.parent_path()), std::vector<std::string>{"t.txt"});

        ASSERT_EQ(::chmod(target.parent_path().c_str(), c.fixedFolder), 0);
        ASSERT_EQ(::chmod(target.c_str(), c.fixedFile), 0);
        Save(Who::Nobody, std::string(c.what) + ", then allowed", target, table, std::nullopt);
        EXPECT_EQ(ReadFile(target), table);
        EXPECT_EQ(Entries(target.parent_path()), std::vector<std::string>{"t.txt"});
    }
}

}  // namespace
}  // namespace tablitsa::faults
