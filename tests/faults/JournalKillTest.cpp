// The program killed while it edits and saves a table, then started again:
// the table it offers to bring back is the table as it stood no more than a
// second before the kill, and the file is whole.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FaultSupport.h"
#include "FormFixture.h"
#include "JournalScript.h"
#include "SettingsHive.h"
#include "TableReference.h"
#include "document/TableDocument.h"
#include "table/format/TableLoad.h"
#include "table/store/StringGrid.h"

namespace tablitsa::faults {
namespace {

namespace test = tablitsa::test;

constexpr std::int64_t kSecondNs = 1'000'000'000;

std::int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kSecondNs + now.tv_nsec;
}

// The step as the window's command makes it, through the document.
void Apply(TableDocument& document, const ScriptStep& step) {
    const StringGrid& grid = document.Table();
    switch (step.kind) {
        case ScriptStep::Kind::Cell:
            document.Apply(EditCell{step.col, RowOf(step, grid.RowCount()), step.text});
            break;
        case ScriptStep::Kind::AddRow:
            document.Apply(AddRow{});
            break;
        case ScriptStep::Kind::AddColumn:
            document.Apply(AddColumn{step.text});
            break;
        case ScriptStep::Kind::Sort:
            document.Apply(SortRows{step.col});
            break;
        case ScriptStep::Kind::Undo:
            document.Undo();
            break;
        case ScriptStep::Kind::Redo:
            document.Redo();
            break;
        case ScriptStep::Kind::Save:  // changes the file, not the table
            break;
    }
}

bool SameTable(const StringGrid& a, const StringGrid& b) {
    if (a.ColCount() != b.ColCount() || a.RowCount() != b.RowCount()) {
        return false;
    }
    for (int r = 0; r < a.RowCount() + 2; ++r) {
        for (int c = 0; c < a.ColCount() + 2; ++c) {
            if (a.Cell(c, r) != b.Cell(c, r)) {
                return false;
            }
        }
    }
    return true;
}

// The child's report: when each step it finished was done.
// The first of the child's report: the line of its first step, once it has
// made it (empty when the child ended first).
std::string FirstStep(int fd) {
    std::string text;
    char c = 0;
    while (::read(fd, &c, 1) == 1) {
        text += c;
        if (c == '\n') {
            break;
        }
    }
    return text;
}

// The rest of the report after `text`, its start.
std::vector<std::int64_t> ReadSteps(int fd, std::string text) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<std::int64_t> done;
    std::istringstream lines(text);
    std::int64_t step = 0;
    std::int64_t at = 0;
    while (lines >> step >> at) {
        EXPECT_EQ(step, static_cast<std::int64_t>(done.size()));
        done.push_back(at);
    }
    return done;
}

// The step of the script whose table `table` is, the last such when several
// are; `steps` of them are tried.
std::optional<std::size_t> ScriptStepOf(const StringGrid& table, const std::string& startFile,
                                        std::size_t steps) {
    StringGrid reference;
    PutTableIntoGrid(*ReadTableFile(startFile), reference);
    TableDocument document(reference, "");
    std::optional<std::size_t> matched;
    for (std::size_t k = 0; k <= steps; ++k) {
        if (SameTable(reference, table)) {
            matched = k;
        }
        Apply(document, StepOf(static_cast<int>(k)));
    }
    return matched;
}

