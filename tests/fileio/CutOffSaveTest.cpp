#include "CutOffSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BackupCopy.h"
#include "ChildProcess.h"
#include "Crc32c.h"
#include "FileDescriptor.h"
#include "SaveBytes.h"
#include "SaveFile.h"
#include "SaveTemp.h"
#include "ScratchFiles.h"
#include "StableHash.h"

namespace tablitsa {
namespace {

namespace fs = std::filesystem;
using test::NamesIn;
using test::ReadFile;
using test::Save;
using test::TempDir;
using test::WriteFile;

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

// The copy of a file too long to name whole is named by the path's stable
// hash and its tail, in a cache folder made for the user alone. A copy the
// previous release left under its own hash's name is still found, after one
// under the name made now.
TEST(BackupPlace, CopiesInTheCacheAreFoundUnderTheirStableNames) {
    TempDir dir;
    const fs::path cache = dir / "cache";
    const std::string file = "/" + std::string(300, 'x') + "/t.txt";
    test::ChildOptions options;
    options.environment = {{"XDG_CACHE_HOME", cache.string()}};
    test::RunInChild("cache of its own", options, [&](test::ChildChecks& c) {
        const std::optional<BackupPlace> place = BackupPlace::InCache(file);
        CHILD_EXPECT(c, place.has_value());
        CHILD_EXPECT(c, !FindLeftCopy(file));
        if (!place) {
            return;
        }
        CHILD_EXPECT(c, place->folder == (cache / "tablitsa").string());
        CHILD_EXPECT(c, place->name.starts_with(StableHashText(file) + "~xxx"));
        CHILD_EXPECT(c, place->name.ends_with("xxx%2Ft.txt.tablitsa-backup"));

        // Made for the user alone when the copy needs it.
        const fs::path text = dir / "t.txt";
        WriteFile(text, "old");
        const FileDescriptor fd(::open(text.c_str(), O_RDONLY | O_CLOEXEC));
        char buffer[16];
        BackupCopy copy = BackupCopy::Make(*place, fd.Get(), 3, buffer, text.string());
        struct stat st {};
        CHILD_EXPECT(c, ::stat(place->folder.c_str(), &st) == 0 && (st.st_mode & 07777) == 0700);
        CHILD_EXPECT(c, ::stat(cache.c_str(), &st) == 0 && (st.st_mode & 07777) == 0700);
        CHILD_EXPECT(c, copy.Remove() == 0);

        // The name the previous release gave: the standard library's hash.
        std::ostringstream previousHash;
        previousHash << std::hex << std::setw(16) << std::setfill('0')
                     << std::hash<std::string>{}(file);
        const std::string previous =
            place->folder + "/" + previousHash.str() + place->name.substr(place->name.find('~'));
        CHILD_EXPECT(c, previous != place->Path());
        WriteFile(previous, "old");
        const std::optional<BackupPlace> left = FindLeftCopy(file);
        CHILD_EXPECT(c, left && left->Path() == previous);
        WriteFile(place->Path(), "old");
        const std::optional<BackupPlace> newer = FindLeftCopy(file);
        CHILD_EXPECT(c, newer && newer->Path() == place->Path());
    });
}

// A save in place cut off after the file was whole and the record made (the
// copy not yet removed): the file's length and check tell it whole; any
// other content of the file, or no record, does not. A restore gives back
// the old content and modification time, so the file is the one a recovery
// journal of it names.
TEST(CutOffSave, TheRecordTellsAWholeFileFromADamagedOne) {
    const std::string oldText = "--Old (T)--\r\nkept\r\n";
    const std::string newText = "--New (T)--\r\nwritten whole\r\n";
    struct Case {
        const char* what;
        bool record;
        std::string fileAfter;  // what the file holds when the load looks
        bool whole;
    } cases[] = {
        {"whole, recorded", true, newText, true},
        {"one byte changed", true, "--New (T)--\r\nwritten whOle\r\n", false},
        {"cut short", true, newText.substr(0, 20), false},
        {"no record", false, newText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path file = dir / "t.txt";
        WriteFile(file, oldText);
        const timespec oldTimes[2] = {{0, UTIME_OMIT}, {978'307'200, 123'456'789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), oldTimes, 0), 0);
        {
            const FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
            char buffer[64];
            BackupCopy copy = BackupCopy::Make(*BackupPlace::Beside(file.string()), fd.Get(),
                                               oldText.size(), buffer, file.string());
            Crc32c check;
            check.Update(newText);
            if (c.record) {
                EXPECT_EQ(copy.Record(newText.size(), check.Value()), 0);
            }
            // The save ends here, as if killed: the copy stays.
        }
        WriteFile(file, c.fileAfter);
        const std::optional<CutOffSave> found = FindCutOffSave(file.string());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->copy.Path(), (dir / ".t.txt.tablitsa-backup").string());
        EXPECT_EQ(found->whole, c.whole);
        EXPECT_EQ(ReadFile(found->copy.Path()), oldText);

        if (c.whole) {
            RemoveCutOffCopy(*found);
            EXPECT_EQ(ReadFile(file), c.fileAfter);
        } else {
            RestoreFromCutOffCopy(file.string(), *found);
            EXPECT_EQ(ReadFile(file), oldText);
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtim.tv_sec, oldTimes[1].tv_sec);
            EXPECT_EQ(st.st_mtim.tv_nsec, oldTimes[1].tv_nsec);
        }
        EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"t.txt"});
        EXPECT_FALSE(FindCutOffSave(file.string()));
    }
}

// A save in place leaves no record and no copy; a save over a left copy
// that the saver agreed to drop replaces it, by rename or in place.
TEST(CutOffSave, AnAgreedSaveRemovesTheLeftCopy) {
    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "in place" : "by rename");
        TempDir dir;
        const fs::path file = dir / "t.txt";
        const fs::path copy = dir / ".t.txt.tablitsa-backup";
        WriteFile(file, "half written\r\n");
        std::vector<std::string> names = {"t.txt"};
        if (hardLinked) {
            fs::create_hard_link(file, dir / "other-name");
            names.insert(names.begin(), "other-name");
        }
        WriteFile(copy, "the old whole version\r\n");
        ASSERT_EQ(PreviewSave(file.string()).leftCopy, copy.string());

        SaveFile(file.string(), 5, [](ByteSink& sink) { sink.Write("new\r\n"); },
                 {std::nullopt, copy.string()});
        EXPECT_EQ(ReadFile(file), "new\r\n");
        EXPECT_EQ(NamesIn(dir.Path()), names);
        Save(file, "again\r\n");
        EXPECT_EQ(NamesIn(dir.Path()), names);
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

}  // namespace
}  // namespace tablitsa
