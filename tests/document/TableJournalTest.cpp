/*
 * Checks the recovery journal from the bytes of its records up to the files in a folder.
 * journal::Effect turns a change and a direction into a record, JournalReader gives records back
 * as steps, and StepsOf writes each step as text, so one comparison of vectors covers kind, order
 * and content. The file tests drive RecoveryJournal through Restart, Append and Flush in that
 * order, because an Append before a start or after Stop leaves no file. FindJournals and
 * RemoveJournal are then tried on what a dead program left behind.
 */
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
#include "ScratchFiles.h"
#include "document/RecoveryJournal.h"
#include "document/TableJournal.h"
#include "table/store/StringGrid.h"
#include "table/store/TakenCells.h"

namespace tablitsa::test {
namespace {

// Each step of a journal as text, to compare what a reader gives.
std::vector<std::string> StepsOf(std::string_view bytes) {
    std::vector<std::string> calls;
    JournalReader(bytes).ForEachStep([&](JournalStep&& step) {
        if (std::holds_alternative<UndoStep>(step)) {
            calls.push_back("undo");
        } else if (std::holds_alternative<RedoStep>(step)) {
            calls.push_back("redo");
        } else if (const auto* whole = std::get_if<TableSnapshot>(&step)) {
            // Only the size is written, so a comparison of steps says nothing about the cells of a
            // snapshot.
            calls.push_back("table " + std::to_string(whole->cols) + "x" +
                            std::to_string(whole->rows));
        } else {
            // What is left must be a TableCommand: std::get throws on any other kind, so a new
            // kind of step cannot pass unnoticed.
            std::visit(
                [&](const auto& c) {
                    using T = std::decay_t<decltype(c)>;
                    // The branches have to be if constexpr: each uses fields that only its own
                    // type has, and the branches not chosen are not compiled for that type.
                    if constexpr (std::is_same_v<T, EditCell>) {
                        calls.push_back("cell " + std::to_string(c.col) + " " +
                                        std::to_string(c.row) + " " + c.text);
                    } else if constexpr (std::is_same_v<T, AddRow>) {
                        calls.push_back("row");
                    } else if constexpr (std::is_same_v<T, AddColumn>) {
                        calls.push_back("column " + c.name);
                    } else if constexpr (std::is_same_v<T, SortRows>) {
                        calls.push_back("sort " + std::to_string(c.col));
                    } else if constexpr (std::is_same_v<T, SetShape>) {
                        // The title is optional: with one the text is "shape 3 5 3 hid", without
                        // one "shape 3 6". A title of a single space shows as two spaces at the
                        // end.
                        calls.push_back(
                            "shape " + std::to_string(c.cols) + " " + std::to_string(c.rows) +
                            (c.titleCol ? " " + std::to_string(*c.titleCol) + " " + c.title
                                        : std::string()));
                    } else if constexpr (std::is_same_v<T, SetCells>) {
                        std::string cells =
                            "cells " + std::to_string(c.cols) + " " + std::to_string(c.rows);
                        for (const CellText& cell : c.cells) {
                            cells += " " + std::to_string(cell.col) + "," +
                                     std::to_string(cell.row) + "=" + cell.text;
                        }
                        calls.push_back(cells);
                    } else if constexpr (std::is_same_v<T, InsertRows> ||
                                         std::is_same_v<T, InsertColumns>) {
                        std::string lines =
                            std::is_same_v<T, InsertRows> ? "insert rows " : "insert columns ";
                        // The two inserts differ only in the name of their position field, so the
                        // choice must be made at compile time here too.
                        if constexpr (std::is_same_v<T, InsertRows>) {
                            lines += std::to_string(c.row);
                        } else {
                            lines += std::to_string(c.col);
                        }
                        lines += " " + std::to_string(c.count);
                        taken_cells::ForEachRow(
                            c.cells, [&](int row, std::span<const std::string_view> cells) {
                                lines += " " + std::to_string(row) + ":";
                                // A bar after each text keeps empty cells visible: "a", "" and "c"
                                // in row 0 become " 0:a||c|".
                                for (const std::string_view text : cells) {
                                    lines += std::string(text) + "|";
                                }
                            });
                        calls.push_back(lines);
                    } else if constexpr (std::is_same_v<T, DeleteRows>) {
                        calls.push_back("delete rows " + std::to_string(c.row) + " " +
                                        std::to_string(c.count));
                    } else if constexpr (std::is_same_v<T, DeleteColumns>) {
                        calls.push_back("delete columns " + std::to_string(c.col) + " " +
                                        std::to_string(c.count));
                    } else {
                        // The last branch takes every remaining type and needs its order.from, so
                        // a new command without that field stops the build here until it gets a
                        // branch.
                        std::string order = "order";
                        for (const std::uint32_t f : c.order.from) {
                            order += " " + std::to_string(f);
                        }
                        calls.push_back(order);
                    }
                },
                std::get<TableCommand>(step));
        }
    });
    return calls;
}

// Four different numbers, so that a field read back in another's place breaks the comparison of
// the found base.
const JournalBase kBase{std::string("/data/t.txt"), FileIdentity{1, 2, 3, 4}};

// Sets only what was changed. The other members keep their initial values, so the expected steps
// must follow from the change alone.
TableChange Made(decltype(TableChange::what) what) {
    TableChange change;
    change.what = std::move(what);
    return change;
}

// A forward record needs only the new text, so the old one is left empty; it reads back as "cell",
// column, row and text.
std::string Edit(int col, int row, const std::string& text) {
    return journal::Effect(Made(CellEditChange{col, row, "", text}), Direction::Forward);
}

// Both versions: a journal cut at any byte gives its whole records before
// the cut, a damaged byte ends it before that record, and the first
// version's undo and redo come back as such.
TEST(RecoveryJournal, CutAtAnyByteGivesTheWholeStepsBeforeIt) {
    StringGrid small;
    Fill(small, 2, 2, {{"a", "b"}, {"c", "d", "hidden"}});
    struct Version {
        std::string header;
        std::vector<std::string> records;
        std::vector<std::string> calls;
    };
    // With -1 for the sorted column the order itself is written. Backward gives the inverse:
    // forward 2 0 1 takes place 0 from 2, 1 from 0 and 2 from 1, so the way back is 1 2 0.
    const RowOrderChange order{3, 1, {2, 0, 1}, -1};
    // With a sorted column, forward is written as just "sort 2". Sorting again cannot restore the
    // old order, so backward spells it out; a swap of two rows is its own inverse, 1 0.
    const RowOrderChange sorted{3, 1, {1, 0}, 2};
    // The table grows from 3 by 5 to 4 by 6. Cell 3,0 is hidden before that, so backward has to
    // bring back both the smaller size and the text "hid" beyond it.
    const CellsChange block{3, 5, 4, 6, {{3, 0, "hid"}, {1, 2, ""}}, {{3, 0, " "}, {1, 2, "v"}}};
    // Two rows go at row 2, leaving 4 of 6. Forward needs only place and count, while backward
    // also needs the removed texts kept in taken.
    LinesChange rows{LinesChange::Kind::DeleteRows, 2, 2, 3, 6, 3, 4, {}};
    const std::vector<std::string_view> first = {"a", "", "c"};
    const std::vector<std::string_view> second = {"", "x"};
    // Rows in taken are numbered from the first removed row, not from the top of the table, and
    // may differ in length: the second has two texts and must come back with two.
    taken_cells::AppendRow(rows.taken, 0, first);
    taken_cells::AppendRow(rows.taken, 1, second);
    // The mirror case: inserting a column carries its title, a single space, and taking it back
    // needs only place and count.
    LinesChange columns{LinesChange::Kind::InsertColumns, 1, 1, 3, 6, 4, 6, {}};
    const std::vector<std::string_view> name = {" "};
    taken_cells::AppendRow(columns.taken, 0, name);
    // The first version has records for undo and redo themselves. The second writes the effect
    // instead, so the edit from "old" to "x" taken back reads as a plain edit, "cell 0 1 old".
    const std::vector<Version> versions = {
        {journal::v1::Header(kBase),
         {journal::v1::CellEdit(0, 1, "x"), journal::v1::AddRow(), journal::v1::AddColumn(""),
          journal::v1::Sort(2), journal::v1::Undo(), journal::v1::Redo(),
          journal::v1::CellEdit(7, 9, ""), journal::v1::AddColumn("Имя")},
         {"cell 0 1 x", "row", "column ", "sort 2", "undo", "redo", "cell 7 9 ", "column Имя"}},
        {journal::Header(kBase),
         {journal::Effect(Made(CellEditChange{0, 1, "old", "x"}), Direction::Forward),
          journal::Effect(Made(CellEditChange{0, 1, "old", "x"}), Direction::Backward),
          journal::Effect(Made(CountChange{3, 5, 4, 5, true, 3, "hid", " "}), Direction::Forward),
          journal::Effect(Made(CountChange{3, 5, 4, 5, true, 3, "hid", " "}), Direction::Backward),
          journal::Effect(Made(CountChange{3, 5, 3, 6, false, 0, {}, {}}), Direction::Forward),
          journal::Effect(Made(sorted), Direction::Forward),
          journal::Effect(Made(sorted), Direction::Backward),
          journal::Effect(Made(order), Direction::Forward),
          journal::Effect(Made(order), Direction::Backward),
          journal::Effect(Made(block), Direction::Forward),
          journal::Effect(Made(block), Direction::Backward),
          journal::Effect(Made(rows), Direction::Forward),
          journal::Effect(Made(rows), Direction::Backward),
          journal::Effect(Made(columns), Direction::Forward),
          journal::Effect(Made(columns), Direction::Backward), journal::Snapshot(small, 1)},
         {"cell 0 1 x", "cell 0 1 old", "shape 4 5 3  ", "shape 3 5 3 hid", "shape 3 6", "sort 2",
          "order 1 0", "order 2 0 1", "order 1 2 0", "cells 4 6 3,0=  1,2=v",
          "cells 3 5 3,0=hid 1,2=", "delete rows 2 2", "insert rows 2 2 0:a||c| 1:|x|",
          "insert columns 1 1 0: |", "delete columns 1 1", "table 2x2"}}};
    for (const Version& version : versions) {
        std::string whole = version.header;
        std::vector<std::size_t> ends;
        for (const std::string& record : version.records) {
            whole += record;
            // Holds the offset just past each record, which is also where the next one starts.
            ends.push_back(whole.size());
        }
        // Runs up to and including the full size, so both the empty and the complete journal are
        // tried.
        for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
            const std::string_view bytes = std::string_view(whole).substr(0, cut);
            ASSERT_EQ(JournalReader(bytes).Base().has_value(), cut >= version.header.size()) << cut;
            // A record counts once its last byte is inside the cut. With a header of 20 bytes and
            // records of 10, the ends are 30, 40 and so on, and a cut at 35 gives one step.
            const auto count = static_cast<std::size_t>(std::count_if(
                ends.begin(), ends.end(), [cut](std::size_t end) { return end <= cut; }));
            ASSERT_EQ(StepsOf(bytes), std::vector<std::string>(version.calls.begin(),
                                                               version.calls.begin() + count))
                << cut;
        }
        // A damaged byte inside a record stops the reading before that record.
        std::string damaged = whole;
        damaged[ends[3] + 8] ^= 0x20;  // the fifth record's payload
        // The records after the damaged one are whole, yet they are not read either: only the
        // first four come back.
        EXPECT_EQ(StepsOf(damaged).size(), 4u);
    }
}

TEST(RecoveryJournal, AJournalOfAnotherVersionIsKnownAndNeverRead) {
    std::string later = journal::Header(kBase);
    // Both pieces are three characters long, so nothing else in the header moves. If the header
    // had no " 2\n", find would give npos and replace would throw, so the test cannot pass on an
    // unchanged header.
    later.replace(later.find(" 2\n"), 3, " 9\n");
    const JournalReader reader(later);
    EXPECT_FALSE(reader.Base());
    EXPECT_TRUE(reader.UnknownVersion());
    EXPECT_EQ(reader.Version(), 9);
    // Bytes without a journal's header are no journal at all, which is told apart from a journal
    // of another version.
    EXPECT_FALSE(JournalReader("not a journal").UnknownVersion());
}

// Both journals share folder and base, so only their file names can keep them apart.
TEST(RecoveryJournal, TwoWindowsOnOneFileKeepTheirOwn) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    RecoveryJournal first(folder);
    RecoveryJournal second(folder);
    first.Restart(kBase);
    second.Restart(kBase);
    first.Append(Edit(0, 1, "first"));
    second.Append(
        journal::Effect(Made(CountChange{3, 5, 3, 6, false, 0, {}, {}}), Direction::Forward));
    second.Append(Edit(0, 1, "second"));
    // The steps are read back from disk below, so both journals have to be flushed first; 0 means
    // success.
    ASSERT_EQ(first.Flush(), 0);
    ASSERT_EQ(second.Flush(), 0);
    ASSERT_NE(first.Path(), second.Path());

