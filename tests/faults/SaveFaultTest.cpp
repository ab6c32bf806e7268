// Saves that cannot succeed: each fails with an error that names the file and
// gives the system's reason, leaves the old file as it was (same bytes, same
// inode: it was never touched) and no temporary file or copy; once the cause
// is gone, the same save writes the table. Each runs on a plain file, written
// by rename, and on a hard-linked one, written in place behind a copy.

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FaultSupport.h"
#include "FileReference.h"
#include "TableReference.h"
#include "fileio/CutOffSave.h"
#include "fileio/SaveTemp.h"
#include "table/format/TableFileWriter.h"
#include "table/format/TableFormat.h"
#include "table/store/StringGrid.h"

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
          const std::optional<std::string>& reason, const ChildOptions& extra = {}) {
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
    ChildOptions options = extra;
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

// The copies of saves in place go to a scratch state folder, never the
// runner's home.
class ScratchState : public ::testing::Environment {
public:
    void SetUp() override {
        dir_.emplace();
        ::setenv("XDG_STATE_HOME", dir_->Path().c_str(), 1);
    }
    void TearDown() override { dir_.reset(); }

private:
    std::optional<TempDir> dir_;
};
[[maybe_unused]] ::testing::Environment* const kScratchState =
    ::testing::AddGlobalTestEnvironment(new ScratchState);

// The copies folder of this process's saves.
fs::path CopiesFolder() {
    return fs::path(std::getenv("XDG_STATE_HOME")) / "tablitsa" / "copies";
}

// The names in the copies folder; none when it is not there.
std::vector<std::string> Copies() {
    return fs::exists(CopiesFolder()) ? NamesIn(CopiesFolder()) : std::vector<std::string>{};
}

// A state folder of `user`'s own in `dir`, for a child saving as that user.
ChildOptions StateFolderOf(const TempDir& dir, uid_t user, const std::string& name = "state") {
    const fs::path state = dir / name;
    fs::create_directory(state);
    EXPECT_EQ(::chown(state.c_str(), user, user), 0);
    ChildOptions options;
    options.environment = {{"XDG_STATE_HOME", state.string()}};
    return options;
}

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

// The two ways an existing file is written: a plain file by rename, a file
// with a second name in place.
struct Layout {
    const char* what;
    bool hardLinked;
};
constexpr Layout kLayouts[] = {{"a plain file", false}, {"a hard-linked file", true}};

// Gives `target` the layout's second name; the names its folder then holds.
std::vector<std::string> Lay(const Layout& layout, const fs::path& target) {
    if (!layout.hardLinked) {
        return {"t.txt"};
    }
    fs::create_hard_link(target, target.parent_path() / "t-link.txt");
    return {"t-link.txt", "t.txt"};
}

TEST(SaveFaults, FileSizeLimit) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.what);
        TempDir dir;
        const fs::path target = FolderWithOldFile(dir, "f", 0755, 0644);
        const auto names = Lay(layout, target);
        const FileState before = StateOf(target);
        const std::string table = TableBytes(2000, "v");
        EXPECT_GT(table.size(), 64 * kKiB);

        Save(Who::FileSizeLimit, "past the file-size limit", target, table, std::strerror(EFBIG));
        EXPECT_EQ(StateOf(target), before);
        EXPECT_EQ(NamesIn(target.parent_path()), names);

        Save(Who::Root, "without the limit", target, table, std::nullopt);
        EXPECT_EQ(ReadFile(target), table);
        EXPECT_EQ(NamesIn(target.parent_path()), names);
    }
}

// A small tmpfs in a mount namespace of this test's own process; false when
// this machine does not allow one.
bool MountSmallTmpfs(const fs::path& mountPoint) {
    fs::create_directory(mountPoint);
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                   "size=64k,mode=0755") == 0;
}

