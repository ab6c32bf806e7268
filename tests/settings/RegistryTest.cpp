#include "ChildProcess.h"
#include "ScratchFiles.h"
#include "SettingsErrorOf.h"
#include "settings/Registry.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using tablitsa::Registry;
using tablitsa::SettingsError;
using tablitsa::test::ChildChecks;
using tablitsa::test::ChildOptions;
using tablitsa::test::ExitCode;
using tablitsa::test::kNobody;
using tablitsa::test::kOtherUser;
using tablitsa::test::ReadFile;
using tablitsa::test::RunInChild;
using tablitsa::test::SettingsErrorOf;
using tablitsa::test::Spawn;
using tablitsa::test::TempDir;
using tablitsa::test::WriteFile;

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

constexpr const char* kMervex = "SOFTWARE\\Mervex";

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Where a test's key lives: in the machine hive, or in the overlay of the
// user running the test (root), whose writes stay in it once it exists.
enum class Where { kMachine, kOverlay };

std::string WhereName(const ::testing::TestParamInfo<Where>& info) {
    return info.param == Where::kMachine ? "Machine" : "Overlay";
}

// A hive in a temporary folder that holds HKEY_LOCAL_MACHINE\SOFTWARE, as
// every machine does, and a home folder per user for their overlays. The
// folders are traversable by other users so that a child that gives up root
// can reach them.
class HiveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        hive_ = base_ / "hive";
        MakeDir(hive_, 0755);
        MakeDir(MachineHklm(), 0755);
        MakeDir(MachineHklm() / "SOFTWARE", 0755);
        overlay_ = OverlayOf(::geteuid());
        if (where_ == Where::kOverlay) {
            fs::create_directories(overlay_ / "HKEY_LOCAL_MACHINE" / "SOFTWARE");
        }
    }

    // The root key, SOFTWARE and Mervex where this test's key lives.
    fs::path Hklm() const {
        return where_ == Where::kMachine ? MachineHklm() : overlay_ / "HKEY_LOCAL_MACHINE";
    }
    fs::path Software() const { return Hklm() / "SOFTWARE"; }
    fs::path Mervex() const { return Software() / "Mervex"; }

    fs::path MachineHklm() const { return hive_ / "HKEY_LOCAL_MACHINE"; }
    fs::path MachineMervex() const { return MachineHklm() / "SOFTWARE" / "Mervex"; }

    // The overlay of `user`, in a home folder of theirs; the home exists, the
    // overlay not yet.
    fs::path OverlayOf(uid_t user) const {
        const fs::path home = base_ / ("home-" + std::to_string(user));
        if (!fs::exists(home)) {
            MakeDir(home, 0700);
            EXPECT_EQ(::chown(home.c_str(), user, user), 0) << home;
        }
        return home / ".config" / "tablitsa";
    }

    static void MakeDir(const fs::path& p, mode_t mode) {
        fs::create_directory(p);
        ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
    }

    // A Mervex key whose values file holds exactly `values`.
    void MervexWith(std::string_view values) {
        MakeDir(Mervex(), 0755);
        WriteFile(Mervex() / "values.reg", std::string(values));
    }

    // An accessor as the program takes it, on the test's hive and overlay.
    Registry Reg() const { return Registry(hive_, overlay_); }

    Registry OpenMervex() {
        Registry r = Reg();
        EXPECT_TRUE(r.OpenKey(kMervex, false));
        return r;
    }

    Where where_ = Where::kMachine;
    TempDir scratch_;
    fs::path base_ = scratch_.Path();
    fs::path hive_;
    fs::path overlay_;
};

// The store's behaviour is the same wherever the key lives.
class HiveTest : public HiveFixture, public ::testing::WithParamInterface<Where> {
protected:
    void SetUp() override {
        where_ = GetParam();
        HiveFixture::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(Store, HiveTest, ::testing::Values(Where::kMachine, Where::kOverlay),
                         WhereName);

struct ReadCase {
    const char* what;
    std::string file;
    std::string name;
    std::optional<std::string> text;  // nothing: a SettingsError naming the value
};

TEST_P(HiveTest, ReadStringCases) {
    const std::vector<ReadCase> cases = {
        {"absent value", "\"other\"=\"x\"\n", "BaseFilePath", ""},
        {"no values file", "", "BaseFilePath", ""},
        {"empty text", "\"BaseFilePath\"=\"\"\n", "BaseFilePath", ""},
        {"no data", "\"BaseFilePath\"=hex(1):\n", "BaseFilePath", ""},
        {"no data, other type", "\"BaseFilePath\"=hex(4):\n", "BaseFilePath", ""},
        {"string", "\"BaseFilePath\"=\"/home/ann/t.db\"\n", "BaseFilePath", "/home/ann/t.db"},
        {"escaped",
         R"("BaseFilePath"="C:\\a \"b\".txt")"
         "\n",
         "BaseFilePath", "C:\\a \"b\".txt"},
        {"expandable, unexpanded", "\"BaseFilePath\"=str(2):\"$HOME/%TEMP%/t.db\"\n",
         "BaseFilePath", "$HOME/%TEMP%/t.db"},
        {"up to the first zero byte", "\"BaseFilePath\"=hex(1):61,00,62,00\n", "BaseFilePath", "a"},
        {"no terminating zero", "\"BaseFilePath\"=hex(2):61,62\n", "BaseFilePath", "ab"},
        {"names are exact", "\"basefilepath\"=\"x\"\n", "BaseFilePath", ""},
        {"dword", "\"BaseFilePath\"=dword:00000001\n", "BaseFilePath", std::nullopt},
        {"binary", "\"BaseFilePath\"=hex:2f,61\n", "BaseFilePath", std::nullopt},
        {"multi-string", "\"BaseFilePath\"=hex(7):61,00,00\n", "BaseFilePath", std::nullopt},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Mervex());
        MakeDir(Mervex(), 0755);
        if (!c.file.empty()) {
            WriteFile(Mervex() / "values.reg", c.file);
        }
        Registry r = OpenMervex();
        std::string got;
        auto error = SettingsErrorOf([&] { got = r.ReadString(c.name); });
        if (c.text) {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_EQ(got, *c.text);
        } else if (!error) {
            ADD_FAILURE() << "no error";
        } else {
            EXPECT_NE(error->find("«" + c.name + "»"), std::string::npos) << *error;
            // The values file the error names is the one on disk, in either hive.
            EXPECT_NE(error->find("Исправьте или удалите файл \"" +
                                  (Mervex() / "values.reg").string() + "\""),
                      std::string::npos)
                << *error;
        }
    }
}

