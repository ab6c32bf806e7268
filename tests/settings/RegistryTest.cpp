#include "ChildProcess.h"
#include "Registry.h"
#include "SettingsErrorOf.h"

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
using tablitsa::test::RunInChild;
using tablitsa::test::SettingsErrorOf;
using tablitsa::test::Spawn;

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

constexpr const char* kMervex = "SOFTWARE\\Mervex";

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// A hive in a temporary folder that holds HKEY_LOCAL_MACHINE\SOFTWARE, as
// every machine does. The folders are traversable by other users so that a
// child that gives up root can reach them.
class HiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "tablitsa-hive-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        hive_ = tmpl;
        fs::permissions(hive_, fs::perms(0755));
        MakeDir(Hklm(), 0755);
        MakeDir(Software(), 0755);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(hive_, ec);
    }

    fs::path Hklm() const { return hive_ / "HKEY_LOCAL_MACHINE"; }
    fs::path Software() const { return Hklm() / "SOFTWARE"; }
    fs::path Mervex() const { return Software() / "Mervex"; }

    static void MakeDir(const fs::path& p, mode_t mode) {
        fs::create_directory(p);
        ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
    }

    // A Mervex key whose values file holds exactly `values`.
    void MervexWith(std::string_view values) {
        MakeDir(Mervex(), 0755);
        Spit(Mervex() / "values.reg", values);
    }

    Registry OpenMervex() {
        Registry r(hive_);
        EXPECT_TRUE(r.OpenKey(kMervex, false));
        return r;
    }

    fs::path hive_;
};

struct ReadCase {
    const char* what;
    std::string file;
    std::string name;
    std::optional<std::string> text;  // nothing: a SettingsError naming the value
};

TEST_F(HiveTest, ReadStringCases) {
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
            Spit(Mervex() / "values.reg", c.file);
        }
        Registry r = OpenMervex();
        std::string got;
        auto error = SettingsErrorOf([&] { got = r.ReadString(c.name); });
        if (c.text) {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_EQ(got, *c.text);
        } else {
            ASSERT_TRUE(error.has_value());
            EXPECT_NE(error->find("«" + c.name + "»"), std::string::npos) << *error;
        }
    }
}

TEST_F(HiveTest, ReadIntegerCases) {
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
        } else {
            ASSERT_TRUE(error.has_value());
            EXPECT_NE(error->find("«countRows»"), std::string::npos) << *error;
        }
    }
}

// Without a current key reads give the empty text or an error and writes
// fail, whether no key was ever opened, the open failed, or the key was
// closed.
TEST_F(HiveTest, NoKeyOpen) {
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
        Registry r(hive_);
        setUp(r);
        EXPECT_EQ(r.ReadString("BaseFilePath"), "");
        const std::vector<std::pair<std::string, std::function<void()>>> ops = {
            {"countRows", [&] { r.ReadInteger("countRows"); }},
            {"BaseFilePath", [&] { r.WriteString("BaseFilePath", "/x.db"); }},
            {"countColumns", [&] { r.WriteInteger("countColumns", 8); }},
        };
        for (auto& [name, op] : ops) {
            auto error = SettingsErrorOf(op);
            ASSERT_TRUE(error.has_value()) << name;
            EXPECT_NE(error->find("«" + name + "»"), std::string::npos) << *error;
        }
    }
    EXPECT_FALSE(fs::exists(Hklm() / "values.reg"));
    EXPECT_EQ(Slurp(Mervex() / "values.reg"),
              "\"BaseFilePath\"=\"/t.db\"\n\"countRows\"=dword:0000000a\n");
}