// A real full file system of 64 KiB: a new table too large for it, written
// by rename or in place.
TEST(SaveFaults, FullFileSystem) {
    struct Case {
        const char* what;
        Layout layout;
        int oldRows, newRows;
    } cases[] = {
        {"a large table over a plain file", kLayouts[0], 1, 2000},
        {"a large table over a hard-linked file", kLayouts[1], 1, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path mountPoint = dir / "small";
        if (!MountSmallTmpfs(mountPoint)) {
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                         << "); SaveFaults.FileSizeLimit covers a short write";
        }
        const fs::path target = mountPoint / "t.txt";
        WriteFile(target, TableBytes(c.oldRows, "o"));
        const auto names = Lay(c.layout, target);
        const FileState before = StateOf(target);
        const std::string table = TableBytes(c.newRows, "v");

        Save(Who::Root, "on a full file system", target, table, std::strerror(ENOSPC));
        EXPECT_EQ(StateOf(target), before);
        EXPECT_EQ(NamesIn(mountPoint), names);

        // Room made: the same save goes through.
        EXPECT_EQ(::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
                          "size=1m,mode=0755"),
                  0)
            << std::strerror(errno);
        Save(Who::Root, "with room", target, table, std::nullopt);
        EXPECT_EQ(ReadFile(target), table);
        EXPECT_EQ(NamesIn(mountPoint), names);
        ::umount2(mountPoint.c_str(), MNT_DETACH);
    }
}

TEST(SaveFaults, TargetIsAFolder) {
    TempDir dir;
    const fs::path folder = dir / "chosen";
    fs::create_directory(folder);
    WriteFile(folder / "inside.txt", kOld);
    const std::string table = TableBytes(3, "v");

    Save(Who::Root, "a folder", folder, table, std::strerror(EISDIR));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"inside.txt"});
    EXPECT_EQ(ReadFile(folder / "inside.txt"), kOld);
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"chosen"});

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
        EXPECT_EQ(NamesIn(target.parent_path()), std::vector<std::string>{"t.txt"});

        EXPECT_EQ(::chmod(target.parent_path().c_str(), c.fixedFolder), 0);
        EXPECT_EQ(::chmod(target.c_str(), c.fixedFile), 0);
        Save(Who::Nobody, std::string(c.what) + ", then allowed", target, table, std::nullopt,
             StateFolderOf(dir, kNobody));
        EXPECT_EQ(ReadFile(target), table);
        EXPECT_EQ(NamesIn(target.parent_path()), std::vector<std::string>{"t.txt"});
    }
}

}  // namespace
}  // namespace tablitsa::faults

