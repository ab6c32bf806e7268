#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "GridFill.h"
#include "RecoveryJournal.h"
#include "ScratchFiles.h"
#include "StringGrid.h"
#include "TableJournal.h"

namespace tablitsa::test {
namespace {

// Notes every change as text, to compare what a replay did.
class RecordingTarget : public JournalReplayTarget {
public:
    void SetCell(int col, int row, std::string_view text) override {
        calls.push_back("cell " + std::to_string(col) + " " + std::to_string(row) + " " +
                        std::string(text));
    }
    void AddRow() override { calls.push_back("row"); }
    void AddColumn(std::string_view name) override {
        calls.push_back("column " + std::string(name));
    }
    void SortByColumn(int col) override { calls.push_back("sort " + std::to_string(col)); }
    void Undo() override { calls.push_back("undo"); }
    void Redo() override { calls.push_back("redo"); }

    std::vector<std::string> calls;
};

// A small table as a load would leave it, with a hidden cell beyond the
// last column.
void FillStart(StringGrid& g) {
    Fill(g, 3, 5,
         {{"Name", "Age", "City"},
          {"Ann", "30", "Oslo"},
          {"Bob", "25", "Rome", "", "hidden"},
          {"Cy", "41", "Kyiv"},
          {"Di", "", "Riga"}});
}

// Everything a save would read, and the hidden cells near the counts.
void ExpectSameTable(const StringGrid& a, const StringGrid& b) {
    ASSERT_EQ(a.ColCount(), b.ColCount());
    ASSERT_EQ(a.RowCount(), b.RowCount());
    for (int r = 0; r < a.RowCount() + 3; ++r) {
        for (int c = 0; c < a.ColCount() + 3; ++c) {
            ASSERT_EQ(a.Cell(c, r), b.Cell(c, r)) << "cell " << c << ", " << r;
        }
    }
}

const JournalBase kBase{std::string("/data/t.txt"), FileIdentity{1, 2, 3, 4}};

// The same change made on `grid` and recorded in `journal`.
class Session {
public:
    Session(StringGrid& grid, RecoveryJournal& journal) : target_(grid), journal_(journal) {}
    void SetCell(int col, int row, const std::string& text) {
        target_.SetCell(col, row, text);
        journal_.CellEdited(col, row, text);
    }
    void AddRow() {
        target_.AddRow();
        journal_.RowAdded();
    }
    void AddColumn(const std::string& name) {
        target_.AddColumn(name);
        journal_.ColumnAdded(name);
    }
    void Sort(int col) {
        target_.SortByColumn(col);
        journal_.Sorted(col);
    }

private:
    GridJournalTarget target_;
    RecoveryJournal& journal_;
};

TEST(RecoveryJournal, ReplayOntoTheLoadGivesTheTable) {
    TempDir dir;
    const std::string folder = (dir / "state/tablitsa").string();
    StringGrid edited;
    FillStart(edited);
    RecoveryJournal journal(folder);
    journal.Restart(kBase);
    Session session(edited, journal);
    std::mt19937 random(7);
    const std::vector<std::string> texts = {"", "b", "a", "Ёж", "z z", std::string("\0\xff", 2)};
    for (int step = 0; step < 400; ++step) {
        const StringGrid& g = edited;
        switch (random() % 8) {
            case 0:
                session.AddRow();
                break;
            case 1:
                session.AddColumn(step % 3 == 0 ? "" : "C" + std::to_string(step));
                break;
            case 2:
                session.Sort(static_cast<int>(random() % static_cast<unsigned>(g.ColCount())));
                break;
            default:
                // Hidden cells too: they come into view as the counts grow.
                session.SetCell(static_cast<int>(random() % (g.ColCount() + 2u)),
                                1 + static_cast<int>(random() % (g.RowCount() + 1u)),
                                texts[random() % texts.size()] + std::to_string(step % 5));
        }
    }
    ASSERT_EQ(journal.Flush(), 0);
    const std::string path = journal.Path();
    ASSERT_FALSE(path.empty());

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string bytes = ReadFile(path);
    const JournalReader reader(bytes);
    ASSERT_TRUE(reader.Base());
    EXPECT_EQ(*reader.Base(), kBase);
    StringGrid replayed;
    FillStart(replayed);
    GridJournalTarget target(replayed);
    EXPECT_EQ(reader.Replay(target), 400u);
    ExpectSameTable(edited, replayed);
}

TEST(RecoveryJournal, CutAtAnyByteReplaysTheWholeChangesBeforeIt) {
    const std::vector<std::string> records = {journal::CellEdit(0, 1, "x"),
                                              journal::AddRow(),
                                              journal::AddColumn(""),
                                              journal::Sort(2),
                                              journal::Undo(),
                                              journal::Redo(),
                                              journal::CellEdit(7, 9, ""),
                                              journal::AddColumn("Имя"),
                                              journal::CellEdit(1, 2, "long text")};
    const std::vector<std::string> calls = {"cell 0 1 x", "row",        "column ",
                                            "sort 2",     "undo",       "redo",
                                            "cell 7 9 ",  "column Имя", "cell 1 2 long text"};
    const std::string header = journal::Header(kBase);
    std::string whole = header;
    std::vector<std::size_t> ends;
    for (const std::string& record : records) {
        whole += record;
        ends.push_back(whole.size());
    }
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        const JournalReader reader(std::string_view(whole).substr(0, cut));
        ASSERT_EQ(reader.Base().has_value(), cut >= header.size()) << cut;
        const auto whole_records = static_cast<std::size_t>(
            std::count_if(ends.begin(), ends.end(), [cut](std::size_t end) { return end <= cut; }));
        RecordingTarget target;
        ASSERT_EQ(reader.Replay(target), whole_records) << cut;
        ASSERT_EQ(target.calls,
                  std::vector<std::string>(calls.begin(), calls.begin() + whole_records))
            << cut;
    }
    // A damaged byte inside a record stops the replay before that record.
    std::string damaged = whole;
    damaged[ends[3] + 8] ^= 0x20;  // the fifth record's payload
    RecordingTarget target;
    EXPECT_EQ(JournalReader(damaged).Replay(target), 4u);
}

TEST(RecoveryJournal, TwoWindowsOnOneFileKeepTheirOwn) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    RecoveryJournal first(folder);
    RecoveryJournal second(folder);
    first.Restart(kBase);
    second.Restart(kBase);
    first.CellEdited(0, 1, "first");
    second.RowAdded();
    second.CellEdited(0, 1, "second");
    ASSERT_EQ(first.Flush(), 0);
    ASSERT_EQ(second.Flush(), 0);
    ASSERT_NE(first.Path(), second.Path());