TEST_P(HiveTest, ReadIntegerCases) {
    struct IntCase {
        const char* what;
        std::string file;
        std::optional<std::int32_t> value;  // nothing: a SettingsError naming countRows
    };
    const std::vector<IntCase> cases = {
        {"dword", "\"countRows\"=dword:0000000a\n", 10},
        {"read as signed", "\"countRows\"=dword:ffffffff\n", -1},
        {"lowest", "\"countRows\"=dword:80000000\n", INT32_MIN},
        {"highest", "\"countRows\"=dword:7fffffff\n", INT32_MAX},
        {"dword written as hex", "\"countRows\"=hex(4):03,00,00,00\n", 3},
        {"absent", "\"countColumns\"=dword:00000008\n", std::nullopt},
        {"string", "\"countRows\"=\"10\"\n", std::nullopt},
        {"expandable string", "\"countRows\"=str(2):\"10\"\n", std::nullopt},
        {"longer than 4 bytes", "\"countRows\"=hex(4):0a,00,00,00,00\n", std::nullopt},
        {"shorter than 4 bytes", "\"countRows\"=hex(4):0a\n", std::nullopt},
        {"no data", "\"countRows\"=hex(4):\n", std::nullopt},
        {"qword", "\"countRows\"=hex(b):0a,00,00,00,00,00,00,00\n", std::nullopt},
        {"binary of 4 bytes", "\"countRows\"=hex:0a,00,00,00\n", std::nullopt},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.what);
        MervexWith(c.file);
        Registry r = OpenMervex();
        std::int32_t got = 0;
        auto error = SettingsErrorOf([&] { got = r.ReadInteger("countRows"); });
        if (c.value) {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_EQ(got, *c.value);
        } else if (!error) {
            ADD_FAILURE() << "no error";
        } else {
            EXPECT_NE(error->find("«countRows»"), std::string::npos) << *error;
        }
    }
}

// Without a current key reads give the empty text or an error and writes
// fail, whether no key was ever opened, the open failed, or the key was
// closed.
TEST_P(HiveTest, NoKeyOpen) {
    MervexWith("\"BaseFilePath\"=\"/t.db\"\n\"countRows\"=dword:0000000a\n");
    std::vector<std::pair<const char*, std::function<void(Registry&)>>> ways = {
        {"fresh", [](Registry&) {}},
        {"failed open", [](Registry& r) { EXPECT_FALSE(r.OpenKey("SOFTWARE\\Absent", false)); }},
        {"closed",
         [](Registry& r) {
             ASSERT_TRUE(r.OpenKey(kMervex, false));
             r.CloseKey();
         }},
    };
    for (auto& [what, setUp] : ways) {
        SCOPED_TRACE(what);
        Registry r = Reg();
        setUp(r);
        EXPECT_EQ(r.ReadString("BaseFilePath"), "");
        const std::vector<std::pair<std::string, std::function<void()>>> ops = {
            {"countRows", [&] { r.ReadInteger("countRows"); }},
            {"BaseFilePath", [&] { r.WriteString("BaseFilePath", "/x.db"); }},
            {"countColumns", [&] { r.WriteInteger("countColumns", 8); }},
        };
        for (auto& [name, op] : ops) {
            auto error = SettingsErrorOf(op);
            if (!error) {
                ADD_FAILURE() << "no error for " << name;
                continue;
            }
            EXPECT_NE(error->find("«" + name + "»"), std::string::npos) << *error;
        }
    }
    EXPECT_FALSE(fs::exists(Hklm() / "values.reg"));
    EXPECT_EQ(ReadFile(Mervex() / "values.reg"),
              "\"BaseFilePath\"=\"/t.db\"\n\"countRows\"=dword:0000000a\n");
}

TEST_P(HiveTest, OpenKeyIsRelativeAndAFailedOpenChangesNothing) {
    Registry r = Reg();
    EXPECT_FALSE(r.KeyExists("Mervex"));
    EXPECT_FALSE(r.OpenKey("Mervex", false));
    EXPECT_FALSE(fs::exists(Hklm() / "Mervex"));

    ASSERT_TRUE(r.OpenKey("SOFTWARE", false));
    EXPECT_FALSE(r.KeyExists("Mervex"));
    EXPECT_FALSE(r.OpenKey("Mervex", false));
    EXPECT_FALSE(fs::exists(Mervex()));
    // Still on SOFTWARE after the failed open.
    r.WriteString("where", "software");
    EXPECT_EQ(ReadFile(Software() / "values.reg"), "\"where\"=\"software\"\n");

    ASSERT_TRUE(r.OpenKey("Mervex", true));
    EXPECT_TRUE(fs::is_directory(Mervex()));
    EXPECT_TRUE(r.KeyExists(""));
    // Existence tests do not move the current key.
    EXPECT_FALSE(r.KeyExists("SOFTWARE"));
    EXPECT_TRUE(Reg().KeyExists(kMervex));
    r.WriteString("where", "mervex");
    EXPECT_EQ(ReadFile(Mervex() / "values.reg"), "\"where\"=\"mervex\"\n");

    // Creation makes every missing key on the way.
    ASSERT_TRUE(r.OpenKey("A\\B\\C", true));
    EXPECT_TRUE(fs::is_directory(Mervex() / "A" / "B" / "C"));
    r.WriteInteger("deep", 1);
    EXPECT_TRUE(fs::exists(Mervex() / "A" / "B" / "C" / "values.reg"));
    EXPECT_EQ(r.ReadInteger("deep"), 1);
    EXPECT_EQ(r.ReadString("where"), "");
}