    EXPECT_EQ(StepsOf(ReadFile(first.Path())), std::vector<std::string>{"cell 0 1 first"});
    EXPECT_EQ(StepsOf(ReadFile(second.Path())),
              (std::vector<std::string>{"shape 3 6", "cell 0 1 second"}));

    // A save restarts one journal: only its own file goes.
    const std::string secondPath = second.Path();
    first.Restart(kBase);
    // The restarted journal has no file until its next change, so only the other name is left. The
    // substr drops the folder and the slash.
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{secondPath.substr(folder.size() + 1)});
    first.Append(Edit(1, 1, "again"));
    ASSERT_EQ(first.Flush(), 0);
    EXPECT_EQ(NamesIn(folder).size(), 2u);
}

TEST(RecoveryJournal, OnlyJournalsNobodyHoldsAreFound) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    // A program killed after its change reached the disk leaves its journal.
    const pid_t child = Spawn([&] {
        // The kill signal ends the child with no destructor run. A normal end would remove the
        // file, and there would be nothing to find.
        RecoveryJournal killed(folder);
        killed.Restart(kBase);
        killed.Append(Edit(2, 3, "killed"));
        (void)killed.Flush();
        ::raise(SIGKILL);
        return 1;
    });
    // -1 stands for an end by signal. Had the child outlived the raise, its code would be 1 and
    // the test would stop here.
    ASSERT_EQ(ExitCode(child), -1);
    // A live window's journal of the same file, held under its lock, is left
    // alone. (Made after the fork: no child of a process with threads.)
    RecoveryJournal live(folder);
    live.Restart(kBase);
    live.Append(Edit(0, 1, "live"));
    ASSERT_EQ(live.Flush(), 0);
    // Journals of another file and of no file are not this file's.
    RecoveryJournal other(folder);
    other.Restart({std::string("/data/other.txt"), {}});
    other.Append(Edit(0, 1, "other"));
    ASSERT_EQ(other.Flush(), 0);

    std::vector<FoundJournal> found = FindJournals(folder, kBase.path);
    // The folder now holds three journals: killed, live and other. Only the first is both free and
    // of this path.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].base, kBase);
    EXPECT_EQ(StepsOf(found[0].bytes), std::vector<std::string>{"cell 2 3 killed"});
    EXPECT_EQ(found[0].changes, 1u);
    EXPECT_GT(found[0].modifiedNs, 0);
    // While one window offers it, another does not find it.
    EXPECT_TRUE(FindJournals(folder, kBase.path).empty());
    // Without a path the search is for journals of a table that has no file, and none here was
    // started that way.
    EXPECT_TRUE(FindJournals(folder, std::nullopt).empty());

    // Copied first, so the check below does not depend on what RemoveJournal leaves in the entry.
    const std::string path = found[0].path;
    ASSERT_EQ(RemoveJournal(found[0]), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(FindJournals(folder, kBase.path).empty());
}