TEST_F(HiveTest, OpenKeyIsRelativeAndAFailedOpenChangesNothing) {
    Registry r(hive_);
    EXPECT_FALSE(r.KeyExists("Mervex"));
    EXPECT_FALSE(r.OpenKey("Mervex", false));
    EXPECT_FALSE(fs::exists(Hklm() / "Mervex"));

    ASSERT_TRUE(r.OpenKey("SOFTWARE", false));
    EXPECT_FALSE(r.KeyExists("Mervex"));
    EXPECT_FALSE(r.OpenKey("Mervex", false));
    EXPECT_FALSE(fs::exists(Mervex()));
    // Still on SOFTWARE after the failed open.
    r.WriteString("where", "software");
    EXPECT_EQ(Slurp(Software() / "values.reg"), "\"where\"=\"software\"\n");

    ASSERT_TRUE(r.OpenKey("Mervex", true));
    EXPECT_TRUE(fs::is_directory(Mervex()));
    EXPECT_TRUE(r.KeyExists(""));
    // Existence tests do not move the current key.
    EXPECT_FALSE(r.KeyExists("SOFTWARE"));
    EXPECT_TRUE(Registry(hive_).KeyExists(kMervex));
    r.WriteString("where", "mervex");
    EXPECT_EQ(Slurp(Mervex() / "values.reg"), "\"where\"=\"mervex\"\n");

    // Creation makes every missing key on the way.
    ASSERT_TRUE(r.OpenKey("A\\B\\C", true));
    EXPECT_TRUE(fs::is_directory(Mervex() / "A" / "B" / "C"));
    r.WriteInteger("deep", 1);
    EXPECT_TRUE(fs::exists(Mervex() / "A" / "B" / "C" / "values.reg"));
    EXPECT_EQ(r.ReadInteger("deep"), 1);
    EXPECT_EQ(r.ReadString("where"), "");
}

TEST_F(HiveTest, KeyNamesThatAreNotPlainFolderNamesNeverOpen) {
    MakeDir(Mervex(), 0755);
    {
        Registry w(hive_);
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
        for (auto& e : fs::recursive_directory_iterator(hive_)) {
            all.push_back(e.path());
        }
        std::sort(all.begin(), all.end());
        return all;
    };
    const auto listing = tree();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Registry r(hive_);
        EXPECT_FALSE(r.KeyExists(name));
        EXPECT_FALSE(r.OpenKey(name, true));
        EXPECT_FALSE(r.OpenKey(name, false));
    }
    EXPECT_EQ(tree(), listing);
    EXPECT_FALSE(fs::exists(hive_.parent_path() / "escaped"));
}

// What an administrator sees with cat: the text form, byte for byte.
TEST_F(HiveTest, WritesTheTextFormAndKeepsWhatItDoesNotWrite) {
    {
        Registry r(hive_);
        r.OpenKey("SOFTWARE", false);
        ASSERT_TRUE(r.OpenKey("Mervex", true));
        r.WriteString("BaseFilePath", "C:\\Tables\\\"q\".txt");
        r.WriteInteger("countColumns", 8);
        r.WriteInteger("countRows", 10);
    }
    EXPECT_EQ(Slurp(Mervex() / "values.reg"),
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
    Spit(Mervex() / "values.reg", byHand);
    {
        Registry r = OpenMervex();
        EXPECT_EQ(r.ReadString("BaseFilePath"), "%HOME%\\t.db");
        EXPECT_EQ(r.ReadInteger("countRows"), 10);
        r.WriteInteger("countColumns", -2);
    }
    EXPECT_EQ(Slurp(Mervex() / "values.reg"), byHand + "\"countColumns\"=dword:fffffffe\n");
    {
        Registry r = OpenMervex();
        r.WriteString("BaseFilePath", "/home/ann/t.db");
        EXPECT_EQ(r.ReadInteger("countColumns"), -2);
    }
    EXPECT_EQ(Slurp(Mervex() / "values.reg"),
              "; set by the administrator\n"
              "\"BaseFilePath\"=\"/home/ann/t.db\"\n"
              "\"countRows\"=dword:0000000A\n"
              "\"future\"=hex(b):01,02,03,04,05,06,07,08\n"
              "\"blob\"=hex:DE,AD\n"
              "\"countColumns\"=dword:fffffffe\n");
    EXPECT_FALSE(fs::exists(Mervex() / "values.tmp"));
}

TEST_F(HiveTest, StringsAreStoredByteForByte) {
    std::string every;
    for (int b = 1; b < 256; ++b) {
        every += static_cast<char>(b);
    }
    Registry r(hive_);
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
    std::string file = Slurp(Mervex() / "values.reg");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 4);
    EXPECT_NE(file.find("\"cp1251\"=\"\xC4:\\\\\xD2"), std::string::npos);
}