TEST_P(HiveTest, KeyNamesThatAreNotPlainFolderNamesNeverOpen) {
    MakeDir(Mervex(), 0755);
    {
        Registry w = Reg();
        ASSERT_TRUE(w.OpenKey(kMervex, false));
        w.WriteInteger("countRows", 10);  // so values.reg and values.lock exist
    }
    const std::vector<std::string> names = {
        "..",
        "..\\escaped",
        ".",
        "a/b",
        "\\SOFTWARE",
        "SOFTWARE\\",
        "SOFTWARE\\\\Mervex",
        "SOFTWARE\\..",
        "nul\0byte"s,
        "SOFTWARE\\Mervex\\values.reg",
        "SOFTWARE\\Mervex\\values.lock",
    };
    auto tree = [&] {
        std::vector<fs::path> all;
        for (auto& e : fs::recursive_directory_iterator(base_)) {
            all.push_back(e.path());
        }
        std::sort(all.begin(), all.end());
        return all;
    };
    const auto listing = tree();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Registry r = Reg();
        EXPECT_FALSE(r.KeyExists(name));
        EXPECT_FALSE(r.OpenKey(name, true));
        EXPECT_FALSE(r.OpenKey(name, false));
    }
    EXPECT_EQ(tree(), listing);
    EXPECT_FALSE(fs::exists(base_.parent_path() / "escaped"));
}

// What an administrator sees with cat: the text form, byte for byte.
TEST_P(HiveTest, WritesTheTextFormAndKeepsWhatItDoesNotWrite) {
    {
        Registry r = Reg();
        ASSERT_TRUE(r.OpenKey("SOFTWARE", false));
        ASSERT_TRUE(r.OpenKey("Mervex", true));
        r.WriteString("BaseFilePath", "C:\\Tables\\\"q\".txt");
        r.WriteInteger("countColumns", 8);
        r.WriteInteger("countRows", 10);
    }
    EXPECT_EQ(ReadFile(Mervex() / "values.reg"),
              "\"BaseFilePath\"=\"C:\\\\Tables\\\\\\\"q\\\".txt\"\n"
              "\"countColumns\"=dword:00000008\n"
              "\"countRows\"=dword:0000000a\n");

    // Lines written by someone else survive a write untouched.
    const std::string byHand =
        "; set by the administrator\n"
        "\"BaseFilePath\"=str(2):\"%HOME%\\\\t.db\"\n"
        "\"countRows\"=dword:0000000A\n"
        "\"future\"=hex(b):01,02,03,04,05,06,07,08\n"
        "\"blob\"=hex:DE,AD\n";
    WriteFile(Mervex() / "values.reg", byHand);
    {
        Registry r = OpenMervex();
        EXPECT_EQ(r.ReadString("BaseFilePath"), "%HOME%\\t.db");
        EXPECT_EQ(r.ReadInteger("countRows"), 10);
        r.WriteInteger("countColumns", -2);
    }
    EXPECT_EQ(ReadFile(Mervex() / "values.reg"), byHand + "\"countColumns\"=dword:fffffffe\n");
    {
        Registry r = OpenMervex();
        r.WriteString("BaseFilePath", "/home/ann/t.db");
        EXPECT_EQ(r.ReadInteger("countColumns"), -2);
    }
    EXPECT_EQ(ReadFile(Mervex() / "values.reg"),
              "; set by the administrator\n"
              "\"BaseFilePath\"=\"/home/ann/t.db\"\n"
              "\"countRows\"=dword:0000000A\n"
              "\"future\"=hex(b):01,02,03,04,05,06,07,08\n"
              "\"blob\"=hex:DE,AD\n"
              "\"countColumns\"=dword:fffffffe\n");
    EXPECT_FALSE(fs::exists(Mervex() / "values.tmp"));
}

TEST_P(HiveTest, StringsAreStoredByteForByte) {
    std::string every;
    for (int b = 1; b < 256; ++b) {
        every += static_cast<char>(b);
    }
    Registry r = Reg();
    ASSERT_TRUE(r.OpenKey(kMervex, true));
    r.WriteString("every", every);
    r.WriteString("cp1251", "\xC4:\\\xD2\xE0\xE1\xEB\xE8\xF6\xFB\\\xF1\xEF\xE8\xF1\xEE\xEA.db");
    r.WriteString("zero", "a\0b"s);
    r.WriteString("empty", "");

    Registry again = OpenMervex();
    EXPECT_EQ(again.ReadString("every"), every);
    EXPECT_EQ(again.ReadString("cp1251"),
              "\xC4:\\\xD2\xE0\xE1\xEB\xE8\xF6\xFB\\\xF1\xEF\xE8\xF1\xEE\xEA.db");
    EXPECT_EQ(again.ReadString("zero"), "a");
    EXPECT_EQ(again.ReadString("empty"), "");
    // One value a line, whatever bytes the texts hold.
    std::string file = ReadFile(Mervex() / "values.reg");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 4);
    EXPECT_NE(file.find("\"cp1251\"=\"\xC4:\\\\\xD2"), std::string::npos);
}

