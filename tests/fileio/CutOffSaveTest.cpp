#include "fileio/CutOffSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SaveBytes.h"
#include "ScratchFiles.h"
#include "fileio/BackupCopy.h"
#include "fileio/Crc32c.h"
#include "fileio/FileDescriptor.h"
#include "fileio/SaveFile.h"
#include "fileio/SaveTemp.h"
#include "fileio/SystemError.h"
#include "fileio/UserFolders.h"

namespace tablitsa {
namespace {

namespace fs = std::filesystem;
using test::NamesIn;
using test::ReadFile;
using test::Save;
using test::TempDir;
using test::WriteFile;

constexpr std::uint64_t kPiece = TextChecks::kPieceBytes;

TEST(Crc32c, MatchesTheStandardCheckAndTheTableInAnyPieces) {
    Crc32c check;
    check.Update("123456789");
    EXPECT_EQ(check.Value(), 0xE3069283u);
    EXPECT_EQ(Crc32cByTable("123456789"), 0xE3069283u);
    EXPECT_EQ(Crc32c().Value(), 0u);

    std::mt19937 random(7);
    std::string bytes(100'003, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        Crc32c pieces;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            pieces.Update(std::string_view(bytes).substr(at, piece));
        }
        EXPECT_EQ(pieces.Value(), Crc32cByTable(bytes)) << piece;
    }
}

TEST(Crc32Ieee, MatchesTheStandardCheck) {
    EXPECT_EQ(Crc32Ieee("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32Ieee("a"), 0xE8B7BE43u);
    EXPECT_EQ(Crc32Ieee(""), 0u);
}

// The process's state folder, for the copies, set to a scratch folder while
// the object lives.
class StateFolder {
public:
    StateFolder() {
        if (const char* was = std::getenv("XDG_STATE_HOME")) {
            was_ = was;
        }
        ::setenv("XDG_STATE_HOME", dir_.Path().c_str(), 1);
    }
    ~StateFolder() {
        was_ ? ::setenv("XDG_STATE_HOME", was_->c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;
    fs::path Copies() const { return dir_ / "tablitsa/copies"; }

private:
    TempDir dir_;
    std::optional<std::string> was_;
};

// Every save in place of these tests keeps its copy in a scratch folder,
// never in the runner's home.
class ScratchStateEnvironment : public ::testing::Environment {
public:
    void SetUp() override { state_.emplace(); }
    void TearDown() override { state_.reset(); }

private:
    std::optional<StateFolder> state_;
};
[[maybe_unused]] ::testing::Environment* const kScratchState =
    ::testing::AddGlobalTestEnvironment(new ScratchStateEnvironment);

std::string Bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>('a' + random() % 26);
    }
    return bytes;
}

// The copy a save in place of `file` makes before it writes `newText`, as a
// save killed right after it leaves it.
void LeaveCopy(const fs::path& file, const std::string& newText) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.Valid());
    struct stat st {};
    ASSERT_EQ(::fstat(fd.Get(), &st), 0);
    TextChecker checker;
    checker.Write(newText);
    CopyRecord record;
    record.file = *KeyOf(fd.Get());
    record.path = file.string();
    record.savedNs = 1'700'000'000'000'000'000;
    record.oldLength = static_cast<std::uint64_t>(st.st_size);
    record.newText = checker.Checks();
    std::vector<char> buffer(64 * 1024);
    BackupCopy copy = BackupCopy::Make(CopiesFolder::Open(file.string()), fd.Get(), record, buffer,
                                       file.string(), false);
    (void)copy;  // killed here: the copy stays
}

// A load looks at the copy a save in place left and the file as it finds it:
// only a file torn by the save (the new text up to a point, the old after it)
// is offered back by default, and the restore gives the old bytes and time
// exactly; a whole file, old or new, settles the copy; a file changed since
// is asked about without that default; a copy of another file that had the
// same inode is never restored. The file is found by either hard-link name.
TEST(CutOffSave, ALoadTellsTheCopysStateAndRestoresTornFilesExactly) {
    const std::string oldText = Bytes(3 * kPiece + 4321, 1);
    const std::string longer = Bytes(4 * kPiece + 77, 2);
    const std::string shorter = Bytes(kPiece + 99, 3);
    const auto torn = [&](const std::string& newText, std::uint64_t at) {
        return at >= oldText.size() ? newText.substr(0, at)
                                    : newText.substr(0, at) + oldText.substr(at);
    };
    std::string changedNew = longer;
    changedNew[10] ^= 1;
    std::string changedOld = oldText;
    changedOld[oldText.size() - 5] ^= 1;
    struct Case {
        const char* what;
        std::string newText;
        std::string fileAfter;
        CutOffState state;
        bool byOtherName = false;
        bool anotherFilesCopy = false;
    } cases[] = {
        {"wholly old", longer, oldText, CutOffState::kSettled},
        {"wholly new, longer", longer, longer, CutOffState::kSettled},
        {"wholly new, shorter", shorter, shorter, CutOffState::kSettled},
        {"torn after one byte", longer, torn(longer, 1), CutOffState::kTorn},
        {"torn at a piece's end", longer, torn(longer, kPiece), CutOffState::kTorn},
        {"torn inside a piece", longer, torn(longer, 2 * kPiece + 12345), CutOffState::kTorn},
        {"torn past the old end", longer, torn(longer, 3 * kPiece + 9000), CutOffState::kTorn},
        {"shorter, written but not yet cut", shorter, torn(shorter, shorter.size()),
         CutOffState::kTorn},
        {"torn, opened by its other name", longer, torn(longer, kPiece + 5), CutOffState::kTorn,
         true},
        {"new, then changed by another program", longer, changedNew, CutOffState::kChanged},
        {"old, then changed by another program", longer, changedOld, CutOffState::kChanged},
        {"new text torn, then cut short by another", longer, torn(longer, kPiece + 5).substr(0, 99),
         CutOffState::kChanged},
        {"a reused inode: another file's copy", longer, torn(longer, kPiece), CutOffState::kForeign,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateFolder state;
        TempDir dir;
        const fs::path file = dir / "t.txt";
        const fs::path other = dir / "other-name.txt";
        WriteFile(file, oldText);
        fs::create_hard_link(file, other);
        const timespec oldTimes[2] = {{0, UTIME_OMIT}, {978'307'200, 123'456'789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), oldTimes, 0), 0);
        if (c.anotherFilesCopy) {
            // The copy of a file gone since, whose inode this file now has.
            const fs::path gone = dir / "gone.txt";
            WriteFile(gone, oldText);
            ASSERT_NO_FATAL_FAILURE(LeaveCopy(gone, c.newText));
            struct stat goneSt {
            }, fileSt{};
            ASSERT_EQ(::stat(gone.c_str(), &goneSt), 0);
            ASSERT_EQ(::stat(file.c_str(), &fileSt), 0);
            fs::rename(state.Copies() / CopyName({goneSt.st_dev, goneSt.st_ino, {}}),
                       state.Copies() / CopyName({fileSt.st_dev, fileSt.st_ino, {}}));
            fs::remove(gone);
        } else {
            ASSERT_NO_FATAL_FAILURE(LeaveCopy(file, c.newText));
        }
        ASSERT_EQ(NamesIn(state.Copies()).size(), 1u);
        {
            // Written in place, as the save writes.
            const FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
            ASSERT_EQ(::pwrite(fd.Get(), c.fileAfter.data(), c.fileAfter.size(), 0),
                      static_cast<ssize_t>(c.fileAfter.size()));
            ASSERT_EQ(::ftruncate(fd.Get(), static_cast<off_t>(c.fileAfter.size())), 0);
        }
        const fs::path opened = c.byOtherName ? other : file;
        const std::optional<CutOffSave> found = FindCutOffSave(opened.string());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->state, c.state);
        EXPECT_EQ(fs::path(found->copy).parent_path(), state.Copies());
        EXPECT_EQ(found->cutOffNs, 1'700'000'000'000'000'000);
        EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"other-name.txt", "t.txt"}))
            << "nothing beside the file";

        if (c.state == CutOffState::kForeign) {
            EXPECT_ANY_THROW(RestoreFromCutOffCopy(opened.string(), *found));
            EXPECT_EQ(ReadFile(file), c.fileAfter);
            SetCutOffCopyAside(*found);
            EXPECT_FALSE(FindCutOffSave(opened.string())) << "named once";
            continue;
        }
        if (c.state != CutOffState::kSettled) {
            RestoreFromCutOffCopy(opened.string(), *found);
            EXPECT_EQ(ReadFile(file), oldText);
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtim.tv_sec, oldTimes[1].tv_sec);
            EXPECT_EQ(st.st_mtim.tv_nsec, oldTimes[1].tv_nsec);
        } else {
            RemoveCutOffCopy(*found);
            EXPECT_EQ(ReadFile(file), c.fileAfter);
        }
        EXPECT_TRUE(NamesIn(state.Copies()).empty());
        EXPECT_FALSE(FindCutOffSave(opened.string()));
    }
}