// Entries of the folder that look like the file's journals but are not the
// user's own plain files with one link are skipped, never opened or read:
// the user's own journal beside them is still found.
TEST(RecoveryJournal, EntriesThatAreNotTheUsersOwnJournalsAreSkipped) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    std::string name;
    {
        RecoveryJournal own(folder);
        own.Restart(kBase);
        own.Append(Edit(0, 1, "own"));
        ASSERT_EQ(own.Flush(), 0);
        name = std::filesystem::path(own.Path()).filename().string();
        // The journal removes its own file at the end of this block. The copy stays with nobody
        // holding it and is the one entry to be found.
        std::filesystem::copy_file(own.Path(), own.Path() + "-left");
    }
    // Keeps the name up to and including its first dash, so the entries made below begin like this
    // file's real journals.
    const std::string prefix = folder + "/" + name.substr(0, name.find('-') + 1);
    const std::string target = (dir / "elsewhere").string();
    // The links lead to the bytes of a valid journal, so following either would show up as a
    // second find.
    WriteFile(target, ReadFile(folder + "/" + name + "-left"));
    std::filesystem::create_symlink(target, prefix + "link.journal");
    ASSERT_EQ(::link(target.c_str(), (prefix + "hardlink.journal").c_str()), 0);
    // Opening a FIFO to read normally waits for a writer, and this one has none: a search that
    // opened it could hang.
    ASSERT_EQ(::mkfifo((prefix + "fifo.journal").c_str(), 0600), 0);
    std::filesystem::create_directory(prefix + "folder.journal");
    // Only root may give a file to another user, so for anyone else this entry is left out.
    if (::geteuid() == 0) {
        const std::string others = prefix + "others.journal";
        WriteFile(others, ReadFile(target));
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
        ::chmod(others.c_str(), 0600);
    }
    const std::vector<FoundJournal> found = FindJournals(folder, kBase.path);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, folder + "/" + name + "-left");
}