TEST(JournalKill, TheRecoveredTableIsTheTableOfTheLastSecond) {
    TempDir dir;
    const std::string table = (dir / "table.txt").string();
    // Every other run the table has a second name, so its saves are made in
    // place, with a copy of the old content, rather than by rename.
    const std::string secondName = (dir / "second-name.txt").string();
    const std::string start = (dir / "start.txt").string();
    const std::string hive = (dir / "hive").string();
    const std::string state = (dir / "state").string();
    test::PrepareHive(hive);
    ASSERT_NO_FATAL_FAILURE(test::RememberTable(hive, table));
    WriteFile(start, kScriptTable);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    std::mt19937 random(20261216);
    constexpr int kKills = 20;
    int offered = 0;
    int restored = 0;  // cut-off saves put right
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        std::filesystem::remove(table);
        std::filesystem::remove(secondName);
        WriteFile(table, kScriptTable);
        if (kill % 2 == 1) {
            ASSERT_EQ(::link(table.c_str(), secondName.c_str()), 0);
        }
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        // Room for every line the child writes before it is killed.
        ::fcntl(pipeFds[0], F_SETPIPE_SZ, 1 << 20);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::execl(TABLITSA_JOURNAL_KILL_CHILD, TABLITSA_JOURNAL_KILL_CHILD, hive.c_str(),
                    nullptr);
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // Killed at a random moment once it is editing: how long the start
        // takes (slow under the sanitizers) does not count.
        std::string report = FirstStep(pipeFds[0]);
        ASSERT_FALSE(report.empty()) << "the child ended before its first step";
        const auto delayMs = std::uniform_int_distribution<int>(800, 2500)(random);
        ::usleep(static_cast<useconds_t>(delayMs) * 1000);
        const std::int64_t killedAt = MonotonicNs();
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;
        const std::vector<std::int64_t> done = ReadSteps(pipeFds[0], std::move(report));
        ::close(pipeFds[0]);
        ASSERT_GT(done.size(), 5u) << "the child edited too little to test anything";

        // Every box is answered with its default, Return: a cut-off save's
        // question puts the file right, the journal's brings the changes back.
        QStringList boxes;
        auto answer = test::ModalHandler::EveryTime(
            [&boxes](QWidget* modal) {
                auto* box = static_cast<QMessageBox*>(modal);
                boxes << box->text();
                QTest::keyClick(box, Qt::Key_Return);
            },
            [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; });
        std::unique_ptr<TForm1> form;
        test::ShowForm(form, hive);
        const bool offeredHere = !boxes.filter("Восстановить их?").isEmpty();
        offered += offeredHere ? 1 : 0;
        if (!boxes.filter("было прервано").isEmpty()) {
            ++restored;
            // The file put right is the file the journal began from.
            EXPECT_TRUE(offeredHere) << boxes.join(" | ").toStdString();
        }
        const StringGrid& recovered = form->StringGrid1->Table();

        // The steps the window has brought back: the prefix of the script
        // that gives its table (one step more than reported may have been
        // made before the kill).
        const std::optional<std::size_t> matched = ScriptStepOf(recovered, start, done.size() + 1);
        ASSERT_TRUE(matched) << "the recovered table is the table at no moment of the script; "
                             << boxes.join(" | ").toStdString();
        std::printf(
            "killed after %zu steps, %lld ms after the last one; %zu recovered; %lld "
            "boxes\n",
            done.size(), static_cast<long long>((killedAt - done.back()) / 1'000'000), *matched,
            static_cast<long long>(boxes.size()));
        // Every step finished more than a second before the kill is back.
        for (std::size_t k = *matched; k < done.size(); ++k) {
            EXPECT_GE(done[k], killedAt - kSecondNs)
                << "step " << k << " was lost though done " << (killedAt - done[k]) / 1'000'000
                << " ms before the kill; " << *matched << " of " << done.size() << " recovered";
        }
        // The file itself is a whole table of the script: the one before a
        // save or the one after it.
        StringGrid onDisk;
        PutTableIntoGrid(*ReadTableFile(table), onDisk);
        EXPECT_TRUE(ScriptStepOf(onDisk, start, done.size() + 1))
            << "the file holds no table of the script";
        form.reset();  // its journal, with the restored changes, goes with it
        // The journals, and the copies folder a save in place made there.
        for (const auto& entry : std::filesystem::directory_iterator(state + "/tablitsa")) {
            std::filesystem::remove_all(entry.path());
        }
    }
    // Most kills land between saves, with changes not yet saved; on a slow
    // disk the saves take a larger share of the time, so only a quarter is
    // asked for. (A kill between a save's rename and the journal's restart
    // finds the file changed since the journal began, and all its changes in
    // the file.)
    EXPECT_GE(offered, kKills / 4);
    std::printf("%d of %d kills offered the changes back, %d cut off a save\n", offered, kKills,
                restored);
}

}  // namespace
}  // namespace tablitsa::faults