// A damaged values file fails every read with an error naming the key; the
// next write keeps the values it can read and turns the rest into comments.
TEST_F(HiveTest, DamagedValuesFileFailsReadsUntilTheNextWrite) {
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
            ASSERT_TRUE(error.has_value());
            EXPECT_NE(error->find("«HKEY_LOCAL_MACHINE\\SOFTWARE\\Mervex»"), std::string::npos)
                << *error;
            EXPECT_NE(error->find("строка 2"), std::string::npos) << *error;
        }
        r.WriteInteger("countRows", 10);
        EXPECT_EQ(r.ReadString("BaseFilePath"), "/t.db");
        EXPECT_EQ(r.ReadInteger("countColumns"), 8);
        EXPECT_EQ(r.ReadInteger("countRows"), 10);
        EXPECT_EQ(Slurp(Mervex() / "values.reg"), "\"BaseFilePath\"=\"/t.db\"\n;" + bad +
                                                      "\n\"countColumns\"=dword:00000008\n"
                                                      "\"countRows\"=dword:0000000a\n");
    }
}

TEST_F(HiveTest, ValuesFileThatIsNotAFileIsAnErrorNotAHang) {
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

// New keys get the rights the user's umask gives a new folder; the key's
// files follow the folder.
TEST_F(HiveTest, NewKeysFollowTheUmask) {
    for (mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
        SCOPED_TRACE(mask);
        fs::remove_all(Mervex());
        mode_t old = ::umask(mask);
        Registry r(hive_);
        bool opened = r.OpenKey("SOFTWARE\\Mervex\\Sub", true);
        if (opened) {
            r.WriteInteger("countRows", 10);
        }
        ::umask(old);
        ASSERT_TRUE(opened);
        EXPECT_EQ(ModeOf(Mervex()), 0777 & ~mask);
        EXPECT_EQ(ModeOf(Mervex() / "Sub"), 0777 & ~mask);
        EXPECT_EQ(ModeOf(Mervex() / "Sub" / "values.reg"), 0666 & ~mask);
        EXPECT_EQ(ModeOf(Mervex() / "Sub" / "values.lock"), 0666 & ~mask);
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

class RightsTest : public HiveTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to test another user's rights";
        }
        HiveTest::SetUp();
    }
};

// A user who may read the hive but not write it: SOFTWARE does not open, so
// the accesses run on the root, where there is no Mervex, and start as
// without settings. A key of its own shows that the child could write.
TEST_F(RightsTest, ReadOnlyHiveLooksLikeNoSettings) {
    MervexWith("\"BaseFilePath\"=\"/t.db\"\n\"countRows\"=dword:0000000a\n");
    MakeDir(Software() / "Writable", 0777);

    RunAsNobody([&](ChildChecks& c) {
        Registry control(hive_);
        CHILD_EXPECT(c, control.OpenKey("SOFTWARE\\Writable", false));
        control.WriteString("who", "nobody");
        CHILD_EXPECT(c, control.ReadString("who") == "nobody");

        Registry r(hive_);
        CHILD_EXPECT(c, r.KeyExists("SOFTWARE"));
        CHILD_EXPECT(c, r.KeyExists(kMervex));
        CHILD_EXPECT(c, !r.OpenKey("SOFTWARE", false));
        CHILD_EXPECT(c, !r.OpenKey(kMervex, false));
        CHILD_EXPECT(c, !r.KeyExists("Mervex"));
        CHILD_EXPECT(c, r.ReadString("BaseFilePath").empty());
        CHILD_EXPECT(c, !r.OpenKey("Mervex", true));
        auto error = SettingsErrorOf([&] { r.WriteString("BaseFilePath", "/x.db"); });
        CHILD_EXPECT(c, error && error->find("«BaseFilePath»") != std::string::npos);
    });
    EXPECT_EQ(Slurp(Software() / "Writable" / "values.reg"), "\"who\"=\"nobody\"\n");
    EXPECT_FALSE(fs::exists(Hklm() / "Mervex"));
    EXPECT_EQ(Slurp(Mervex() / "values.reg"),
              "\"BaseFilePath\"=\"/t.db\"\n\"countRows\"=dword:0000000a\n");
}