namespace tablitsa::faults {
namespace {

// A save in place whose copies folder is full, read-only or another user's
// writes nothing and says why; with a folder of the user's own, the same save
// writes the file and leaves no copy.
TEST(SaveFaults, CopiesFolderFullReadOnlyOrAnothers) {
    if (!CanTestAnotherUser()) {
        GTEST_SKIP() << "needs root to run a save as another user";
    }
    struct Case {
        const char* what;
        // Makes the state folder in `dir`; the texts the error must hold.
        std::function<fs::path(const TempDir& dir)> state;
        std::vector<std::string> said;
    } cases[] = {
        {"a state folder the user may not write",
         [](const TempDir& dir) {
             fs::create_directory(dir / "state");
             return dir / "state";
         },
         {"не удалось сохранить копию его прежнего содержимого в", "Файл не изменён"}},
        {"another user's copies folder",
         [](const TempDir& dir) {
             fs::create_directories(dir / "state/tablitsa/copies");
             EXPECT_EQ(::chown((dir / "state").c_str(), kNobody, kNobody), 0);
             EXPECT_EQ(::chown((dir / "state/tablitsa").c_str(), kNobody, kNobody), 0);
             EXPECT_EQ(::chown((dir / "state/tablitsa/copies").c_str(), tablitsa::test::kOtherUser,
                               tablitsa::test::kOtherUser),
                       0);
             return dir / "state";
         },
         {"не удалось сохранить копию его прежнего содержимого в", "Файл не изменён"}},
        {"a full copies folder",
         [](const TempDir& dir) {
             const fs::path small = dir / "small";
             if (!MountSmallTmpfs(small)) {
                 return fs::path();
             }
             EXPECT_EQ(::chmod(small.c_str(), 0777), 0);
             return small;
         },
         {"для копии его прежнего содержимого нужно 1 МБ в \"",
          "\", свободно 0 МБ. Файл не изменён."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path target = FolderWithOldFile(dir, "f", 0777, 0666);
        WriteFile(target, TableBytes(2000, "o"));
        const auto names = Lay(kLayouts[1], target);
        const fs::path state = c.state(dir);
        if (state.empty()) {
            GTEST_SKIP() << "cannot mount a small tmpfs here";
        }
        const FileState before = StateOf(target);
        const std::string table = TableBytes(50, "v");
        ChildOptions options;
        options.asUser = kNobody;
        options.environment = {{"XDG_STATE_HOME", state.string()}};
        const std::string copies = (state / "tablitsa/copies").string();
        RunInChild(c.what, options, [&](ChildChecks& check) {
            try {
                WriteTableFile(target.string(), table);
                CHILD_EXPECT(check, false);
            } catch (const TableFileError& e) {
                std::fprintf(stderr, "%s: %s\n", c.what, e.what());
                CHILD_EXPECT(check, e.Message().starts_with("Не удалось сохранить файл \"" +
                                                            target.string() + "\": "));
                CHILD_EXPECT(check, e.Message().find("\"" + copies + "\"") != std::string::npos);
                for (const std::string& text : c.said) {
                    CHILD_EXPECT(check, e.Message().find(text) != std::string::npos);
                }
            }
        });
        EXPECT_EQ(StateOf(target), before);
        EXPECT_EQ(NamesIn(target.parent_path()), names);
        if (fs::exists(copies)) {
            EXPECT_TRUE(NamesIn(copies).empty());
        }

        const ChildOptions own = StateFolderOf(dir, kNobody, "own-state");
        ChildOptions control = own;
        control.asUser = kNobody;
        Save(Who::Nobody, std::string(c.what) + ", then a folder of the user's", target, table,
             std::nullopt, control);
        EXPECT_EQ(ReadFile(target), table);
        EXPECT_EQ(StateOf(target).inode, before.inode);
        EXPECT_EQ(NamesIn(target.parent_path()), names);
        EXPECT_TRUE(NamesIn(dir / "own-state/tablitsa/copies").empty()) << "the copy was removed";
        if (std::string(c.what) == "a full copies folder") {
            ::umount2(state.c_str(), MNT_DETACH);
        }
    }
}

// Another user's file that the writer's group may write keeps its owner,
// group and mode, whether root writes it (by rename) or a member of the group
// (in place: a new file would be the writer's own).
TEST(SaveFaults, AnotherUsersGroupWritableFile) {
    if (!CanTestAnotherUser()) {
        GTEST_SKIP() << "needs root to own a file as another user";
    }
    const gid_t group = kNobody;  // nobody's own group, which the child keeps
    for (const Who who : {Who::Root, Who::Nobody}) {
        const char* what = who == Who::Root ? "written by root" : "written by the group";
        SCOPED_TRACE(what);
        TempDir dir;
        const fs::path target = FolderWithOldFile(dir, "f", 0777, 0664);
        ASSERT_EQ(::chown(target.c_str(), tablitsa::test::kOtherUser, group), 0);
        const FileState before = StateOf(target);
        const std::string table = TableBytes(50, "v");

        Save(who, what, target, table, std::nullopt, StateFolderOf(dir, kNobody));
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(ReadFile(target), table);
        EXPECT_EQ(st.st_uid, tablitsa::test::kOtherUser);
        EXPECT_EQ(st.st_gid, group);
        EXPECT_EQ(st.st_mode & 07777, 0664u);
        if (who == Who::Nobody) {
            EXPECT_EQ(st.st_ino, before.inode);
        }
        EXPECT_EQ(NamesIn(target.parent_path()), std::vector<std::string>{"t.txt"});
    }
}

// A save in place killed halfway: the old content is whole in the copy in
// the copies folder, which the next load finds torn. A save that was not
// agreed refuses, naming the copy; the copy's content can be put back, or the
// table written and the copy removed.
TEST(SaveFaults, KilledMidWriteInPlace) {
    // Several times the writer's buffer, so that the kill finds bytes written.
    const std::string table = TableBytes(200000, "v");
    ASSERT_GT(table.size(), 8u << 20);
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "restored from the copy" : "written over, the copy removed");
        TempDir dir;
        const fs::path target = FolderWithOldFile(dir, "f", 0755, 0644);
        const auto names = Lay(kLayouts[1], target);

        const pid_t writer = tablitsa::test::Spawn([&] {
            int pass = 0;
            SaveTableFile(target.string(), table.size(), [&](ByteSink& sink) {
                if (++pass == 1) {
                    sink.Write(table);  // the checks the copy records
                    return;
                }
                sink.Write(std::string_view(table).substr(0, table.size() / 2));
                std::raise(SIGKILL);
            });
            return 0;
        });
        ASSERT_EQ(tablitsa::test::ExitCode(writer), -1) << "the writer was not killed";
        ASSERT_NE(ReadFile(target), kOld) << "the kill came before any byte was written";
        EXPECT_EQ(NamesIn(target.parent_path()), names) << "nothing beside the file";
        const std::optional<CutOffSave> found = FindCutOffSave(target.string());
        ASSERT_TRUE(found);
        EXPECT_EQ(fs::path(found->copy).parent_path(), CopiesFolder());
        EXPECT_EQ(found->state, CutOffState::kTorn);
        const std::optional<CutOffSave> byLink =
            FindCutOffSave((target.parent_path() / "t-link.txt").string());
        ASSERT_TRUE(byLink) << "found by the other name too";
        EXPECT_EQ(byLink->copy, found->copy);

        const std::string halfWritten = ReadFile(target);
        Save(Who::Root, "over the left copy", target, table, "\"" + found->copy + "\"");
        EXPECT_EQ(ReadFile(target), halfWritten);
        EXPECT_EQ(Copies().size(), 1u);

        const std::string expected = restore ? kOld : table;
        if (restore) {
            RestoreFromCutOffCopy(target.string(), *found);
        } else {
            SaveTableFile(target.string(), table.size(), [&](ByteSink& sink) { sink.Write(table); },
                          {std::nullopt, found->copy});
        }
        EXPECT_EQ(ReadFile(target), expected);
        EXPECT_EQ(ReadFile(target.parent_path() / "t-link.txt"), expected);
        EXPECT_EQ(NamesIn(target.parent_path()), names);
        EXPECT_FALSE(FindCutOffSave(target.string()));
        EXPECT_TRUE(Copies().empty());
    }
}

// A save by rename killed while it writes: an unnamed temporary file goes
// with the process; a named one (no unnamed files) is removed by the next
// save, since no living writer holds it locked.
TEST(SaveFaults, KilledMidWriteByRename) {
    const std::string table = TableBytes(200000, "v");
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
        TempDir dir;
        const fs::path target = FolderWithOldFile(dir, "f", 0755, 0644);
        const pid_t writer = tablitsa::test::Spawn([&] {
            SaveTemp::RefuseUnnamedForTests(!unnamed);
            SaveTableFile(target.string(), table.size(), [&](ByteSink& sink) {
                sink.Write(std::string_view(table).substr(0, table.size() / 2));
                std::raise(SIGKILL);
            });
            return 0;
        });
        ASSERT_EQ(tablitsa::test::ExitCode(writer), -1) << "the writer was not killed";
        EXPECT_EQ(ReadFile(target), kOld);
        const auto names = NamesIn(target.parent_path());
        if (unnamed) {
            EXPECT_EQ(names, std::vector<std::string>{"t.txt"});
        } else {
            ASSERT_EQ(names.size(), 2u);
            EXPECT_EQ(names[0].rfind(".t.txt.tablitsa-save-", 0), 0u) << names[0];
        }
        WriteTableFile(target.string(), table);
        EXPECT_EQ(ReadFile(target), table);
        EXPECT_EQ(NamesIn(target.parent_path()), std::vector<std::string>{"t.txt"});
    }
}

// A save in place killed while it copies the old content (by the file-size
// limit's signal): the copy's name never holds a part of it, with unnamed
// files and without (as on vfat or NFS); nothing is left beside the file, and
// the next save clears what was left in the copies folder.
TEST(SaveFaults, KilledWhileCopying) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed copy" : "named copy");
        TempDir dir;
        const fs::path target = dir / "t.txt";
        const std::string old = TableBytes(2000, "o");
        ASSERT_GT(old.size(), 64 * kKiB);
        WriteFile(target, old);
        const auto names = Lay(kLayouts[1], target);
        const std::string table = TableBytes(3, "v");