// A save in place leaves nothing beside the file and nothing in the copies
// folder; a save over a left copy that the saver agreed to drop replaces it,
// in place or by rename, and one not agreed is refused, naming the copy.
TEST(CutOffSave, ALeftCopyIsWrittenOverOnlyWhenAgreed) {
    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "in place" : "by rename");
        StateFolder state;
        TempDir dir;
        const fs::path file = dir / "t.txt";
        WriteFile(file, "the old whole version\r\n");
        std::vector<std::string> names = {"t.txt"};
        if (hardLinked) {
            fs::create_hard_link(file, dir / "other-name");
            names.insert(names.begin(), "other-name");
        }
        ASSERT_NO_FATAL_FAILURE(LeaveCopy(file, "new\r\n"));
        WriteFile(file, "half written\r\n");
        const std::optional<std::string> copy = PreviewSave(file.string()).leftCopy;
        ASSERT_TRUE(copy);
        EXPECT_EQ(fs::path(*copy).parent_path(), state.Copies());
        try {
            Save(file, "new\r\n");
            ADD_FAILURE() << "saved over a left copy";
        } catch (const SystemError& e) {
            EXPECT_NE(e.Message().find("\"" + *copy + "\""), std::string::npos) << e.Message();
            EXPECT_EQ(e.ErrorNumber(), EEXIST);
        }
        EXPECT_EQ(ReadFile(file), "half written\r\n");

        SaveOptions agreed;
        agreed.leftCopyToRemove = copy;
        SaveFile(
            file.string(), 5, [](ByteSink& sink) { sink.Write("new\r\n"); }, agreed);
        EXPECT_EQ(ReadFile(file), "new\r\n");
        EXPECT_EQ(NamesIn(dir.Path()), names);
        EXPECT_TRUE(NamesIn(state.Copies()).empty());
        Save(file, "again\r\n");
        EXPECT_EQ(NamesIn(dir.Path()), names);
        EXPECT_TRUE(NamesIn(state.Copies()).empty());
    }
}

