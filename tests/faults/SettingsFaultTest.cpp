// The settings hive taken away while the program uses it. Killed and
// concurrent writers are covered with the store's own tests; here the folder
// itself goes, under an open key and under running writers.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FaultSupport.h"
#include "SettingsErrorOf.h"
#include "settings/Registry.h"

namespace tablitsa::faults {
using tablitsa::test::ExitCode;
using tablitsa::test::SettingsErrorOf;
using tablitsa::test::Spawn;

namespace {

constexpr const char* kMervex = "SOFTWARE\\Mervex";

// Where the key lives: in the machine hive, or in the overlay of the user
// running the test, whose writes stay in it once it exists.
enum class Where { kMachine, kOverlay };

class HiveGone : public ::testing::TestWithParam<Where> {
protected:
    void SetUp() override {
        fs::create_directories(dir.Path() / "HKEY_LOCAL_MACHINE" / "SOFTWARE");
        if (GetParam() == Where::kOverlay) {
            fs::create_directories(Overlay() / "HKEY_LOCAL_MACHINE" / "SOFTWARE");
        }
    }
    fs::path Overlay() const { return dir / "config" / "tablitsa"; }
    fs::path Hklm() const {
        return (GetParam() == Where::kMachine ? dir.Path() : Overlay()) / "HKEY_LOCAL_MACHINE";
    }
    fs::path Software() const { return Hklm() / "SOFTWARE"; }
    fs::path Mervex() const { return Software() / "Mervex"; }

    Registry Settings() const { return Registry(dir.Path(), Overlay()); }

    // The three writes of Open, in its order, on a fresh accessor.
    void Open(const std::string& path, int cols, int rows) const {
        Registry settings = Settings();
        // A key that does not open makes the writes below throw, which is
        // what the cases look at.
        if (settings.OpenKey("SOFTWARE", false)) {
            (void)settings.OpenKey("Mervex", true);
        }
        settings.WriteString("BaseFilePath", path);
        settings.WriteInteger("countColumns", cols);
        settings.WriteInteger("countRows", rows);
    }

    TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(Store, HiveGone, ::testing::Values(Where::kMachine, Where::kOverlay),
                         [](const ::testing::TestParamInfo<Where>& info) {
                             return info.param == Where::kMachine ? "Machine" : "Overlay";
                         });

// The key's folder is deleted while an accessor has it open: reads find no
// values, writes fail naming the value and the reason, nothing crashes, and
// nothing brings the hive back by itself. Once an administrator makes the
// hive again, Open writes there as on a new machine.
TEST_P(HiveGone, UnderAnOpenKey) {
    Open("/t.db", 8, 10);
    Registry open = Settings();
    ASSERT_TRUE(open.OpenKey(kMervex, false));
    ASSERT_EQ(open.ReadInteger("countRows"), 10);

    fs::remove_all(Hklm());
    EXPECT_EQ(open.ReadString("BaseFilePath"), "");
    const auto readError = SettingsErrorOf([&] { open.ReadInteger("countRows"); });
    EXPECT_TRUE(readError && readError->find("«countRows»") != std::string::npos)
        << readError.value_or("no error");
    const auto writeError = SettingsErrorOf([&] { open.WriteString("BaseFilePath", "/new.db"); });
    EXPECT_TRUE(writeError && writeError->find("«BaseFilePath»") != std::string::npos &&
                writeError->find(std::strerror(ENOENT)) != std::string::npos)
        << writeError.value_or("no error");

    if (GetParam() == Where::kOverlay) {
        // With the overlay gone, the user writes where they may: here, the
        // machine hive.
        Open("/new.db", 8, 10);
        EXPECT_FALSE(fs::exists(Hklm()));
        EXPECT_TRUE(Settings().KeyExists(kMervex));
        return;
    }
    Registry fresh = Settings();
    EXPECT_FALSE(fresh.KeyExists(kMervex));
    EXPECT_FALSE(fresh.OpenKey("SOFTWARE", false));
    EXPECT_FALSE(fresh.OpenKey("SOFTWARE", true)) << "the root key is the hive's, never made";
    EXPECT_TRUE(SettingsErrorOf([&] { Open("/new.db", 8, 10); }).has_value());
    EXPECT_FALSE(fs::exists(Hklm()));

    fs::create_directories(Software());
    Open("/new.db", 8, 10);
    Registry again = Settings();
    ASSERT_TRUE(again.OpenKey(kMervex, false));
    EXPECT_EQ(again.ReadString("BaseFilePath"), "/new.db");
    EXPECT_EQ(again.ReadInteger("countRows"), 10);
}

// Two copies keep running Open while the key's folder is deleted again and
// again. Each write lands or fails with a SettingsError; a reader never meets
// a damaged file or a path no copy wrote; afterwards the next Open completes
// and the store reads cleanly.
TEST_P(HiveGone, WhileTwoCopiesWrite) {
    Open("/a.db", 8, 10);
    const fs::path stop = dir / "stop";
    std::vector<pid_t> copies;
    for (const char* path : {"/a.db", "/b.db"}) {
        copies.push_back(Spawn([&, path] {
            // Runs until told to stop and, the deletions over by then, one
            // Open has gone through: however busy the machine, it ends.
            for (;;) {
                const bool stopping = fs::exists(stop);
                if (!SettingsErrorOf(
                        [&] { Open(path, path[1] == 'a' ? 8 : 80, path[1] == 'a' ? 10 : 100); }) &&
                    stopping) {
                    return 0;
                }
            }
        }));
    }
    const pid_t reader = Spawn([&] {
        while (!fs::exists(stop)) {
            Registry settings = Settings();
            if (!settings.OpenKey(kMervex, false)) {
                continue;
            }
            const auto error = SettingsErrorOf([&] {
                const std::string path = settings.ReadString("BaseFilePath");
                if (!path.empty() && path != "/a.db" && path != "/b.db") {
                    throw SettingsError("foreign path " + path);
                }
            });
            if (error && (error->find("повреждён") != std::string::npos ||
                          error->find("foreign") != std::string::npos)) {
                std::fprintf(stderr, "reader: %s\n", error->c_str());
                return 3;
            }
        }
        return 0;
    });

    for (int round = 0; round < 40; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::error_code ec;
        fs::remove_all(Mervex(), ec);  // a writer may add a file meanwhile: next round
    }
    WriteFile(stop, "");
    for (pid_t pid : copies) {
        EXPECT_EQ(ExitCode(pid), 0) << "a copy crashed";
    }
    EXPECT_EQ(ExitCode(reader), 0) << "the reader met a damaged store";

    Open("/a.db", 8, 10);  // whatever the deletions left, the next Open completes
    Registry settings = Settings();
    ASSERT_TRUE(settings.OpenKey(kMervex, false));
    EXPECT_EQ(settings.ReadString("BaseFilePath"), "/a.db");
    EXPECT_EQ(settings.ReadInteger("countColumns"), 8);
    EXPECT_EQ(settings.ReadInteger("countRows"), 10);
    EXPECT_FALSE(fs::exists(Mervex() / "values.tmp"));
}

}  // namespace
}  // namespace tablitsa::faults