        const pid_t writer = tablitsa::test::Spawn([&] {
            SaveTemp::RefuseUnnamedForTests(!unnamed);
            struct rlimit fsize {};
            ::getrlimit(RLIMIT_FSIZE, &fsize);
            fsize.rlim_cur = 16 * kKiB;
            ::setrlimit(RLIMIT_FSIZE, &fsize);
            WriteTableFile(target.string(), table);
            return 0;
        });
        ASSERT_EQ(tablitsa::test::ExitCode(writer), -1) << "the writer was not killed";
        EXPECT_EQ(ReadFile(target), old);
        EXPECT_EQ(NamesIn(dir.Path()), names);
        EXPECT_FALSE(FindCutOffSave(target.string()));
        EXPECT_EQ(Copies().size(), unnamed ? 0u : 1u)
            << "a named copy's temporary file stays until the next save";

        WriteTableFile(target.string(), table);
        EXPECT_EQ(ReadFile(target), table);
        EXPECT_EQ(NamesIn(dir.Path()), names);
        EXPECT_TRUE(Copies().empty());
    }
}

}  // namespace
}  // namespace tablitsa::faults

namespace tablitsa::faults {
namespace {

constexpr uid_t kSaver = kNobody;
constexpr uid_t kPlanter = tablitsa::test::kOtherUser;

// A link at `link` to `to`, owned by `owner` as if that user had made it.
void PlantLink(const fs::path& to, const fs::path& link, uid_t owner) {
    fs::create_symlink(to, link);
    ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0) << std::strerror(errno);
}

// Links are followed as the kernel's protected-links rule would follow them
// for the saver, whatever the machine's setting: in a sticky folder that all
// may write (like /tmp), only the saver's own links and those of the folder's
// owner; anywhere else, any link.
TEST(SaveFaults, LinksFollowedOnlyAsTheKernelWould) {
    if (!CanTestAnotherUser()) {
        GTEST_SKIP() << "needs root to plant links as another user";
    }
    const std::string refused =
        "символическая ссылка другого пользователя в общей папке; "
        "запись через неё запрещена.";
    struct Case {
        const char* what;
        const char* link;  // in shared/ or home/
        uid_t owner;
        const char* to;  // in home/
        bool followed;
    } cases[] = {
        {"another user's link to an existing file", "shared/report.txt", kPlanter, "notes.txt",
         false},
        {"another user's link to a missing file", "shared/dangling.txt", kPlanter, ".bash_login",
         false},
        {"another user's link to the saver's folder", "shared/dir", kPlanter, "", false},
        {"the saver's own link in the shared folder", "shared/mine.txt", kSaver, "notes.txt", true},
        {"the shared folder's owner's link", "shared/admin.txt", 0, "notes.txt", true},
        {"another user's link in the saver's own folder", "home/link.txt", kPlanter, "notes.txt",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path shared = dir / "shared", home = dir / "home";
        fs::create_directory(shared);
        fs::create_directory(home);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        ASSERT_EQ(::chown(home.c_str(), kSaver, kSaver), 0);
        WriteFile(home / "notes.txt", kOld);
        ASSERT_EQ(::chown((home / "notes.txt").c_str(), kSaver, kSaver), 0);
        const fs::path link = dir / c.link;
        PlantLink(home / c.to, link, c.owner);
        // Through a link to a folder, the file saved is in that folder.
        const fs::path saved = fs::is_directory(link) ? link / "notes.txt" : link;
        const fs::path reached = home / (std::string(c.to).empty() ? "notes.txt" : c.to);
        const std::string table = TableBytes(20, "v");

        const auto namesBefore = NamesIn(home);
        if (c.followed) {
            Save(Who::Nobody, c.what, saved, table, std::nullopt);
            EXPECT_EQ(ReadFile(reached), table);
        } else {
            const std::string expected = "\"" + link.string() + "\" — " + refused;
            ChildOptions asSaver;
            asSaver.asUser = kSaver;
            RunInChild(c.what, asSaver, [&](ChildChecks& check) {
                try {
                    WriteTableFile(saved.string(), table);
                    CHILD_EXPECT(check, false);
                } catch (const TableFileError& e) {
                    std::fprintf(stderr, "%s: %s\n", c.what, e.what());
                    CHILD_EXPECT(check, e.Message() == expected);
                }
            });
            EXPECT_EQ(ReadFile(home / "notes.txt"), kOld);
        }
        EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
        EXPECT_EQ(NamesIn(home), namesBefore) << "nothing made in the saver's folder";
    }
}

}  // namespace
}  // namespace tablitsa::faults

