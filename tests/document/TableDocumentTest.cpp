#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "GridFill.h"
#include "ScratchFiles.h"
#include "document/TableDocument.h"
#include "document/TableJournal.h"
#include "table/store/StringGrid.h"

namespace tablitsa::test {
namespace {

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

// Every cell a save or a later Add column could show, and the counts.
void ExpectSameTable(const StringGrid& a, const StringGrid& b, const std::string& where) {
    ASSERT_EQ(a.ColCount(), b.ColCount()) << where;
    ASSERT_EQ(a.RowCount(), b.RowCount()) << where;
    const auto rows = std::max(a.StoredRowEnd(), b.StoredRowEnd());
    for (int r = 0; r < rows; ++r) {
        const auto cols = std::max(a.StoredColEnd(r), b.StoredColEnd(r));
        for (int c = 0; c < cols; ++c) {
            ASSERT_EQ(a.Cell(c, r), b.Cell(c, r)) << where << ": cell " << c << ", " << r;
        }
    }
}

// A copy of every cell and the counts: what a load of the table's saved file
// gives back.
void CopyTable(const StringGrid& from, StringGrid& to) {
    const std::string bytes = journal::Header({}) + journal::Snapshot(from, 64);
    const JournalReader reader(bytes);
    reader.ForEachStep(
        [&](JournalStep&& step) { FillFromSnapshot(std::get<TableSnapshot>(step), to); });
}

// The table as the journal restores it: its steps replayed by a document onto
// `base`.
void Restore(const std::string& journalPath, StringGrid& base) {
    const std::string bytes = ReadFile(journalPath);
    const JournalReader reader(bytes);
    ASSERT_TRUE(reader.Base());
    TableDocument restored(base, "");
    restored.Replay(reader);
}

const FileIdentity kFirstIdentity{1, 2, 3, 4};

// The rule the journal keeps: whenever the table has unsaved changes,
// replaying the journal onto a load of its base gives the table as it stands.
// Random sequences of edits, rows, columns, sorts, blocks of cells and rows
// and columns inserted and deleted, undone and done again around saves and a
// switch to another encoding, each checked as a kill would leave it at every
// step.
TEST(TableDocument, TheJournalReplayedOntoItsBaseGivesTheTableAtEveryStep) {
    const std::vector<std::string> texts = {"", "b", "a", "Ёж", "z z", std::string("\0\xff", 2)};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        TempDir dir;
        const std::string folder = (dir / "state/tablitsa").string();
        StringGrid table;
        FillStart(table);
        TableDocument document(table, folder);
        document.Loaded("/data/t.txt", kFirstIdentity, {});
        // What a load of the journal's base file gives.
        StringGrid base;
        FillStart(base);
        std::mt19937 random(seed);
        std::uint64_t saves = 0;
        for (int step = 0; step < 120; ++step) {
            const std::string where =
                "seed " + std::to_string(seed) + ", step " + std::to_string(step);
            const auto pick = [&](int n) {
                return static_cast<int>(random() % static_cast<unsigned>(n));
            };
            switch (random() % 17) {
                case 12: {
                    // Hidden cells and cells past the counts, which grow.
                    SetCells set{{}, pick(table.ColCount() + 2), pick(table.RowCount() + 2)};
                    for (int k = 1 + pick(4); k > 0; --k) {
                        set.cells.push_back(CellText{pick(table.ColCount() + 3),
                                                     pick(table.RowCount() + 3),
                                                     texts[random() % texts.size()]});
                    }
                    document.Apply(set);
                    break;
                }
                case 13:
                    document.Apply(InsertRows{1 + pick(table.RowCount()), 1 + pick(2)});
                    break;
                case 14:
                    document.Apply(DeleteRows{1 + pick(table.RowCount()), 1 + pick(2)});
                    break;
                case 15:
                    document.Apply(InsertColumns{pick(table.ColCount() + 1), 1 + pick(2)});
                    break;
                case 16:
                    document.Apply(DeleteColumns{pick(table.ColCount()), 1 + pick(2)});
                    break;
                case 0:
                    document.Apply(AddRow{});
                    break;
                case 1:
                    document.Apply(AddColumn{step % 3 == 0 ? "" : "C" + std::to_string(step)});
                    break;
                case 2:
                    document.Apply(SortRows{
                        static_cast<int>(random() % static_cast<unsigned>(table.ColCount()))});
                    break;
                case 3:
                case 4:
                    document.Undo();
                    break;
                case 5:
                    document.Redo();
                    break;
                case 6: {
                    // Saved: the file now holds the table, the journal starts
                    // from it. Now and then the save switches the encoding.
                    const FileIdentity written{1, 2, 100 + ++saves,
                                               static_cast<std::int64_t>(step)};
                    if (random() % 4 == 0) {
                        document.Recoded({TextEncoding::Utf8}, "/data/t.txt", written);
                    } else {
                        ASSERT_TRUE(document.Written("/data/t.txt", written)) << where;
                    }
                    StringGrid saved;
                    CopyTable(table, saved);
                    base.SwapContents(saved);
                    break;
                }
                default:
                    // Hidden cells too: they come into view as the counts grow.
                    document.Apply(
                        EditCell{static_cast<int>(random() % (table.ColCount() + 2u)),
                                 1 + static_cast<int>(random() % (table.RowCount() + 1u)),
                                 texts[random() % texts.size()] + std::to_string(step % 5)});
            }
            ASSERT_EQ(document.Journal().Flush(), 0) << where;
            if (!document.HasUnsavedChanges()) {
                continue;
            }
            ASSERT_FALSE(document.Journal().Path().empty()) << where;
            StringGrid replayed;
            CopyTable(base, replayed);
            Restore(document.Journal().Path(), replayed);
            ExpectSameTable(table, replayed, where);
        }
    }
}

// Undo and redo reach exactly the tables the history's places name.
TEST(TableDocument, UndoAndRedoWalkBackAndForthThroughTheSameTables) {
    StringGrid table;
    FillStart(table);
    TableDocument document(table, "");
    std::vector<std::string> snapshots{journal::Snapshot(table)};
    const std::vector<TableCommand> commands = {
        EditCell{1, 2, "99"}, AddColumn{"New"},        SortRows{2},  AddRow{},
        SortRows{0},          EditCell{4, 2, "shown"}, AddColumn{""}};
    for (const TableCommand& command : commands) {
        ASSERT_TRUE(document.Apply(command));
        snapshots.push_back(journal::Snapshot(table));
    }
    EXPECT_TRUE(document.HasUnsavedChanges());
    for (std::size_t i = commands.size(); i > 0; --i) {
        ASSERT_TRUE(document.Undo());
        EXPECT_EQ(journal::Snapshot(table), snapshots[i - 1]) << i;
    }
    EXPECT_FALSE(document.Undo());
    EXPECT_FALSE(document.HasUnsavedChanges());
    for (std::size_t i = 1; i <= commands.size(); ++i) {
        ASSERT_TRUE(document.Redo());
        EXPECT_EQ(journal::Snapshot(table), snapshots[i]) << i;
    }
    EXPECT_FALSE(document.Redo());
    // A command that changes nothing is no change.
    EXPECT_FALSE(document.Apply(EditCell{1, 2, std::string(table.Cell(1, 2))}));
    EXPECT_EQ(document.History().Count(), commands.size());
}

// A journal the previous release left (its intents, undo and redo among
// them) replays through the document's history to the table it recorded.
TEST(TableDocument, APreviousReleasesJournalStillReplays) {
    const std::string bytes = journal::v1::Header({}) + journal::v1::CellEdit(1, 1, "31") +
                              journal::v1::AddRow() + journal::v1::CellEdit(0, 5, "Ed") +
                              journal::v1::AddColumn("") + journal::v1::Sort(1) +
                              journal::v1::Undo() + journal::v1::Undo() + journal::v1::Redo() +
                              journal::v1::CellEdit(3, 2, "x");
    StringGrid replayed;
    FillStart(replayed);
    TableDocument document(replayed, "");
    EXPECT_EQ(document.Replay(JournalReader(bytes)), 9u);

    StringGrid expected;
    FillStart(expected);
    TableDocument made(expected, "");
    made.Apply(EditCell{1, 1, "31"});
    made.Apply(AddRow{});
    made.Apply(EditCell{0, 5, "Ed"});
    made.Apply(AddColumn{""});
    // The sort, undone, and the column undone and done again.
    made.Apply(EditCell{3, 2, "x"});
    ExpectSameTable(replayed, expected, "previous release");
    EXPECT_EQ(replayed.Cell(3, 0), " ") << "an empty name goes in as one space";
}

// The journal's folder cannot be made, then can: the user is told once, the
// changes stay in memory, and the next change after that writes a journal
// that holds every unsaved change, made before the trouble or during it.
TEST(TableDocument, AJournalThatCannotBeWrittenIsToldOnceAndRebuiltWhole) {
    class Listener : public DocumentView {
    public:
        ViewRecord ChangeMade(const TableChange&) override { return {}; }
        void ChangeStepped(const TableChange&, Direction, const ViewRecord&) override {}
        void JournalTroubled(const JournalTrouble& trouble) override { told.push_back(trouble); }
        std::vector<JournalTrouble> told;
    };
    TempDir dir;
    // A file where the folder's parent should be: nothing can be made there.
    const std::filesystem::path blocker = dir / "state";
    WriteFile(blocker, "not a folder");
    const std::string folder = (blocker / "tablitsa").string();
    StringGrid table;
    FillStart(table);
    TableDocument document(table, folder);
    Listener listener;
    document.SetView(&listener);
    document.Loaded("/data/t.txt", kFirstIdentity, {});

    ASSERT_TRUE(document.Apply(EditCell{0, 1, "first"}));
    EXPECT_NE(document.Journal().Flush(), 0);
    ASSERT_TRUE(document.Apply(AddRow{}));
    ASSERT_TRUE(document.Apply(EditCell{1, 5, "second"}));
    ASSERT_EQ(listener.told.size(), 1u) << "once for one cause";
    EXPECT_EQ(listener.told[0].folder, folder);
    EXPECT_EQ(listener.told[0].error, ENOTDIR);

    std::filesystem::remove(blocker);
    // The journal begun for the last changes fails on its own thread, maybe
    // not yet: its end is awaited, so that the next change starts afresh.
    static_cast<void>(document.Journal().Flush());
    ASSERT_TRUE(document.Apply(SortRows{0}));
    ASSERT_EQ(document.Journal().Flush(), 0);
    ASSERT_TRUE(document.Apply(EditCell{2, 1, "third"}));
    ASSERT_EQ(document.Journal().Flush(), 0);
    EXPECT_EQ(listener.told.size(), 1u);
    EXPECT_EQ(NamesIn(folder).size(), 1u) << "one journal, the broken one gone";

    StringGrid replayed;
    FillStart(replayed);
    Restore(document.Journal().Path(), replayed);
    ExpectSameTable(table, replayed, "rebuilt");
}

}  // namespace
}  // namespace tablitsa::test