// SOFTWARE opens, but Mervex does not: the open reports false and leaves the
// accessor on SOFTWARE for the caller to decide.
TEST_F(RightsTest, KeyThatCannotBeOpenedUnderAnOpenParent) {
    ASSERT_EQ(::chmod(Software().c_str(), 0777), 0);
    MervexWith("\"countRows\"=dword:0000000a\n");
    ASSERT_EQ(::chmod(Mervex().c_str(), 0700), 0);
    MakeDir(Software() / "ReadOnly", 0755);

    RunAsNobody([&](ChildChecks& c) {
        Registry r(hive_);
        CHILD_EXPECT(c, r.OpenKey("SOFTWARE", false));
        CHILD_EXPECT(c, !r.KeyExists("Mervex"));
        CHILD_EXPECT(c, !r.OpenKey("Mervex", false));
        CHILD_EXPECT(c, !r.OpenKey("Mervex", true));
        CHILD_EXPECT(c, r.KeyExists("ReadOnly"));
        CHILD_EXPECT(c, !r.OpenKey("ReadOnly", false));
        CHILD_EXPECT(c, !r.OpenKey("ReadOnly", true));
        r.WriteString("probe", "still SOFTWARE");  // the accessor did not move

        Registry control(hive_);
        CHILD_EXPECT(c, control.OpenKey("SOFTWARE\\New", true));
        control.WriteInteger("countRows", 3);
        CHILD_EXPECT(c, control.ReadInteger("countRows") == 3);
    });
    EXPECT_EQ(Slurp(Software() / "values.reg"), "\"probe\"=\"still SOFTWARE\"\n");
    EXPECT_EQ(Slurp(Software() / "New" / "values.reg"), "\"countRows\"=dword:00000003\n");
    EXPECT_EQ(Slurp(Mervex() / "values.reg"), "\"countRows\"=dword:0000000a\n");
    EXPECT_FALSE(fs::exists(Software() / "ReadOnly" / "values.reg"));
}