namespace tablitsa::faults {
namespace {

// Another user's entries at every name the previous release kept a copy
// under beside the table (a file, a hard link to a file of the saver's, a
// FIFO, a folder, a link) in a shared sticky folder block no save and are
// neither opened, followed nor removed: the save, by rename or in place, ends
// and writes only the table, and the next load finds nothing to ask about.
TEST(SaveFaults, AnotherUsersEntriesAtTheOldCopyNamesAreLeftAlone) {
    if (!CanTestAnotherUser()) {
        GTEST_SKIP() << "needs root to plant files as another user";
    }
    struct Planted {
        const char* what;
        bool chownToPlanter;
        std::function<void(const fs::path& at, const fs::path& saversFile)> plant;
    } planted[] = {
        {"a file", true, [](const fs::path& at, const fs::path&) { WriteFile(at, "theirs"); }},
        {"a hard link to a file of the saver's", false,
         [](const fs::path& at, const fs::path& saversFile) {
             fs::create_hard_link(saversFile, at);
         }},
        {"a FIFO", true,
         [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }},
        {"a folder", true, [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
        {"a link", true,
         [](const fs::path& at, const fs::path& saversFile) {
             fs::create_symlink(saversFile, at);
         }},
    };
    const std::vector<std::string> oldNames = {".t.txt.tablitsa-backup",
                                               ".t.txt.tablitsa-backup.check",
                                               ".t.txt.tablitsa-backup.check-new"};
    for (const Planted& p : planted) {
        for (const Layout& layout : kLayouts) {
            SCOPED_TRACE(std::string(p.what) + ", " + layout.what);
            TempDir dir;
            const fs::path shared = dir / "shared";
            fs::create_directory(shared);
            ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
            const fs::path target = shared / "t.txt";
            const fs::path saversFile = dir / "mine.txt";
            WriteFile(target, kOld);
            WriteFile(saversFile, kOld);
            ASSERT_EQ(::chown(target.c_str(), kSaver, kSaver), 0);
            ASSERT_EQ(::chown(saversFile.c_str(), kSaver, kSaver), 0);
            ASSERT_EQ(::chmod(saversFile.c_str(), 0600), 0);
            auto names = Lay(layout, target);
            for (const std::string& name : oldNames) {
                p.plant(shared / name, saversFile);
                if (p.chownToPlanter) {
                    ASSERT_EQ(::lchown((shared / name).c_str(), kPlanter, kPlanter), 0);
                }
                names.push_back(name);
            }
            std::sort(names.begin(), names.end());
            const auto plantedType = fs::symlink_status(shared / oldNames[0]).type();
            const ino_t inode = StateOf(target).inode;
            const std::string table = TableBytes(50, "v");

            ChildOptions options = StateFolderOf(dir, kSaver);
            options.asUser = kSaver;
            options.hangSeconds = 60;  // a FIFO opened would hang the save
            RunInChild(layout.what, options, [&](ChildChecks& check) {
                try {
                    WriteTableFile(target.string(), table);
                } catch (const TableFileError& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    CHILD_EXPECT(check, false);
                }
                // The next load: nothing to restore, nothing to name.
                CHILD_EXPECT(check, !FindCutOffSave(target.string()));
                CHILD_EXPECT(check, FindLegacyCopies(target.string()).empty());
            });
            EXPECT_EQ(ReadFile(target), table);
            EXPECT_EQ(StateOf(target).inode == inode, layout.hardLinked) << "in place or not";
            EXPECT_EQ(NamesIn(shared), names);
            for (const std::string& name : oldNames) {
                EXPECT_EQ(fs::symlink_status(shared / name).type(), plantedType) << name;
                if (std::string(p.what) == "a file") {
                    EXPECT_EQ(ReadFile(shared / name), "theirs");
                }
            }
            EXPECT_EQ(ReadFile(saversFile), kOld) << "nothing written through a link";
            EXPECT_TRUE(!fs::exists(dir / "state/tablitsa/copies") ||
                        NamesIn(dir / "state/tablitsa/copies").empty());
        }
    }
}

}  // namespace
}  // namespace tablitsa::faults