// A damaged values file fails every read with an error naming the key; the
// next write keeps the values it can read and turns the rest into comments.
TEST_P(HiveTest, DamagedValuesFileFailsReadsUntilTheNextWrite) {
    const std::vector<std::string> damaged = {
        "\"countRows\"=dword:0000000",
        "\"BaseFilePath\"=\"/t.db",
        "\x7f"
        "ELF\x02\x01\x01\0\0\0\0"s,
        "\"countColumns\" = dword:00000008",
        std::string(3000, '"'),
    };
    for (const std::string& bad : damaged) {
        SCOPED_TRACE(bad.substr(0, 40));
        MervexWith("\"BaseFilePath\"=\"/t.db\"\n" + bad + "\n\"countColumns\"=dword:00000008\n");
        Registry r = OpenMervex();
        for (auto& read : std::vector<std::function<void()>>{
                 [&] { r.ReadString("BaseFilePath"); },
                 [&] { r.ReadInteger("countColumns"); },
             }) {
            auto error = SettingsErrorOf(read);
            if (!error) {
                ADD_FAILURE() << "no error";
                continue;
            }
            EXPECT_NE(error->find("«HKEY_LOCAL_MACHINE\\SOFTWARE\\Mervex»"), std::string::npos)
                << *error;
            EXPECT_NE(error->find("строка 2"), std::string::npos) << *error;
            // The user's own copy is named, so they know which file to look at.
            EXPECT_EQ(error->find("«" + overlay_.string() + "»") != std::string::npos,
                      where_ == Where::kOverlay)
                << *error;
        }
        r.WriteInteger("countRows", 10);
        EXPECT_EQ(r.ReadString("BaseFilePath"), "/t.db");
        EXPECT_EQ(r.ReadInteger("countColumns"), 8);
        EXPECT_EQ(r.ReadInteger("countRows"), 10);
        EXPECT_EQ(ReadFile(Mervex() / "values.reg"), "\"BaseFilePath\"=\"/t.db\"\n;" + bad +
                                                         "\n\"countColumns\"=dword:00000008\n"
                                                         "\"countRows\"=dword:0000000a\n");
    }
}

TEST_P(HiveTest, ValuesFileThatIsNotAFileIsAnErrorNotAHang) {
    MakeDir(Mervex(), 0755);
    ASSERT_EQ(::mkfifo((Mervex() / "values.reg").c_str(), 0644), 0);
    Registry r = OpenMervex();
    auto error = SettingsErrorOf([&] { r.ReadString("BaseFilePath"); });
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("«BaseFilePath»"), std::string::npos) << *error;

    fs::remove(Mervex() / "values.reg");
    fs::create_directory(Mervex() / "values.reg");
    EXPECT_TRUE(SettingsErrorOf([&] { r.ReadInteger("countRows"); }).has_value());
    auto writeError = SettingsErrorOf([&] { r.WriteInteger("countRows", 1); });
    ASSERT_TRUE(writeError.has_value());
    EXPECT_NE(writeError->find("«countRows»"), std::string::npos) << *writeError;
}

// New keys in the machine hive get the rights the user's umask gives a new
// folder; in the overlay they are the user's alone. The key's files follow
// the folder.
TEST_P(HiveTest, NewKeysRights) {
    struct Case {
        mode_t mask;
        mode_t lock;  // in the machine hive; the overlay's folders are 0700
    };
    for (const Case& k : {Case{022, 0600}, Case{002, 0660}, Case{027, 0600}, Case{077, 0600}}) {
        const mode_t mask = k.mask;
        SCOPED_TRACE(mask);
        fs::remove_all(Mervex());
        mode_t old = ::umask(mask);
        Registry r = Reg();
        bool opened = r.OpenKey("SOFTWARE\\Mervex\\Sub", true);
        if (opened) {
            r.WriteInteger("countRows", 10);
        }
        ::umask(old);
        ASSERT_TRUE(opened);
        const mode_t folder = where_ == Where::kMachine ? 0777 & ~mask : 0700;
        EXPECT_EQ(ModeOf(Mervex()), folder);
        EXPECT_EQ(ModeOf(Mervex() / "Sub"), folder);
        EXPECT_EQ(ModeOf(Mervex() / "Sub" / "values.reg"), folder & 0666);
        // The lock only for whoever may write the key.
        EXPECT_EQ(ModeOf(Mervex() / "Sub" / "values.lock"),
                  where_ == Where::kMachine ? k.lock : 0600);
    }
}

// A lock file that an earlier version made with the values file's bits is
// set right by the next write.
TEST_P(HiveTest, AnEarlierLockFileIsSetRight) {
    MervexWith("\"countRows\"=dword:0000000a\n");
    WriteFile(Mervex() / "values.lock", "");
    ASSERT_EQ(::chmod((Mervex() / "values.lock").c_str(), 0644), 0);
    Registry r = OpenMervex();
    r.WriteInteger("countColumns", 8);
    EXPECT_EQ(ModeOf(Mervex() / "values.lock"), 0600);
    EXPECT_EQ(r.ReadInteger("countColumns"), 8);
}

// Another process holding the lock, for writing or, as any reader of an old
// lock file could, for reading: the write gives up after the wait, with the
// window's hook called meanwhile, and writes nothing.
TEST_P(HiveTest, ALockHeldElsewhereEndsTheWriteAfterTheWait) {
    MervexWith("\"countRows\"=dword:0000000a\n");
    {
        Registry first = OpenMervex();
        first.WriteInteger("countRows", 10);  // makes the lock file
    }
    for (const short type : {short(F_WRLCK), short(F_RDLCK)}) {
        SCOPED_TRACE(type == F_WRLCK ? "write lock" : "read lock");
        int taken[2];
        int release[2];
        ASSERT_EQ(::pipe(taken), 0);
        ASSERT_EQ(::pipe(release), 0);
        const fs::path lockPath = Mervex() / "values.lock";
        const pid_t holder = tablitsa::test::Spawn([&] {
            const int fd = ::open(lockPath.c_str(), type == F_WRLCK ? O_WRONLY : O_RDONLY);
            struct flock whole = {};
            whole.l_type = type;
            whole.l_whence = SEEK_SET;
            if (fd < 0 || ::fcntl(fd, F_SETLK, &whole) != 0) {
                return 1;
            }
            char byte = 1;
            if (::write(taken[1], &byte, 1) != 1) {
                return 2;
            }
            (void)!::read(release[0], &byte, 1);  // holds the lock until told
            return 0;
        });
        char byte = 0;
        ASSERT_EQ(::read(taken[0], &byte, 1), 1) << "the other process took no lock";
        const std::string before = ReadFile(Mervex() / "values.reg");

        Registry r = OpenMervex();
        constexpr auto kWait = std::chrono::milliseconds(300);
        int tries = 0;
        r.SetLockWait(kWait, [&] { ++tries; });
        const auto start = std::chrono::steady_clock::now();
        const auto error = SettingsErrorOf([&] { r.WriteString("BaseFilePath", "/lost.txt"); });
        const auto waited = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, "Настройки \"" + (Mervex() / "values.reg").string() +
                              "\" заняты другой программой; повторите позже.");
        EXPECT_GE(waited, kWait);
        EXPECT_GT(tries, 0) << "the hook is called between tries";
        EXPECT_EQ(ReadFile(Mervex() / "values.reg"), before) << "nothing is written";

        ASSERT_EQ(::write(release[1], &byte, 1), 1);
        EXPECT_EQ(tablitsa::test::ExitCode(holder), 0);
        for (const int fd : {taken[0], taken[1], release[0], release[1]}) {
            ::close(fd);
        }
        r.WriteString("BaseFilePath", "/kept.txt");  // the lock is free again
        EXPECT_EQ(r.ReadString("BaseFilePath"), "/kept.txt");
    }
}