// Only the user's own regular file with one link and mode 0600 in the
// copies folder is ever read as a copy.
TEST(CutOffSave, OnlyTheUsersOwnPrivateSingleLinkFileIsACopy) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& copy, const fs::path& dir)> spoil;
    } cases[] = {
        {"a second link", [](const fs::path& copy,
                             const fs::path& dir) { fs::create_hard_link(copy, dir / "link"); }},
        {"mode 0644", [](const fs::path& copy, const fs::path&) { ::chmod(copy.c_str(), 0644); }},
        {"a link to a copy",
         [](const fs::path& copy, const fs::path& dir) {
             fs::rename(copy, dir / "real");
             fs::create_symlink(dir / "real", copy);
         }},
        {"a FIFO",
         [](const fs::path& copy, const fs::path&) {
             fs::remove(copy);
             ::mkfifo(copy.c_str(), 0600);
         }},
        {"another user's",
         [](const fs::path& copy, const fs::path&) { ::chown(copy.c_str(), test::kOtherUser, 0); }},
    };
    for (const Case& c : cases) {
        if (std::string(c.what) == "another user's" && !test::CanTestAnotherUser()) {
            continue;
        }
        SCOPED_TRACE(c.what);
        StateFolder state;
        TempDir dir;
        const fs::path file = dir / "t.txt";
        WriteFile(file, "old\r\n");
        ASSERT_NO_FATAL_FAILURE(LeaveCopy(file, "new text\r\n"));
        WriteFile(file, "neW\r\n");
        ASSERT_TRUE(FindCutOffSave(file.string()));
        c.spoil(state.Copies() / NamesIn(state.Copies()).front(), dir.Path());
        EXPECT_FALSE(FindCutOffSave(file.string()));
        EXPECT_FALSE(PreviewSave(file.string()).leftCopy);
    }
}

