/*
 * Checks the block, row and column commands of a TableDocument against Model, a second and simpler
 * implementation of the same rules kept in a map. A test fills a StringGrid, applies commands
 * through the document and reads the grid back with Model::Of, hidden cells included, to compare
 * it with an expected grid or with what Model::Apply makes. Journals are checked by replaying them
 * onto a newly filled grid, which works only because FillStart gives the same table each time.
 * Asking, plugged in as the view, and Cancelling, plugged in as the work runner, drive the paths
 * where a change is declined or stopped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "GridFill.h"
#include "ScratchFiles.h"
#include "document/TableDocument.h"
#include "document/TableJournal.h"
#include "table/format/TableTextWriter.h"
#include "table/store/Progress.h"
#include "table/store/StringGrid.h"

namespace tablitsa::test {
namespace {

// A table as a load leaves it, with hidden cells: a title past the last
// column, a value past the last column, and a row past the last row.
void FillStart(StringGrid& g) {
    // The counts 3 and 5 are given apart from the cells, which reach column 4 and row 6. The blank
    // row 5 keeps "ghost" at row 6, so a table grown to 6 rows still hides it and one grown to 7
    // shows it.
    Fill(g, 3, 5,
         {{"Name", "Age", "City", "OldName"},
          {"Ann", "30", "Oslo"},
          {"Bob", "25", "Rome", "", "hidden"},
          {"Cy", "41", "Kyiv"},
          {"Di", "", "Riga"},
          {},
          {"ghost"}});
}

// The table as a plain map and counts: what each command should leave.
struct Model {
    // Holds no empty texts: an empty cell is simply absent, so a cell stored empty and one never
    // stored compare equal. With the row first in the key, the map runs through the table row by
    // row.
    std::map<std::pair<int, int>, std::string> cells;  // (row, col)
    int cols = 0;
    int rows = 0;

    // Reads up to the stored ends, not the counts, so that a command which loses or misplaces a
    // hidden cell is caught too.
    static Model Of(const StringGrid& g) {
        Model m;
        m.cols = g.ColCount();
        m.rows = g.RowCount();
        const std::int64_t rowEnd = g.StoredRowEnd();
        for (std::int64_t r = 0; r < rowEnd; ++r) {
            const std::int64_t colEnd = g.StoredColEnd(static_cast<int>(r));
            for (std::int64_t c = 0; c < colEnd; ++c) {
                const std::string_view text = g.Cell(static_cast<int>(c), static_cast<int>(r));
                if (!text.empty()) {
                    m.cells[{static_cast<int>(r), static_cast<int>(c)}] = std::string(text);
                }
            }
        }
        return m;
    }
    // Compares the counts as well as the cells, so a table that only grew by blank rows counts as
    // different.
    bool operator==(const Model&) const = default;

    // Takes the column first, as the grid does, while the key has the row first. Erasing on empty
    // text keeps the map free of empty entries, without which equality would break.
    void Set(int col, int row, const std::string& text) {
        if (text.empty()) {
            cells.erase({row, col});
        } else {
            cells[{row, col}] = text;
        }
    }
    // Moves rows (or columns) at and past `first` by `count`; a negative
    // count deletes [first, first - count).
    void Move(bool byRows, int first, int count) {
        // Builds a new map because the keys of a map cannot be changed in place, and a shifted
        // cell could land on one that has not been moved yet.
        std::map<std::pair<int, int>, std::string> out;
        for (const auto& [place, text] : cells) {
            std::pair<int, int> at = place;
            int& index = byRows ? at.first : at.second;
            // With a negative count, first - count is the end of the deleted range: for first 2
            // and count -2 it is 4, so indexes 2 and 3 are dropped and index 4 moves to 2.
            if (count < 0 && index >= first && index < first - count) {
                continue;
            }
            if (index >= first) {
                index += count;
            }
            out[at] = text;
        }
        cells = std::move(out);
    }
    // What the document should make of the command; false where it refuses.
    bool Apply(const TableCommand& command) {
        if (const auto* set = std::get_if<SetCells>(&command)) {
            const Model before = *this;
            // A column that comes into view gets a one-space title, even over a hidden one:
            // growing the start table from 3 to 4 columns turns "OldName" into " ". This comes
            // before the cells are set, so that the command can still name the new column itself.
            for (int c = cols; c < set->cols; ++c) {
                Set(c, 0, " ");
            }
            // The command's counts can only grow the table; 0 and 0 leave its size alone.
            cols = std::max(cols, set->cols);
            rows = std::max(rows, set->rows);
            // Cells go in by list order, so the last of several texts for one place wins. A cell
            // past the counts is stored hidden and does not grow them.
            for (const CellText& cell : set->cells) {
                Set(cell.col, cell.row, cell.text);
            }
            // Writing what is already there is no change, which only a comparison with the copy
            // taken at the start can tell.
            return !(*this == before);
        }
        if (const auto* insert = std::get_if<InsertRows>(&command)) {
            // Row 0 holds the titles, so nothing goes in above it. A row equal to the count is
            // allowed and appends: with 5 rows, 5 is accepted and 6 refused.
            if (insert->count < 1 || insert->row < 1 || insert->row > rows) {
                return false;
            }
            Move(true, insert->row, insert->count);
            rows += insert->count;
            return true;
        }
        if (const auto* erase = std::get_if<DeleteRows>(&command)) {
            // At least two rows must remain, the titles and one data row. Of 5 rows, deleting 3
            // from row 1 leaves 2 and is accepted, while deleting 4 leaves only the titles and is
            // refused.
            if (erase->count < 1 || erase->row < 1 || erase->row + erase->count > rows ||
                rows - erase->count < 2) {
                return false;
            }
            Move(true, erase->row, -erase->count);
            rows -= erase->count;
            return true;
        }
        if (const auto* insert = std::get_if<InsertColumns>(&command)) {
            if (insert->count < 1 || insert->col < 0 || insert->col > cols) {
                return false;
            }
            // The shift has to come before the new titles are set; the other way round, the spaces
            // would overwrite titles that were about to move. Inserting one column at 1 moves
            // "Age" to 2 and then puts " " at 1.
            Move(false, insert->col, insert->count);
            for (int c = insert->col; c < insert->col + insert->count; ++c) {
                Set(c, 0, " ");
            }
            cols += insert->count;
            return true;
        }
        // The last kind the model knows: std::get throws on any other, so commands such as
        // EditCell or SortRows must not be passed here.
        const auto& erase = std::get<DeleteColumns>(command);
        // Unlike row 0, column 0 may be deleted, as long as one column remains.
        if (erase.count < 1 || erase.col < 0 || erase.col + erase.count > cols ||
            cols - erase.count < 1) {
            return false;
        }
        Move(false, erase.col, -erase.count);
        cols -= erase.count;
        return true;
    }
};

// Gives a text such as "3x5: (0,0)=Name (1,0)=Age", with the column first, so that a failed
// comparison prints both tables in readable form.
std::string Show(const Model& m) {
    std::string out = std::to_string(m.cols) + "x" + std::to_string(m.rows) + ":";
    for (const auto& [at, text] : m.cells) {
        out += " (" + std::to_string(at.second) + "," + std::to_string(at.first) + ")=" + text;
    }
    return out;
}

// Holds after a command whatever it removed: the current cell lies within the counts and never on
// the title row.
void ExpectCurrentInView(const StringGrid& g, const std::string& where) {
    EXPECT_GE(g.Col(), 0) << where;
    EXPECT_LT(g.Col(), g.ColCount()) << where;
    EXPECT_GE(g.Row(), 1) << where;
    EXPECT_LT(g.Row(), g.RowCount()) << where;
}

// The table the document's journal gives, replayed onto a fresh start.
Model Replayed(TableDocument& document) {
    // The flush must come before the file is read, or the last changes might not be in it yet. It
    // is an EXPECT because ASSERT returns without a value, which a function returning a Model
    // cannot do.
    EXPECT_EQ(document.Journal().Flush(), 0);
    const std::string bytes = ReadFile(document.Journal().Path());
    StringGrid replayed;
    FillStart(replayed);
    TableDocument restored(replayed, "");
    restored.Replay(JournalReader(bytes));
    return Model::Of(replayed);
}

const FileIdentity kIdentity{1, 2, 3, 4};

// Each command on the small table: the table after it whole, the table
// after its undo, after its redo, and as its journal replays.
TEST(TableEditCommands, EachCommandIsOneChangeUndoneRedoneAndReplayedWhole) {
    struct Case {
        const char* name;
        TableCommand command;
        std::vector<std::vector<std::string>> cells;  // cells[row][col], hidden ones too
        int cols;
        int rows;
    };
    // Deletions shift hidden cells too. In "delete columns", taking columns 1 and 2 moves
    // "OldName" from 3 to 1 and "hidden" from 4 to 2, and both stay out of view since the count
    // falls to 1.
    const std::vector<Case> cases = {
        {"cells inside",
         SetCells{{{1, 1, "31"}, {2, 3, ""}, {1, 1, "32"}}, 0, 0},
         {{"Name", "Age", "City", "OldName"},
          {"Ann", "32", "Oslo"},
          {"Bob", "25", "Rome", "", "hidden"},
          {"Cy", "41", ""},
          {"Di", "", "Riga"},
          {},
          {"ghost"}},
         3,
         5},
        {"cells growing rows and columns",
         SetCells{{{2, 4, "x"}, {3, 4, "y"}, {3, 5, "z"}}, 4, 7},
         {{"Name", "Age", "City", " "},
          {"Ann", "30", "Oslo"},
          {"Bob", "25", "Rome", "", "hidden"},
          {"Cy", "41", "Kyiv"},
          {"Di", "", "x", "y"},
          {"", "", "", "z"},
          {"ghost"}},
         4,
         7},
        {"clear",
         SetCells{{{0, 1, ""}, {1, 1, ""}, {2, 1, ""}}, 0, 0},
         {{"Name", "Age", "City", "OldName"},
          {},
          {"Bob", "25", "Rome", "", "hidden"},
          {"Cy", "41", "Kyiv"},
          {"Di", "", "Riga"},
          {},
          {"ghost"}},
         3,
         5},
        {"delete rows",
         DeleteRows{2, 2},
         {{"Name", "Age", "City", "OldName"},
          {"Ann", "30", "Oslo"},
          {"Di", "", "Riga"},
          {},
          {"ghost"}},
         3,
         3},
        {"delete column 0",
         DeleteColumns{0, 1},
         {{"Age", "City", "OldName"},
          {"30", "Oslo"},
          {"25", "Rome", "", "hidden"},
          {"41", "Kyiv"},
          {"", "Riga"}},
         2,
         5},
        {"delete columns",
         DeleteColumns{1, 2},
         {{"Name", "OldName"}, {"Ann"}, {"Bob", "", "hidden"}, {"Cy"}, {"Di"}, {}, {"ghost"}},
         1,
         5},
        {"insert row",
         InsertRows{2, 1},
         {{"Name", "Age", "City", "OldName"},
          {"Ann", "30", "Oslo"},
          {},
          {"Bob", "25", "Rome", "", "hidden"},
          {"Cy", "41", "Kyiv"},
          {"Di", "", "Riga"},
          {},
          {"ghost"}},
         3,
         6},
        {"insert column",
         InsertColumns{1, 1},
         {{"Name", " ", "Age", "City", "OldName"},
          {"Ann", "", "30", "Oslo"},
          {"Bob", "", "25", "Rome", "", "hidden"},
          {"Cy", "", "41", "Kyiv"},
          {"Di", "", "", "Riga"},
          {},
          {"ghost"}},
         4,
         5},
    };
    for (const Case& c : cases) {
        TempDir dir;
        StringGrid table;
        FillStart(table);
        // Column 2 and row 3 fall outside the table after some of the cases: deleting column 0
        // leaves 2 columns, and deleting two rows leaves 3 rows. The undo must then bring the
        // current cell back to this very place.
        table.SetCurrentCell(2, 3);
        const Model start = Model::Of(table);
        TableDocument document(table, (dir / "journals").string());
        document.Loaded("/data/t.txt", kIdentity, {});
        // The expected cells take the same way through a grid and Model::Of as the real ones, so
        // both sides treat hidden and empty cells alike.
        StringGrid expectedGrid;
        Fill(expectedGrid, c.cols, c.rows, c.cells);
        const Model expected = Model::Of(expectedGrid);

        ASSERT_TRUE(document.Apply(c.command)) << c.name;
        EXPECT_EQ(Show(Model::Of(table)), Show(expected)) << c.name;
        ExpectCurrentInView(table, c.name);
        EXPECT_EQ(document.History().Count(), 1u) << c.name;
        ASSERT_TRUE(document.Undo()) << c.name;
        EXPECT_EQ(Show(Model::Of(table)), Show(start)) << c.name << ", undone";
        EXPECT_EQ(table.Col(), 2) << c.name;
        EXPECT_EQ(table.Row(), 3) << c.name;
        EXPECT_EQ(Show(Replayed(document)), Show(start)) << c.name << ", undone, replayed";
        ASSERT_TRUE(document.Redo()) << c.name;
        EXPECT_EQ(Show(Model::Of(table)), Show(expected)) << c.name << ", redone";
        EXPECT_EQ(Show(Replayed(document)), Show(expected)) << c.name << ", replayed";
    }
}

// Commands that would take the title row, every data row or every column,
// or reach outside the table, change nothing.
TEST(TableEditCommands, RangesOutsideTheTableOrTakingAllAreRefused) {
    StringGrid table;
    FillStart(table);
    const Model start = Model::Of(table);
    TableDocument document(table, "");
    // Measured against 3 columns and 5 rows: DeleteRows{4, 2} would end at row 6, InsertRows{6, 1}
    // and InsertColumns{4, 1} start past the place for appending, and two have a count of 0. The
    // SetCells writes the "30" already there and names counts below the present ones, so it
    // changes nothing.
    const std::vector<TableCommand> refused = {
        DeleteRows{1, 4},     DeleteRows{0, 1},    DeleteRows{4, 2},
        DeleteRows{2, 0},     DeleteColumns{0, 3}, DeleteColumns{2, 2},
        DeleteColumns{-1, 1}, InsertRows{0, 1},    InsertRows{6, 1},
        InsertColumns{4, 1},  InsertColumns{1, 0}, SetCells{{{1, 1, "30"}}, 2, 3}};
    for (std::size_t i = 0; i < refused.size(); ++i) {
        EXPECT_FALSE(document.Apply(refused[i])) << i;
        EXPECT_EQ(Model::Of(table), start) << i;
    }
    EXPECT_EQ(document.History().Count(), 0u);
    // A negative place is not refused quietly like the ranges above; it throws.
    EXPECT_THROW(document.Apply(SetCells{{{-1, 1, "x"}}, 0, 0}), std::out_of_range);
}

// Random sequences of the block, row and column commands, undone and done
// again, each step checked against the plain model.
TEST(TableEditCommands, RandomCommandsUndoAndRedoFollowThePlainModel) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 random(seed);
        StringGrid table;
        FillStart(table);
        TableDocument document(table, "");
        // states[i] is the table after i changes and `at` the place the document stands at, so an
        // undo or redo must give the neighbouring entry.
        std::vector<Model> states{Model::Of(table)};
        std::size_t at = 0;
        for (int step = 0; step < 80; ++step) {
            const std::string where =
                "seed " + std::to_string(seed) + " step " + std::to_string(step);
            const int cols = table.ColCount();
            const int rows = table.RowCount();
            const auto pick = [&](int n) {
                return static_cast<int>(random() % static_cast<unsigned>(n));
            };
            // Of the eight values, 6 is undo and 7 redo, while 4 and 5 both reach the default
            // below, so column deletions come up twice as often as each other command.
            const unsigned what = random() % 8;
            if (what == 6 || what == 7) {
                if (what == 6 && document.Undo()) {
                    --at;
                } else if (what == 7 && document.Redo()) {
                    ++at;
                }
                // Checked also when the undo or redo returned false: `at` has not moved then, and
                // the table must not have either.
                ASSERT_EQ(Show(Model::Of(table)), Show(states[at])) << where;
                continue;
            }
            TableCommand command;
            switch (what) {
                case 0: {
                    // Counts and places run up to two past the table, giving growth and hidden
                    // cells. Values in braces are evaluated from left to right, so a seed draws
                    // the same command on each run.
                    SetCells set{{}, pick(cols + 3), pick(rows + 3)};
                    for (int k = pick(6); k > 0; --k) {
                        set.cells.push_back(CellText{pick(cols + 3), pick(rows + 3),
                                                     k % 3 == 0 ? "" : "v" + std::to_string(step)});
                    }
                    command = set;
                    break;
                }
                case 1:
                    // Rows 0 to rows + 1 can come up, one too low and one too high, so refusals
                    // are tested along with real insertions.
                    command = InsertRows{pick(rows + 2), 1 + pick(3)};
                    break;
                case 2:
                    command = DeleteRows{pick(rows + 1), 1 + pick(3)};
                    break;
                case 3:
                    command = InsertColumns{pick(cols + 2), 1 + pick(2)};
                    break;
                default:
                    command = DeleteColumns{pick(cols + 1), 1 + pick(2)};
            }
            Model expected = states[at];
            const bool changes = expected.Apply(command);
            ASSERT_EQ(document.Apply(command), changes) << where;
            ASSERT_EQ(Show(Model::Of(table)), Show(expected)) << where;
            ExpectCurrentInView(table, where);
            // A new change after undos drops what could be redone: at place 3 of 5, the states are
            // cut to four and the new one becomes states[4]. A refused command leaves them, so a
            // later redo must still work.
            if (changes) {
                states.resize(at + 1);
                states.push_back(expected);
                ++at;
            }
        }
    }
}

// Rows or columns deleted, the table saved: the file is the one saved just
// before with those lines, or those values of every line, taken out.
TEST(TableEditCommands, ASaveAfterADeletionIsTheSaveBeforeWithoutIt) {
    for (const bool byRows : {true, false}) {
        StringGrid table;
        FillStart(table);
        std::vector<std::vector<std::string>> lines;
        // Takes only the cells in view, as the expected lines are to hold no hidden ones, whatever
        // the table still stores past its counts.
        for (int r = 0; r < table.RowCount(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < table.ColCount(); ++c) {
                row.emplace_back(table.Cell(c, r));
            }
            lines.push_back(row);
        }
        TableDocument document(table, "");
        if (byRows) {
            ASSERT_TRUE(document.Apply(DeleteRows{1, 2}));
            lines.erase(lines.begin() + 1, lines.begin() + 3);
        } else {
            ASSERT_TRUE(document.Apply(DeleteColumns{1, 1}));
            for (auto& row : lines) {
                row.erase(row.begin() + 1);
            }
        }
        StringGrid expected;
        Fill(expected, static_cast<int>(lines[0].size()), lines);
        EXPECT_EQ(BuildTableLines(table), BuildTableLines(expected)) << byRows;
    }
}

// Answers the question about a change that cannot be undone as told.
class Asking : public DocumentView {
public:
    explicit Asking(bool yes) : yes_(yes) {}
    ViewRecord ChangeMade(const TableChange&) override { return {}; }
    void ChangeStepped(const TableChange&, Direction, const ViewRecord&) override {}
    void JournalTroubled(const JournalTrouble&) override {}
    bool ConfirmWithoutUndo(std::int64_t rows) override {
        asked.push_back(rows);
        return yes_;
    }
    // One entry for each question, so that comparing the whole list also shows that the document
    // asked exactly once.
    std::vector<std::int64_t> asked;

private:
    bool yes_;
};

// A change whose undo would not fit the budget asks first: declined, nothing
// changes; accepted, it is made with the history gone, still unsaved and in
// the journal.
TEST(TableEditCommands, AChangeTooBigToUndoAsksFirst) {
    const std::vector<TableCommand> commands = {
        SetCells{{{0, 1, std::string(200, 'a')}, {1, 3, std::string(200, 'b')}}, 0, 0},
        DeleteRows{1, 3}, DeleteColumns{0, 2}};
    // The rows each command touches: rows 1 and 3 for the cells, three deleted rows, and for the
    // columns all five rows of the table, titles included.
    const std::vector<std::int64_t> rows = {2, 3, 5};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        for (const bool yes : {false, true}) {
            TempDir dir;
            StringGrid table;
            FillStart(table);
            TableDocument document(table, (dir / "journals").string());
            document.Loaded("/data/t.txt", kIdentity, {});
            // Made before the view and the budget are set, so it goes in unasked and leaves one
            // entry in the history, which a declined command must keep and an accepted one must
            // lose.
            ASSERT_TRUE(document.Apply(EditCell{0, 4, "Dee"}));
            const Model before = Model::Of(table);
            Asking view(yes);
            document.SetView(&view);
            document.SetUndoBudget(100);
            EXPECT_EQ(document.Apply(commands[i]), yes) << i;
            EXPECT_EQ(view.asked, std::vector<std::int64_t>{rows[i]}) << i;
            if (!yes) {
                EXPECT_EQ(Model::Of(table), before) << i;
                EXPECT_EQ(document.History().Count(), 1u) << i;
                continue;
            }
            EXPECT_NE(Model::Of(table), before) << i;
            EXPECT_FALSE(document.Undo()) << i;
            EXPECT_TRUE(document.HasUnsavedChanges()) << i;
            // The replay starts from the loaded table, so the journal must still hold the earlier
            // "Dee" edit as well, though neither change can be undone any more.
            EXPECT_EQ(Show(Replayed(document)), Show(Model::Of(table))) << i;
        }
    }
}

// Runs each piece of work with a progress that asks to stop from the
// `cancelFrom`th piece on.
class Cancelling : public WorkRunner {
public:
    explicit Cancelling(int cancelFrom) : cancelFrom_(cancelFrom) {}
    void Run(Kind kind, const std::function<void(Progress&)>& work) override {
        // Noted before the work runs, since cancelled work leaves by an exception; the last entry
        // is then the piece that was stopped.
        kinds.push_back(kind);
        Progress progress;
        // Counts from 1: with cancelFrom 1 the first piece is stopped, with 2 the first one
        // finishes. The request is made before the work starts, and the work itself has to notice
        // it and throw.
        if (++runs_ >= cancelFrom_) {
            progress.RequestCancel();
        }
        work(progress);
    }
    std::vector<Kind> kinds;

private:
    int cancelFrom_;
    int runs_ = 0;
};

// Cancelled part way, a command, an undo or a redo leaves the table exactly
// as it was, with nothing in the history or the journal.
TEST(TableEditCommands, CancelledWorkLeavesTheTableAsItWas) {
    constexpr int kRows = 6000;
    const auto fill = [](StringGrid& table) {
        table.SetColCount(4);
        table.SetRowCount(kRows);
        // Fills three rows and two columns past the counts, so hidden cells are at stake too.
        // Texts such as "12.3" name their own row and column, so a cell left in the wrong place
        // shows up.
        for (int r = 0; r < kRows + 3; ++r) {
            for (int c = 0; c < 6; ++c) {
                table.SetCell(c, r, std::to_string(r) + "." + std::to_string(c));
            }
        }
    };
    SetCells block;
    for (int r = 1; r < kRows; ++r) {
        block.cells.push_back(CellText{1, r, "new" + std::to_string(r)});
    }
    struct Case {
        const char* name;
        TableCommand command;
        int cancelFrom;  // the piece of work that is asked to stop
        WorkRunner::Kind kind;
    };
    // Setting cells takes two pieces of work, planning and then writing. Stopping the second is
    // the harder case, as cells already written have to be put back.
    const std::vector<Case> cases = {
        {"cells, while planned", block, 1, WorkRunner::Kind::Cells},
        {"cells, while written", block, 2, WorkRunner::Kind::Cells},
        {"delete columns", DeleteColumns{1, 2}, 1, WorkRunner::Kind::Columns},
        {"insert columns", InsertColumns{0, 1}, 1, WorkRunner::Kind::Columns},
        {"delete rows", DeleteRows{1, 10}, 1, WorkRunner::Kind::Rows},
    };
    for (const Case& c : cases) {
        TempDir dir;
        StringGrid table;
        fill(table);
        const Model start = Model::Of(table);
        TableDocument document(table, (dir / "journals").string());
        document.Loaded("/data/t.txt", kIdentity, {});
        Cancelling runner(c.cancelFrom);
        document.SetRunner(&runner);
        EXPECT_THROW(document.Apply(c.command), WorkCancelled) << c.name;
        EXPECT_EQ(runner.kinds.back(), c.kind) << c.name;
        // Compared as plain true or false, because Show would print some 36,000 cells on a
        // failure.
        EXPECT_TRUE(Model::Of(table) == start) << c.name;
        EXPECT_EQ(document.History().Count(), 0u) << c.name;
        EXPECT_FALSE(document.HasUnsavedChanges()) << c.name;
        ASSERT_EQ(document.Journal().Flush(), 0);
        EXPECT_TRUE(document.Journal().Path().empty()) << c.name << ": nothing journaled";

        // The same command made, then its undo cancelled: still made.
        document.SetRunner(nullptr);
        ASSERT_TRUE(document.Apply(c.command)) << c.name;
        const Model made = Model::Of(table);
        Cancelling undoRunner(1);
        document.SetRunner(&undoRunner);
        EXPECT_THROW(document.Undo(), WorkCancelled) << c.name;
        EXPECT_TRUE(Model::Of(table) == made) << c.name;
        // The command must still be next in line for undo, so a cancelled undo can be tried again.
        EXPECT_NE(document.History().NextUndo(), nullptr) << c.name;
    }
}

}  // namespace
}  // namespace tablitsa::test