// --- Rights. Root passes every check, so these run in a child that gives up
// root for an unprivileged user and reports through its exit code.

void RunAsUser(uid_t user, const std::function<void(ChildChecks&)>& body) {
    ChildOptions options;
    options.asUser = user;
    RunInChild("as user " + std::to_string(user), options, body);
}

void RunAsNobody(const std::function<void(ChildChecks&)>& body) {
    RunAsUser(kNobody, body);
}

// Gives a folder and everything in it to `user`.
void GiveTo(const fs::path& top, uid_t user) {
    ASSERT_EQ(::lchown(top.c_str(), user, user), 0) << top;
    for (auto& e : fs::recursive_directory_iterator(top)) {
        ASSERT_EQ(::lchown(e.path().c_str(), user, user), 0) << e.path();
    }
}

uid_t OwnerOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_uid;
}

class RightsTest : public HiveFixture {
protected:
    void SetUp() override {
        if (!tablitsa::test::CanTestAnotherUser()) {
            GTEST_SKIP() << "needs root to test another user's rights";
        }
        HiveFixture::SetUp();
    }

    // The machine key as root's first Open leaves it: root's, 0755.
    void MachineKeyByRoot(const std::string& path, int columns, int rows) {
        Registry r = Reg();
        ASSERT_TRUE(r.OpenKey(kMervex, true));
        r.WriteString("BaseFilePath", path);
        r.WriteInteger("countColumns", columns);
        r.WriteInteger("countRows", rows);
    }

    // Open's three writes, in its order, on a fresh accessor.
    static void Open(Registry r, const std::string& path, int columns, int rows) {
        // Unchecked, as the cases want: a key that does not open makes the
        // writes below throw, which is what a case refused its key looks at.
        (void)r.OpenKey("SOFTWARE", false);
        (void)r.OpenKey("Mervex", true);
        r.WriteString("BaseFilePath", path);
        r.WriteInteger("countColumns", columns);
        r.WriteInteger("countRows", rows);
    }
};

// The machine key belongs to root. Another user reads it as it is; their
// first write makes their overlay, 0700 and theirs, and from then on they
// read their own values first and the machine's for the rest.
TEST_F(RightsTest, AUserWhoMayNotWriteTheMachineKeyWritesTheirOwn) {
    MachineKeyByRoot("/srv/root.txt", 8, 10);
    const std::string machine = ReadFile(MachineMervex() / "values.reg");
    const fs::path own = OverlayOf(kNobody);

    RunAsNobody([&](ChildChecks& c) {
        Registry r(hive_, own);
        CHILD_EXPECT(c, r.OpenKey("SOFTWARE", false));
        CHILD_EXPECT(c, r.KeyExists("Mervex"));
        CHILD_EXPECT(c, r.OpenKey("Mervex", false));
        CHILD_EXPECT(c, r.ReadString("BaseFilePath") == "/srv/root.txt");
        CHILD_EXPECT(c, r.ReadInteger("countRows") == 10);
        CHILD_EXPECT(c, !fs::exists(own));  // opening and reading make nothing

        r.WriteString("BaseFilePath", "/home/nobody/t.txt");
        r.WriteInteger("countRows", 3);
        CHILD_EXPECT(c, r.ReadString("BaseFilePath") == "/home/nobody/t.txt");
        CHILD_EXPECT(c, r.ReadInteger("countRows") == 3);
        CHILD_EXPECT(c, r.ReadInteger("countColumns") == 8);

        Registry next(hive_, own);  // the next start
        CHILD_EXPECT(c, next.OpenKey(kMervex, false));
        CHILD_EXPECT(c, next.ReadString("BaseFilePath") == "/home/nobody/t.txt");
        CHILD_EXPECT(c, next.ReadInteger("countColumns") == 8);
    });
    EXPECT_EQ(ReadFile(MachineMervex() / "values.reg"), machine);
    const fs::path key = own / "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "Mervex";
    EXPECT_EQ(ReadFile(key / "values.reg"),
              "\"BaseFilePath\"=\"/home/nobody/t.txt\"\n\"countRows\"=dword:00000003\n");
    for (const fs::path& p : {own, own / "HKEY_LOCAL_MACHINE", key.parent_path(), key}) {
        EXPECT_EQ(ModeOf(p), 0700u) << p;
        EXPECT_EQ(OwnerOf(p), kNobody) << p;
    }
    EXPECT_EQ(ModeOf(key / "values.reg"), 0600u);
    EXPECT_EQ(Reg().ReadString("BaseFilePath"), "");  // root has no key open: a control
    EXPECT_EQ(OpenMervex().ReadString("BaseFilePath"), "/srv/root.txt");
}