// What a save killed by rename left beside the file is removed by the next
// save of it: the user's own unlocked temporary files of that file's name,
// nothing else.
TEST(CutOffSave, ANextSaveRemovesTheTemporaryFilesAKilledSaveLeft) {
    TempDir dir;
    const fs::path file = dir / "t.txt";
    WriteFile(file, "old\r\n");
    const std::vector<std::string> left = {".t.txt.tablitsa-save-aB3xYz",
                                           ".t.txt.tablitsa-save-locked"};
    const std::vector<std::string> kept = {
        ".t.txt.tablitsa-save-locked",   // a save still writing it
        ".t.txt.tablitsa-save-longer1",  // not a name the program makes
        ".u.txt.tablitsa-save-abcdef",   // another file's
        ".t.txt.tablitsa-save-others",   // another user's
        ".t.txt.AbCdEf",                 // not the program's own form
    };
    for (const std::string& name : left) {
        WriteFile(dir / name, "part");
    }
    for (const std::string& name : kept) {
        WriteFile(dir / name, "part");
    }
    if (test::CanTestAnotherUser()) {
        ASSERT_EQ(::chown((dir / ".t.txt.tablitsa-save-others").c_str(), test::kOtherUser,
                          test::kOtherUser),
                  0);
    }
    const FileDescriptor held(
        ::open((dir / ".t.txt.tablitsa-save-locked").c_str(), O_RDWR | O_CLOEXEC));
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(held.Get(), F_OFD_SETLK, &lock), 0);

    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
        SaveTemp::RefuseUnnamedForTests(!unnamed);
        Save(file, "new\r\n");
        SaveTemp::RefuseUnnamedForTests(false);
        EXPECT_EQ(ReadFile(file), "new\r\n");
        std::vector<std::string> expected = kept;
        if (!test::CanTestAnotherUser()) {
            std::erase(expected, ".t.txt.tablitsa-save-others");
        }
        expected.push_back("t.txt");
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> names = NamesIn(dir.Path());
        if (!test::CanTestAnotherUser()) {
            std::erase(names, ".t.txt.tablitsa-save-others");
        }
        EXPECT_EQ(names, expected);
    }
}

// The previous release's copies beside a table are named once: only the
// user's own single-link regular files, never opened; kept ones are not
// named again, removed ones are gone.
TEST(CutOffSave, ThePreviousReleasesCopiesAreNamedOnce) {
    StateFolder state;
    TempDir dir;
    const fs::path file = dir / "t.txt";
    WriteFile(file, "table\r\n");
    WriteFile(dir / ".t.txt.tablitsa-backup", "old\r\n");
    WriteFile(dir / ".t.txt.tablitsa-backup.check", "length=1 crc32c=00000000\n");
    WriteFile(dir / "mine", "x");
    fs::create_hard_link(dir / "mine", dir / ".t.txt.tablitsa-backup.check-new");
    std::vector<LegacyCopy> found = FindLegacyCopies(file.string());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, (dir / ".t.txt.tablitsa-backup").string());
    EXPECT_EQ(found[1].path, (dir / ".t.txt.tablitsa-backup.check").string());

    KeepLegacyCopies(file.string(), {found[0]});
    found = FindLegacyCopies(file.string());
    ASSERT_EQ(found.size(), 1u) << "the kept one is not named again";
    RemoveLegacyCopies(file.string(), found);
    EXPECT_TRUE(FindLegacyCopies(file.string()).empty());
    EXPECT_EQ(NamesIn(dir.Path()),
              (std::vector<std::string>{".t.txt.tablitsa-backup",
                                        ".t.txt.tablitsa-backup.check-new", "mine", "t.txt"}));
}