// The installed hive: SOFTWARE is sticky and writable by all. The first user
// to open a table creates the key and owns it; another user sees it but
// cannot write it, nor remove it and put a key of their own in its place.
TEST_F(RightsTest, SharedSoftwareFolderGivesTheKeyToItsCreator) {
    ASSERT_EQ(::chmod(Software().c_str(), 01777), 0);

    RunAsNobody([&](ChildChecks& c) {
        Registry r(hive_);
        CHILD_EXPECT(c, r.OpenKey("SOFTWARE", false));
        CHILD_EXPECT(c, r.OpenKey("Mervex", true));
        r.WriteString("BaseFilePath", "/home/nobody/t.db");
    });
    struct stat st {};
    ASSERT_EQ(::stat(Mervex().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);

    RunAsUser(kOtherUser, [&](ChildChecks& c) {
        Registry r(hive_);
        CHILD_EXPECT(c, r.OpenKey("SOFTWARE", false));
        CHILD_EXPECT(c, r.KeyExists("Mervex"));
        CHILD_EXPECT(c, !r.OpenKey("Mervex", true));
        std::error_code ec;
        fs::rename(Mervex(), Software() / "Moved", ec);
        CHILD_EXPECT(c, ec == std::errc::operation_not_permitted);
    });
    EXPECT_EQ(Slurp(Mervex() / "values.reg"), "\"BaseFilePath\"=\"/home/nobody/t.db\"\n");
}

// A key is a folder of the hive, never a symbolic link out of it: in a
// folder that others may write, a link planted there would send one user's
// settings writes into another place.
TEST_F(HiveTest, SymbolicLinkIsNotAKey) {
    const fs::path elsewhere = hive_ / "elsewhere";
    MakeDir(elsewhere, 0755);
    fs::create_directory_symlink(elsewhere, Mervex());

    Registry r(hive_);
    EXPECT_FALSE(r.KeyExists(kMervex));
    EXPECT_FALSE(r.OpenKey(kMervex, false));
    EXPECT_FALSE(r.OpenKey(kMervex, true));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(r.OpenKey("SOFTWARE", false));  // a control: the parent opens
}

// A key the user may write whose files they may not: the errors carry the
// system's reason.
TEST_F(RightsTest, FilesTheUserMayNotUseGiveErrorsWithTheReason) {
    MervexWith("\"countRows\"=dword:0000000a\n");
    ASSERT_EQ(::chmod(Mervex().c_str(), 0777), 0);
    ASSERT_EQ(::chmod((Mervex() / "values.reg").c_str(), 0600), 0);
    Spit(Mervex() / "values.lock", "");
    ASSERT_EQ(::chmod((Mervex() / "values.lock").c_str(), 0600), 0);
    MakeDir(Software() / "Writable", 0777);
    const std::string reason = std::strerror(EACCES);

    RunAsNobody([&](ChildChecks& c) {
        Registry r(hive_);
        CHILD_EXPECT(c, r.OpenKey(kMervex, false));
        auto readError = SettingsErrorOf([&] { r.ReadInteger("countRows"); });
        CHILD_EXPECT(c, readError && readError->find("«countRows»") != std::string::npos &&
                            readError->find(reason) != std::string::npos);
        auto writeError = SettingsErrorOf([&] { r.WriteString("BaseFilePath", "/x.db"); });
        CHILD_EXPECT(c, writeError && writeError->find("«BaseFilePath»") != std::string::npos &&
                            writeError->find(reason) != std::string::npos);

        Registry control(hive_);
        CHILD_EXPECT(c, control.OpenKey("SOFTWARE\\Writable", false));
        control.WriteString("BaseFilePath", "/x.db");
    });
    EXPECT_EQ(Slurp(Mervex() / "values.reg"), "\"countRows\"=dword:0000000a\n");
    EXPECT_EQ(Slurp(Software() / "Writable" / "values.reg"), "\"BaseFilePath\"=\"/x.db\"\n");
}

// --- Several processes at once.

// Writers each write a value of their own name many times while readers read
// them all. No write is lost to another writer's rewrite (a value never goes
// back), no read meets a half-written file, and the last values stand.
TEST_F(HiveTest, ConcurrentWritersLoseNothingAndReadersNeverSeeATornFile) {
    constexpr int kWriters = 4;
    constexpr int kReaders = 2;
    constexpr int kWrites = 60;
    // A large value makes every write long enough for a reader to meet it.
    const std::string pad(64 * 1024, 'p');
    {
        Registry r(hive_);
        ASSERT_TRUE(r.OpenKey(kMervex, true));
        r.WriteString("pad", pad);
        for (int w = 0; w < kWriters; ++w) {
            r.WriteInteger("w" + std::to_string(w), 0);
        }
    }
    const fs::path done = hive_ / "done";

    std::vector<pid_t> writers, readers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(Spawn([&, w] {
            std::string name = "w" + std::to_string(w);
            for (int k = 1; k <= kWrites; ++k) {
                Registry r(hive_);  // one accessor per access, as the program does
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
                Registry r(hive_);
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
    Spit(done, "");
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
TEST_F(HiveTest, AWriterKilledMidWriteLeavesAWholeFile) {
    const std::string a(128 * 1024, 'a');
    const std::string b(128 * 1024, 'b');
    {
        Registry r(hive_);
        ASSERT_TRUE(r.OpenKey(kMervex, true));
        r.WriteString("pad", a);
        r.WriteInteger("n", 0);
    }
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayUs(0, 30000);
    int last = 0;
    for (int round = 0; round < 25; ++round) {
        pid_t pid = Spawn([&] {
            Registry r(hive_);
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
                Registry probe(hive_);
                probe.OpenKey(kMervex, false);
                if (SettingsErrorOf([&] { (void)probe.ReadInteger("n"); }) == std::nullopt &&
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