// The first Open of a user who may not create the machine key, or may not
// read the one an earlier first user left behind: the start finds no
// settings, Open makes the key in the overlay, the next start reads it.
TEST_F(RightsTest, FirstOpenOfAUserWhoMayNotCreateTheMachineKey) {
    struct Case {
        const char* what;
        bool leftByAnotherUser;
    };
    for (const Case& k : {Case{"no machine key", false}, Case{"another user's 0700 key", true}}) {
        SCOPED_TRACE(k.what);
        fs::remove_all(MachineMervex());
        if (k.leftByAnotherUser) {
            MachineKeyByRoot("/home/other/t.txt", 8, 10);
            GiveTo(MachineMervex(), kOtherUser);
            ASSERT_EQ(::chmod(MachineMervex().c_str(), 0700), 0);
        }
        const fs::path own = OverlayOf(kNobody);
        fs::remove_all(own);

        RunAsNobody([&](ChildChecks& c) {
            Registry start(hive_, own);
            CHILD_EXPECT(c, start.OpenKey("SOFTWARE", false));
            CHILD_EXPECT(c, !start.KeyExists("Mervex"));
            CHILD_EXPECT(c, !start.OpenKey("Mervex", false));

            Registry open(hive_, own);
            CHILD_EXPECT(c, open.OpenKey("SOFTWARE", false));
            CHILD_EXPECT(c, open.OpenKey("Mervex", true));
            CHILD_EXPECT(c, open.KeyExists(""));
            open.WriteString("BaseFilePath", "/home/nobody/t.txt");
            open.WriteInteger("countColumns", 8);
            open.WriteInteger("countRows", 10);

            Registry next(hive_, own);
            CHILD_EXPECT(c, next.OpenKey("SOFTWARE", false));
            CHILD_EXPECT(c, next.KeyExists("Mervex"));
            CHILD_EXPECT(c, next.OpenKey("Mervex", false));
            CHILD_EXPECT(c, next.ReadString("BaseFilePath") == "/home/nobody/t.txt");
            CHILD_EXPECT(c, next.ReadInteger("countRows") == 10);
        });
        EXPECT_EQ(fs::exists(MachineMervex()), k.leftByAnotherUser);
        if (k.leftByAnotherUser) {
            EXPECT_EQ(ReadFile(MachineMervex() / "values.reg").find("nobody"), std::string::npos);
        }
        EXPECT_TRUE(fs::exists(own / "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "Mervex" / "values.reg"));
    }
}

// An administrator's write reaches every user who has no value of their
// own; a user's own value stays theirs. Once a user has an overlay their
// writes stay in it, even where the machine key would take them; a user
// without one writes the machine key where they may.
TEST_F(RightsTest, AdministratorsWritesAndWhereUsersWrite) {
    MachineKeyByRoot("/srv/root.txt", 8, 10);
    const fs::path nobodys = OverlayOf(kNobody);
    const fs::path others = OverlayOf(kOtherUser);
    RunAsNobody([&](ChildChecks&) { Open(Registry(hive_, nobodys), "/home/nobody/t.txt", 8, 10); });

    {
        Registry admin = OpenMervex();
        admin.WriteInteger("countColumns", 12);
        admin.WriteString("BaseFilePath", "/srv/new.txt");
    }
    RunAsNobody([&](ChildChecks& c) {
        Registry r(hive_, nobodys);
        CHILD_EXPECT(c, r.OpenKey(kMervex, false));
        CHILD_EXPECT(c, r.ReadString("BaseFilePath") == "/home/nobody/t.txt");
        CHILD_EXPECT(c, r.ReadInteger("countColumns") == 8);  // written by their Open
    });
    {
        Registry admin = OpenMervex();
        admin.WriteString("onlyHere", "machine");
    }
    RunAsUser(kOtherUser, [&](ChildChecks& c) {
        Registry r(hive_, others);
        CHILD_EXPECT(c, r.OpenKey(kMervex, false));
        CHILD_EXPECT(c, r.ReadString("BaseFilePath") == "/srv/new.txt");
        CHILD_EXPECT(c, r.ReadInteger("countColumns") == 12);
    });
    RunAsNobody([&](ChildChecks& c) {  // a value only the machine key holds
        Registry r(hive_, nobodys);
        CHILD_EXPECT(c, r.OpenKey(kMervex, false));
        CHILD_EXPECT(c, r.ReadString("onlyHere") == "machine");
    });

    // The administrator opens the machine key to everyone.
    ASSERT_EQ(::chmod(MachineMervex().c_str(), 0777), 0);
    ASSERT_EQ(::chmod((MachineMervex() / "values.reg").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((MachineMervex() / "values.lock").c_str(), 0666), 0);
    RunAsUser(kOtherUser, [&](ChildChecks&) { Open(Registry(hive_, others), "/o.txt", 8, 4); });
    RunAsNobody([&](ChildChecks&) { Open(Registry(hive_, nobodys), "/n.txt", 8, 5); });
    Registry machine = OpenMervex();
    EXPECT_EQ(machine.ReadString("BaseFilePath"), "/o.txt");
    EXPECT_EQ(machine.ReadInteger("countRows"), 4);
    EXPECT_FALSE(fs::exists(others));
    RunAsNobody([&](ChildChecks& c) {
        Registry r(hive_, nobodys);
        CHILD_EXPECT(c, r.OpenKey(kMervex, false));
        CHILD_EXPECT(c, r.ReadString("BaseFilePath") == "/n.txt");
        CHILD_EXPECT(c, r.ReadInteger("countRows") == 5);
    });
}

// Another user, who may read the machine key but not write it, cannot open
// its lock file at all, and so cannot hold the lock against its writers.
TEST_F(RightsTest, OnlyWritersOfTheKeyMayOpenItsLock) {
    MachineKeyByRoot("/srv/t.txt", 8, 10);
    const fs::path lock = MachineMervex() / "values.lock";
    const fs::path nobodys = OverlayOf(kNobody);
    EXPECT_EQ(ModeOf(lock), 0600);
    RunAsNobody([&](ChildChecks& c) {
        for (const int flags : {O_RDONLY, O_WRONLY, O_RDWR}) {
            errno = 0;
            const int fd = ::open(lock.c_str(), flags | O_CLOEXEC);
            CHILD_EXPECT(c, fd < 0 && errno == EACCES);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        Registry r(hive_, nobodys);
        CHILD_EXPECT(c, r.OpenKey(kMervex, false));
        CHILD_EXPECT(c, r.ReadString("BaseFilePath") == "/srv/t.txt");  // reading still works
    });
}

// No user changes what another user's program reads: another user cannot
// reach a user's overlay, and an overlay that is not the reader's own, or
// that others may write, is no overlay at all: nothing is read from it or
// written to it.
TEST_F(RightsTest, NoUserChangesWhatAnotherReads) {
    MachineKeyByRoot("/srv/root.txt", 8, 10);
    const fs::path nobodys = OverlayOf(kNobody);
    RunAsNobody([&](ChildChecks&) { Open(Registry(hive_, nobodys), "/home/nobody/t.txt", 8, 10); });
    const fs::path values = nobodys / "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "Mervex" / "values.reg";
    const std::string before = ReadFile(values);

    RunAsUser(kOtherUser, [&](ChildChecks& c) {
        Registry r(hive_, nobodys);  // as if its HOME named nobody's home
        CHILD_EXPECT(c, r.KeyExists(kMervex));
        CHILD_EXPECT(c, !r.OpenKey(kMervex, true));
        CHILD_EXPECT(c, !SettingsErrorOf([&] { Open(Registry(hive_, nobodys), "/x", 1, 1); })
                             .value_or("")
                             .empty());
    });
    {
        Registry root(hive_, nobodys);  // root with nobody's HOME, as sudo may keep it
        ASSERT_TRUE(root.OpenKey(kMervex, false));
        EXPECT_EQ(root.ReadString("BaseFilePath"), "/srv/root.txt");
        root.WriteString("BaseFilePath", "/srv/admin.txt");
    }
    EXPECT_EQ(ReadFile(values), before);
    EXPECT_EQ(OpenMervex().ReadString("BaseFilePath"), "/srv/admin.txt");

    // An overlay that others may write, even one's own, steers nothing.
    ASSERT_EQ(::chmod(nobodys.c_str(), 0777), 0);
    RunAsNobody([&](ChildChecks& c) {
        Registry r(hive_, nobodys);
        CHILD_EXPECT(c, r.OpenKey(kMervex, false));
        CHILD_EXPECT(c, r.ReadString("BaseFilePath") == "/srv/admin.txt");
        auto error = SettingsErrorOf([&] { r.WriteString("BaseFilePath", "/x.txt"); });
        CHILD_EXPECT(c, error && error->find("«BaseFilePath»") != std::string::npos);
    });
    EXPECT_EQ(ReadFile(values), before);
    EXPECT_EQ(OpenMervex().ReadString("BaseFilePath"), "/srv/admin.txt");
}

// The overlay's folder: XDG_CONFIG_HOME when it is absolute, else ~/.config,
// the home taken from HOME or, without one, from the user database.
TEST(DefaultOverlay, FollowsTheBaseDirectoryRules) {
    struct Case {
        const char* what;
        const char* config;  // null: unset
        const char* home;
        const char* overlay;
    };
    const std::vector<Case> cases = {
        {"config folder", "/cfg", "/home/ann", "/cfg/tablitsa"},
        {"home", nullptr, "/home/ann", "/home/ann/.config/tablitsa"},
        {"empty config folder", "", "/home/ann", "/home/ann/.config/tablitsa"},
        {"relative config folder", "cfg", "/home/ann", "/home/ann/.config/tablitsa"},
        {"no home: the user database", nullptr, nullptr, "/root/.config/tablitsa"},
        {"relative home: the user database", nullptr, "ann", "/root/.config/tablitsa"},
    };
    for (const Case& k : cases) {
        RunInChild(k.what, {}, [&](ChildChecks& c) {
            k.config ? ::setenv("XDG_CONFIG_HOME", k.config, 1) : ::unsetenv("XDG_CONFIG_HOME");
            k.home ? ::setenv("HOME", k.home, 1) : ::unsetenv("HOME");
            CHILD_EXPECT(c, Registry::DefaultOverlay() == fs::path(k.overlay));
        });
    }
}

// --- Rights wherever the key lives.

class RightsWhereTest : public HiveTest {
protected:
    void SetUp() override {
        if (!tablitsa::test::CanTestAnotherUser()) {
            GTEST_SKIP() << "needs root to test another user's rights";
        }
        HiveTest::SetUp();
        // The child's overlay in place of root's.
        if (where_ == Where::kOverlay) {
            overlay_ = OverlayOf(kNobody);
            fs::create_directories(overlay_ / "HKEY_LOCAL_MACHINE" / "SOFTWARE");
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Store, RightsWhereTest,
                         ::testing::Values(Where::kMachine, Where::kOverlay), WhereName);

// A key is a folder of the hive, never a symbolic link out of it: in a
// folder that others may write, a link planted there would send one user's
// settings writes into another place.
TEST_P(HiveTest, SymbolicLinkIsNotAKey) {
    const fs::path elsewhere = base_ / "elsewhere";
    MakeDir(elsewhere, 0755);
    fs::create_directory_symlink(elsewhere, Mervex());

    Registry r = Reg();
    EXPECT_FALSE(r.KeyExists(kMervex));
    EXPECT_FALSE(r.OpenKey(kMervex, false));
    EXPECT_FALSE(r.OpenKey(kMervex, true));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(r.OpenKey("SOFTWARE", false));  // a control: the parent opens
}

// A key the user may write whose files they may not: the errors carry the
// system's reason.
TEST_P(RightsWhereTest, FilesTheUserMayNotUseGiveErrorsWithTheReason) {
    MervexWith("\"countRows\"=dword:0000000a\n");
    ASSERT_EQ(::chmod(Mervex().c_str(), 0777), 0);
    ASSERT_EQ(::chmod((Mervex() / "values.reg").c_str(), 0600), 0);
    WriteFile(Mervex() / "values.lock", "");
    ASSERT_EQ(::chmod((Mervex() / "values.lock").c_str(), 0600), 0);
    MakeDir(Software() / "Writable", 0777);
    if (where_ == Where::kOverlay) {
        GiveTo(Software(), kNobody);
        GiveTo(overlay_ / "..", kNobody);
        for (const char* file : {"values.reg", "values.lock"}) {
            ASSERT_EQ(::chown((Mervex() / file).c_str(), 0, 0), 0);
        }
    }
    const std::string reason = std::strerror(EACCES);

    RunAsNobody([&](ChildChecks& c) {
        Registry r = Reg();
        CHILD_EXPECT(c, r.OpenKey(kMervex, false));
        auto readError = SettingsErrorOf([&] { r.ReadInteger("countRows"); });
        CHILD_EXPECT(c, readError && readError->find("«countRows»") != std::string::npos &&
                            readError->find(reason) != std::string::npos);
        auto writeError = SettingsErrorOf([&] { r.WriteString("BaseFilePath", "/x.db"); });
        CHILD_EXPECT(c, writeError && writeError->find("«BaseFilePath»") != std::string::npos &&
                            writeError->find(reason) != std::string::npos);

        Registry control = Reg();
        CHILD_EXPECT(c, control.OpenKey("SOFTWARE\\Writable", false));
        control.WriteString("BaseFilePath", "/x.db");
    });
    EXPECT_EQ(ReadFile(Mervex() / "values.reg"), "\"countRows\"=dword:0000000a\n");
    EXPECT_EQ(ReadFile(Software() / "Writable" / "values.reg"), "\"BaseFilePath\"=\"/x.db\"\n");
}

// --- Several processes at once.

// Writers each write a value of their own name many times while readers read
// them all. No write is lost to another writer's rewrite (a value never goes
// back), no read meets a half-written file, and the last values stand.
TEST_P(HiveTest, ConcurrentWritersLoseNothingAndReadersNeverSeeATornFile) {
    constexpr int kWriters = 4;
    constexpr int kReaders = 2;
    constexpr int kWrites = 60;
    // A large value makes every write long enough for a reader to meet it.
    const std::string pad(64 * 1024, 'p');
    {
        Registry r = Reg();
        ASSERT_TRUE(r.OpenKey(kMervex, true));
        r.WriteString("pad", pad);
        for (int w = 0; w < kWriters; ++w) {
            r.WriteInteger("w" + std::to_string(w), 0);
        }
    }
    const fs::path done = base_ / "done";

    std::vector<pid_t> writers, readers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(Spawn([&, w] {
            std::string name = "w" + std::to_string(w);
            for (int k = 1; k <= kWrites; ++k) {
                Registry r = Reg();  // one accessor per access, as the program does
                if (!r.OpenKey(kMervex, false)) {
                    return 1;
                }
                r.WriteInteger(name, k);
            }
            return 0;
        }));
    }
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(Spawn([&] {
            std::vector<int> seen(kWriters, 0);
            int rounds = 0;
            for (bool last = false; !last; ++rounds) {
                last = fs::exists(done);  // one full round after the writers end
                Registry r = Reg();
                if (!r.OpenKey(kMervex, false) || r.ReadString("pad") != pad) {
                    return 2;
                }
                for (int w = 0; w < kWriters; ++w) {
                    int v = r.ReadInteger("w" + std::to_string(w));
                    if (v < seen[w]) {
                        std::fprintf(stderr, "w%d went back from %d to %d\n", w, seen[w], v);
                        return 3;
                    }
                    seen[w] = v;
                }
            }
            for (int w = 0; w < kWriters; ++w) {
                if (seen[w] != kWrites) {
                    return 4;
                }
            }
            return rounds > 1 ? 0 : 5;
        }));
    }
    for (pid_t p : writers) {
        EXPECT_EQ(ExitCode(p), 0) << "writer";
    }
    WriteFile(done, "");
    for (pid_t p : readers) {
        EXPECT_EQ(ExitCode(p), 0) << "reader";
    }

    Registry r = OpenMervex();
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(r.ReadInteger("w" + std::to_string(w)), kWrites);
    }
    EXPECT_EQ(r.ReadString("pad"), pad);
}

// A writer killed at any point leaves the old values file or the new one.
TEST_P(HiveTest, AWriterKilledMidWriteLeavesAWholeFile) {
    const std::string a(128 * 1024, 'a');
    const std::string b(128 * 1024, 'b');
    {
        Registry r = Reg();
        ASSERT_TRUE(r.OpenKey(kMervex, true));
        r.WriteString("pad", a);
        r.WriteInteger("n", 0);
    }
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayUs(0, 30000);
    int last = 0;
    for (int round = 0; round < 25; ++round) {
        pid_t pid = Spawn([&] {
            Registry r = Reg();
            if (!r.OpenKey(kMervex, false)) {
                return 1;
            }
            for (int k = 1;; ++k) {
                r.WriteString("pad", k % 2 ? b : a);
                r.WriteInteger("n", r.ReadInteger("n") + 1);
            }
        });
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        if (round % 5 == 4) {
            // Now and then let the writer finish a write first, however busy
            // the machine, so the later rounds kill it mid-way through others.
            for (int wait = 0; wait < 400; ++wait) {
                Registry probe = Reg();
                if (probe.OpenKey(kMervex, false) &&
                    SettingsErrorOf([&] { (void)probe.ReadInteger("n"); }) == std::nullopt &&
                    probe.ReadInteger("n") > last) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped before it was killed";

        Registry r = OpenMervex();
        std::string pad;
        int n = -1;
        auto error = SettingsErrorOf([&] {
            pad = r.ReadString("pad");
            n = r.ReadInteger("n");
        });
        ASSERT_EQ(error, std::nullopt) << "round " << round;
        EXPECT_TRUE(pad == a || pad == b) << "round " << round << ": " << pad.size() << " bytes";
        EXPECT_GE(n, last);
        last = n;
    }
    // The next writer takes over whatever the killed ones left behind.
    Registry r = OpenMervex();
    r.WriteInteger("n", 0);
    EXPECT_EQ(r.ReadInteger("n"), 0);
    EXPECT_FALSE(fs::exists(Mervex() / "values.tmp"));
    EXPECT_GT(last, 0) << "no writer ever got a write done";
}

}  // namespace