// A path that ends in '/' names a folder: refused before anything is
// written, even when a file has that name without it.
TEST(SaveFile, APathEndingInASlashIsRefused) {
    TempDir dir;
    WriteFile(dir / "t.txt", "old\r\n");
    for (const std::string& path : {(dir / "t.txt").string() + "/", (dir / "new").string() + "/"}) {
        try {
            Save(path, "x\r\n");
            ADD_FAILURE() << "saved to " << path;
        } catch (const SystemError& e) {
            EXPECT_EQ(e.Message(), "Не удалось сохранить файл \"" + path + "\": это имя папки.");
        }
    }
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"t.txt"});
    EXPECT_EQ(ReadFile(dir / "t.txt"), "old\r\n");
}

}  // namespace
}  // namespace tablitsa

namespace tablitsa {
namespace {

// A file written whole whose left copy cannot be removed is saved: the save
// returns and tells who listens which copy stays and why; without a
// listener the error says the file is written and names the copy.
TEST(SaveFile, ACopyThatCannotBeRemovedFailsNoSave) {
    if (!test::CanTestAnotherUser()) {
        GTEST_SKIP() << "needs root to run a save as a user the folder's rights bind";
    }
    for (const bool listened : {true, false}) {
        SCOPED_TRACE(listened ? "told to a listener" : "thrown");
        TempDir dir;
        const fs::path folder = dir / "f", state = dir / "state";
        fs::create_directory(folder);
        fs::create_directory(state);
        ASSERT_EQ(::chown(folder.c_str(), test::kNobody, test::kNobody), 0);
        ASSERT_EQ(::chown(state.c_str(), test::kNobody, test::kNobody), 0);
        const fs::path file = folder / "t.txt";
        test::ChildOptions options;
        options.asUser = test::kNobody;
        options.environment = {{"XDG_STATE_HOME", state.string()}};
        test::RunInChild("as the file's owner", options, [&](test::ChildChecks& check) {
            WriteFile(file, "old\r\n");
            LeaveCopy(file, "new\r\n");
            const std::optional<std::string> copy = PreviewSave(file.string()).leftCopy;
            CHILD_EXPECT(check, copy.has_value());
            if (!copy) {
                return;
            }
            // The copies folder may no longer be written: the copy stays.
            CHILD_EXPECT(check, ::chmod(fs::path(*copy).parent_path().c_str(), 0500) == 0);
            SaveOptions agreed;
            agreed.leftCopyToRemove = copy;
            std::optional<std::pair<std::string, int>> told;
            if (listened) {
                agreed.onCopyLeft = [&](const std::string& left, int error) {
                    told.emplace(left, error);
                };
            }
            try {
                SaveFile(
                    file.string(), 5, [](ByteSink& sink) { sink.Write("new\r\n"); }, agreed);
                CHILD_EXPECT(check, listened);
                CHILD_EXPECT(check, told && told->first == *copy && told->second == EACCES);
            } catch (const SystemError& e) {
                CHILD_EXPECT(check, !listened);
                CHILD_EXPECT(check, e.Message() == "Файл \"" + file.string() +
                                                       "\" записан, но не удалось удалить копию "
                                                       "его прежнего содержимого \"" +
                                                       *copy + "\"");
            }
            CHILD_EXPECT(check, ReadFile(file) == "new\r\n");
            CHILD_EXPECT(check, fs::exists(*copy));
        });
    }
}

}  // namespace
}  // namespace tablitsa