TEST(RecoveryJournal, MadeAtTheFirstChangeAndRemovedByStopAndAtTheEnd) {
    TempDir dir;
    const std::string folder = (dir / "j").string();
    {
        RecoveryJournal journal(folder);
        // Nothing has been started yet, so this change is dropped: the path is still empty after
        // the Restart below.
        journal.Append(Edit(0, 1, "before any start"));
        journal.Restart({std::nullopt, {}});
        EXPECT_EQ(journal.Path(), "");
        // Even the folder has to wait for the first change after a start.
        EXPECT_FALSE(std::filesystem::exists(folder));
        journal.Append(Edit(0, 1, "x"));
        ASSERT_EQ(journal.Flush(), 0);
        const std::string first = journal.Path();
        EXPECT_TRUE(std::filesystem::exists(first));
        journal.Stop();
        EXPECT_FALSE(std::filesystem::exists(first));
        // Stop lasts until the next Restart: this change makes no new file.
        journal.Append(Edit(0, 1, "x"));
        EXPECT_EQ(journal.Path(), "");

        journal.Restart({std::nullopt, {}});
        journal.Append(Edit(0, 1, "y"));
        ASSERT_EQ(journal.Flush(), 0);
        EXPECT_EQ(NamesIn(folder).size(), 1u);
        // A journal started without a path has "nofile-" at the front of its name.
        EXPECT_TRUE(NamesIn(folder)[0].starts_with("nofile-"));
    }
    // The journal went out of scope with its file on disk, and its destructor removed the file but
    // left the folder.
    EXPECT_TRUE(NamesIn(folder).empty());
}

}  // namespace
}  // namespace tablitsa::test