    RecordingTarget fromFirst;
    RecordingTarget fromSecond;
    const std::string firstBytes = ReadFile(first.Path());
    const std::string secondBytes = ReadFile(second.Path());
    JournalReader(firstBytes).Replay(fromFirst);
    JournalReader(secondBytes).Replay(fromSecond);
    EXPECT_EQ(fromFirst.calls, std::vector<std::string>{"cell 0 1 first"});
    EXPECT_EQ(fromSecond.calls, (std::vector<std::string>{"row", "cell 0 1 second"}));

    // A save restarts one journal: only its own file goes.
    const std::string secondPath = second.Path();
    first.Restart(kBase);
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{secondPath.substr(folder.size() + 1)});
    first.CellEdited(1, 1, "again");
    ASSERT_EQ(first.Flush(), 0);
    EXPECT_EQ(NamesIn(folder).size(), 2u);
}

TEST(RecoveryJournal, OnlyJournalsNobodyHoldsAreFound) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    // A program killed after its change reached the disk leaves its journal.
    const pid_t child = Spawn([&] {
        RecoveryJournal killed(folder);
        killed.Restart(kBase);
        killed.CellEdited(2, 3, "killed");
        killed.Flush();
        ::raise(SIGKILL);
        return 1;
    });
    ASSERT_EQ(ExitCode(child), -1);
    // A live window's journal of the same file, held under its lock, is left
    // alone. (Made after the fork: no child of a process with threads.)
    RecoveryJournal live(folder);
    live.Restart(kBase);
    live.CellEdited(0, 1, "live");
    ASSERT_EQ(live.Flush(), 0);
    // Journals of another file and of no file are not this file's.
    RecoveryJournal other(folder);
    other.Restart({std::string("/data/other.txt"), {}});
    other.RowAdded();
    ASSERT_EQ(other.Flush(), 0);

    std::vector<FoundJournal> found = FindJournals(folder, kBase.path);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].base, kBase);
    RecordingTarget target;
    JournalReader(found[0].bytes).Replay(target);
    EXPECT_EQ(target.calls, std::vector<std::string>{"cell 2 3 killed"});
    EXPECT_GT(found[0].modifiedNs, 0);
    // While one window offers it, another does not find it.
    EXPECT_TRUE(FindJournals(folder, kBase.path).empty());
    EXPECT_TRUE(FindJournals(folder, std::nullopt).empty());

    const std::string path = found[0].path;
    ASSERT_EQ(RemoveJournal(found[0]), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(FindJournals(folder, kBase.path).empty());
}

TEST(RecoveryJournal, MadeAtTheFirstChangeAndRemovedByStopAndAtTheEnd) {
    TempDir dir;
    const std::string folder = (dir / "j").string();
    {
        RecoveryJournal journal(folder);
        journal.CellEdited(0, 1, "before any start");
        journal.Restart({std::nullopt, {}});
        EXPECT_EQ(journal.Path(), "");
        EXPECT_FALSE(std::filesystem::exists(folder));
        journal.RowAdded();
        ASSERT_EQ(journal.Flush(), 0);
        const std::string first = journal.Path();
        EXPECT_TRUE(std::filesystem::exists(first));
        journal.Stop();
        EXPECT_FALSE(std::filesystem::exists(first));
        journal.RowAdded();
        EXPECT_EQ(journal.Path(), "");

        journal.Restart({std::nullopt, {}});
        journal.ColumnAdded("x");
        ASSERT_EQ(journal.Flush(), 0);
        EXPECT_EQ(NamesIn(folder).size(), 1u);
        EXPECT_TRUE(NamesIn(folder)[0].starts_with("nofile-"));
    }
    EXPECT_TRUE(NamesIn(folder).empty());
}

}  // namespace
}  // namespace tablitsa::test
