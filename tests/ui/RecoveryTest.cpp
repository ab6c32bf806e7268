/*
 * Plays out what happens to unsaved changes when a run is killed, with real files and windows:
 * they are journalled, offered at the next load, and then applied, deleted or kept as the user
 * answers. SetUp points XDG_STATE_HOME at a temporary folder, so the journals of a test land
 * there. A killed run is imitated by a journal copied to a name ending in "-left", which no window
 * holds; loading the table again then brings up the question. The handlers that answer boxes must
 * be in place before the step that shows the box. Journals are flushed before their files are
 * copied or counted.
 */
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "TableFileFixture.h"
#include "document/RecoveryJournal.h"
#include "document/TableJournal.h"
#include "fileio/FileIdentity.h"
#include "ui/base/SystemErrorText.h"

namespace tablitsa::test {
namespace {

namespace fs = std::filesystem;

// Row 0 of the grid is the header, so Bob is row 1 and Ann row 2: Cell(1, 1) is "25", Cell(1, 2)
// is "30" and RowCount is 3. The positions used in the tests below count on this.
constexpr const char* kTable = "--Name (Age, City)--\r\nBob (25, Rome)\r\nAnn (30, Oslo)\r\n";

// What a restore must bring back: every cell in view and near it, the counts
// and the sizes.
struct Snapshot {
    // Row after row in one list. The counts are compared as well, so the same texts in another
    // shape do not pass as equal.
    std::vector<std::string> cells;
    int cols = 0;
    int rows = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Snapshot&) const = default;
};

// Windows on one table file whose recovery journals live in a state folder of
// the test's own.
class Recovery : public TableFileTest {
protected:
    void SetUp() override {
        TableFileTest::SetUp();
        ASSERT_TRUE(state.isValid());
        // Changes the environment of the whole process, and has to come before a test shows its
        // first window, so that the window's journals go to the temporary folder.
        setenv("XDG_STATE_HOME", state.path().toLocal8Bit().constData(), 1);
        folder = state.path().toStdString() + "/tablitsa";
    }

    Snapshot Take() {
        Snapshot s;
        const StringGrid& t = Table();
        s.cols = t.ColCount();
        s.rows = t.RowCount();
        s.width = form->OuterWidth();
        s.height = form->OuterHeight();
        // Reads two rows and two columns past the table, so text left just outside it also counts
        // as a difference. For kTable, 3 by 3, that makes 25 cells.
        for (int r = 0; r < t.RowCount() + 2; ++r) {
            for (int c = 0; c < t.ColCount() + 2; ++c) {
                s.cells.emplace_back(t.Cell(c, r));
            }
        }
        return s;
    }

    // Types `text` into the cell through its editor, as a user does.
    void TypeInto(int col, int row, const QString& text) {
        GridView* grid = form->StringGrid1;
        // A question box answered before may have left the window inactive.
        form->activateWindow();
        // QApplication::focusWidget, checked below, needs an active window. An ASSERT that fails
        // in this helper ends the helper but not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        grid->setFocus();
        grid->setCurrentIndex(ViewCell(col, row));
        QTest::keyClick(grid, Qt::Key_F2);
        QLineEdit* editor = grid->OpenCellEditor();
        ASSERT_NE(editor, nullptr);
        // F2 opens the editor on the cell's present text; with all of it selected, the typing
        // replaces it instead of adding to it.
        editor->selectAll();
        // TypeText is not told which widget to type into, so the focus must be in the editor by
        // now.
        ASSERT_EQ(QApplication::focusWidget(), editor);
        TypeText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Lets whatever the edit has queued run before the caller's next step.
        QApplication::processEvents();
    }

    // One change of every kind the window journals.
    void MakeChanges() {
        // The order matters, as later steps need what earlier ones made: kTable ends at row 2, so
        // the edit in row 3 needs the N2Click before it.
        TypeInto(1, 1, QStringLiteral("Ёлка"));
        form->N2Click();
        TypeInto(0, 3, QStringLiteral("Al"));
        form->N1->trigger();
        form->Edit1->setText(QStringLiteral("Страна"));
        form->Button1->click();
        // Column 3 is the one just added, since kTable has columns 0 to 2; this edit fails if the
        // add did not go through.
        TypeInto(3, 2, QStringLiteral("NO"));
        // Last, because it moves the rows: the positions used above are those of the unsorted
        // table. Afterwards "Al", typed into row 3, stands in row 1.
        form->submenuClick(form->SortItems[0]);
    }

    // The window's journal as a killed run leaves it: a copy nobody holds.
    std::string LeaveJournal() {
        // Flushed first, so that the changes are on disk before the copy and the path is that of a
        // written journal. These are EXPECTs because an ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_EQ(form->Journal().Flush(), 0);
        const std::string own = form->Journal().Path();
        EXPECT_FALSE(own.empty());
        // A copy is needed because the window removes its own journal when it goes; the copy stays
        // and is what the next window finds.
        const std::string left = own + "-left";
        fs::copy_file(own, left);
        return left;
    }

    // The program started again on the same file, as it is.
    void Restart() { ShowForm(form, hive.path().toStdString()); }

    std::vector<std::string> Journals() {
        // The folder does not exist until a journal is first written, and that counts as no
        // journals.
        return fs::exists(folder) ? NamesIn(folder) : std::vector<std::string>{};
    }

    // A journal of one cell edit, as a run killed with it unsaved leaves it,
    // started from `base`.
    std::string LeaveJournalOf(const JournalBase& base, int col, int row, const std::string& text) {
        // Works without a window, so a test can leave several journals for one table, or one for
        // no file at all.
        RecoveryJournal journal(folder);
        journal.Restart(base);
        TableChange change;
        // The old text is given as empty even where the cell holds something, such as "25". The
        // restore still brings the new text, as the tests using this show.
        change.what = CellEditChange{col, row, "", text};
        journal.Append(journal::Effect(change, Direction::Forward));
        EXPECT_EQ(journal.Flush(), 0);
        const std::string left = journal.Path() + "-left";
        // Copied while `journal` is still alive, so the copy does not depend on what becomes of
        // its own file when it ends.
        fs::copy_file(journal.Path(), left);
        return left;
    }

    QTemporaryDir state;
    std::string folder;
};

// The question about a single journal is a message box, which is a QDialog too but has no list;
// the list marks the choice among several.
bool IsJournalChoice(QWidget* modal) {
    return qobject_cast<QDialog*>(modal) != nullptr && modal->findChild<QListWidget*>() != nullptr;
}

TEST_F(Recovery, RestoreBringsBackEveryChangeAsUnsavedChanges) {
    StartWith(kTable);
    MakeChanges();
    // Taken before the window goes, as the state the restore has to match in full, window size
    // included.
    const Snapshot edited = Take();
    ASSERT_EQ(Table().Cell(0, 1), "Al") << "the sort moved rows";
    const std::string left = LeaveJournal();
    form.reset();
    ASSERT_EQ(Journals(), std::vector<std::string>{fs::path(left).filename().string()})
        << "a window that goes removes its own journal";

    SeenMessageBox seen;
    auto answer = AnswerBox(QMessageBox::Question, PressKey(Qt::Key_Return), seen);
    Restart();
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, QStringLiteral("Таблица"));
    // The path is escaped because its dots would match any character. The time is checked by its
    // shape alone, since it comes from the clock of this run.
    const QRegularExpression text(
        "^Изменения в таблице \"" + QRegularExpression::escape(QString::fromStdString(table)) +
        "\" не были сохранены: работа программы прервалась \\d\\d\\.\\d\\d\\.\\d{4} "
        "\\d\\d:\\d\\d:\\d\\d\\. Восстановить их\\?$");
    EXPECT_TRUE(text.match(seen.text).hasMatch()) << seen.text.toStdString();
    EXPECT_EQ(seen.buttons, (QStringList{"Восстановить", "Отмена", "Удалить"}));
    EXPECT_EQ(seen.defaultButton, QStringLiteral("Восстановить"));
    EXPECT_EQ(seen.escapeButton, QStringLiteral("Отмена"));

    EXPECT_EQ(Take(), edited);
    EXPECT_TRUE(form->Document().HasUnsavedChanges());
    // The restored changes are in the new window's journal, the old one gone.
    ASSERT_EQ(form->Journal().Flush(), 0);
    EXPECT_EQ(Journals(), std::vector<std::string>{fs::path(form->Journal().Path()).filename()});
}

TEST_F(Recovery, DeleteAndCancelApplyNothing) {
    struct Case {
        const char* name;
        BoxAnswer answer;
        bool kept;
    };
    for (const Case& c : {Case{"Удалить", ClickButton("Удалить"), false},
                          Case{"Escape", PressKey(Qt::Key_Escape), true}}) {
        SCOPED_TRACE(c.name);
        StartWith(kTable);
        // The file as loaded, before any change: both answers must lead back to exactly this.
        const Snapshot loaded = Take();
        MakeChanges();
        const std::string left = LeaveJournal();
        form.reset();

        SeenMessageBox seen;
        auto answer = AnswerBox(QMessageBox::Question, c.answer, seen);
        Restart();
        EXPECT_TRUE(seen.seen);
        EXPECT_EQ(Take(), loaded);
        EXPECT_FALSE(form->Document().HasUnsavedChanges());
        // Both answers leave the table alone and differ in the journal: "Удалить" removes it,
        // Escape keeps it for another time.
        EXPECT_EQ(fs::exists(left), c.kept);
        form.reset();
        // Clears away what Escape kept, so no case leaves a journal for another. When the file is
        // already gone, fs::remove just returns false.
        fs::remove(left);
    }
}

TEST_F(Recovery, AJournalOfAnotherVersionOfTheFileIsNotReplayed) {
    StartWith(kTable);
    MakeChanges();
    const std::string left = LeaveJournal();
    form.reset();

    // One row more than the file the journal was started from, so the file no longer matches the
    // identity in the journal.
    const std::string changed = std::string(kTable) + "Cy (41, Kyiv)\r\n";
    SeenMessageBox warned;
    SeenMessageBox asked;
    auto warning = AnswerBox(QMessageBox::Warning, PressKey(Qt::Key_Return), warned);
    // Waits for a question that must not come; had the journal been offered, this would accept it
    // and `asked` would show it.
    auto question = AnswerBox(QMessageBox::Question, PressKey(Qt::Key_Return), asked);
    StartWith(changed);
    ASSERT_TRUE(warned.seen);
    EXPECT_FALSE(asked.seen);
    EXPECT_TRUE(warned.text.contains(QString::fromStdString(left))) << warned.text.toStdString();
    EXPECT_TRUE(warned.text.contains(QStringLiteral("изменился после того")))
        << warned.text.toStdString();
    EXPECT_EQ(warned.defaultButton, QStringLiteral("Оставить"));
    EXPECT_EQ(Table().RowCount(), 4);
    // The row count alone proves little, because MakeChanges also brings the table to 4 rows; "Cy"
    // here shows that the rows are the file's own.
    EXPECT_EQ(Table().Cell(0, 3), "Cy");
    EXPECT_FALSE(form->Document().HasUnsavedChanges());
    EXPECT_TRUE(fs::exists(left)) << "kept for the user";
}

TEST_F(Recovery, ALiveWindowsJournalIsNotOffered) {
    StartWith(kTable);
    MakeChanges();
    ASSERT_EQ(form->Journal().Flush(), 0);
    // Keeps the first window alive, and with it its hold on the journal, while `form` is free for
    // the second one.
    std::unique_ptr<TForm1> first = std::move(form);

    SeenMessageBox seen;
    auto question = AnswerBox(QMessageBox::Question, PressKey(Qt::Key_Return), seen);
    Restart();
    // Gives a question that comes up late the time to appear before the test concludes that there
    // was none.
    QTest::qWait(50);
    EXPECT_FALSE(seen.seen);
    // The file's own value, not the "Ёлка" typed in the first window, which was never saved.
    EXPECT_EQ(Table().Cell(1, 1), "25");
    // Both windows journal on their own.
    TypeInto(1, 1, QStringLiteral("26"));
    ASSERT_EQ(form->Journal().Flush(), 0);
    EXPECT_NE(form->Journal().Path(), first->Journal().Path());
    EXPECT_EQ(Journals().size(), 2u);
    // Each window removes its own journal and leaves the other's alone, so the count falls from 2
    // to 1.
    first.reset();
    EXPECT_EQ(Journals().size(), 1u);
}

TEST_F(Recovery, SaveRestartsTheJournalAndCloseAndLoadRemoveIt) {
    StartWith(kTable);
    TypeInto(1, 1, QStringLiteral("26"));
    ASSERT_EQ(form->Journal().Flush(), 0);
    // Noted before the save, after which Path() is empty and could no longer name the old file.
    const std::string before = form->Journal().Path();
    ASSERT_TRUE(fs::exists(before));

    form->N12Click();
    EXPECT_FALSE(fs::exists(before));
    EXPECT_EQ(form->Journal().Path(), "") << "nothing to journal until the next change";
    // The next journal starts from the file as saved, and replays onto it.
    TypeInto(1, 2, QStringLiteral("31"));
    form->N2Click();
    const Snapshot edited = Take();
    const std::string left = LeaveJournal();
    form.reset();
    {
        SeenMessageBox seen;
        auto question = AnswerBox(QMessageBox::Question, PressKey(Qt::Key_Return), seen);
        Restart();
        ASSERT_TRUE(seen.seen);
    }
    // Comes from the saved file: this edit was made before the save, so the new journal does not
    // hold it. The "31" and the N2Click after the save come from the journal.
    EXPECT_EQ(Table().Cell(1, 1), "26");
    EXPECT_EQ(Take(), edited);
    ASSERT_EQ(form->Journal().Flush(), 0);
    EXPECT_EQ(Journals().size(), 1u);

    // Refresh loads the table again: its journal goes.
    {
        SeenMessageBox unsaved;
        auto discard = AnswerBox(QMessageBox::Question, ClickButton("Не сохранять"), unsaved);
        form->N3Click();
        EXPECT_TRUE(unsaved.seen);
    }
    // The value in the saved file; the restored but unsaved "31" is dropped with the journal.
    EXPECT_EQ(Table().Cell(1, 2), "30");
    EXPECT_TRUE(Journals().empty());

    // A close, whatever the answer, leaves no journal behind.
    TypeInto(1, 2, QStringLiteral("32"));
    // Makes sure that a journal is on disk, since finding none after the close would otherwise
    // prove nothing.
    ASSERT_EQ(form->Journal().Flush(), 0);
    EXPECT_EQ(Journals().size(), 1u);
    SeenMessageBox unsaved;
    auto discard = AnswerBox(QMessageBox::Question, ClickButton("Не сохранять"), unsaved);
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(unsaved.seen);
    EXPECT_TRUE(Journals().empty());
}

TEST_F(Recovery, AtStartTheChangesToATableWithNoFileAreOffered) {
    // No settings key: the start-up grid, from no file.
    fs::remove_all(fs::path(hive.path().toStdString()) / "HKEY_LOCAL_MACHINE");
    ShowForm(form, hive.path().toStdString());
    // The position lies inside the start-up grid, so no row or column has to be added first.
    TypeInto(2, 3, QStringLiteral("x"));
    form->N2Click();
    const Snapshot edited = Take();
    const std::string left = LeaveJournal();
    // The prefix marks journals of tables without a file, which have no path to be matched by.
    EXPECT_TRUE(fs::path(left).filename().string().starts_with("nofile-"));
    form.reset();

    SeenMessageBox seen;
    auto question = AnswerBox(QMessageBox::Question, PressKey(Qt::Key_Return), seen);
    ShowForm(form, hive.path().toStdString());
    ASSERT_TRUE(seen.seen);
    EXPECT_TRUE(
        seen.text.startsWith(QStringLiteral("Изменения в таблице без файла не были "
                                            "сохранены")))
        << seen.text.toStdString();
    EXPECT_EQ(Take(), edited);
    EXPECT_TRUE(form->Document().HasUnsavedChanges());
}

TEST_F(Recovery, AtStartTheNoFileJournalsAreOfferedWhenTheRememberedTableFailsToLoad) {
    StartWith(kTable);
    form.reset();
    // An empty base means a table without a file, so this journal has nothing to do with the table
    // loaded above, whose file is removed next to make the load fail.
    const std::string left = LeaveJournalOf(JournalBase{}, 2, 3, "typed");
    fs::remove(table);

    SeenMessageBox error;
    SeenMessageBox asked;
    // Two boxes are expected, the error of the load and then the question, each with a handler of
    // its own, told apart by icon.
    auto failed = AnswerBox(QMessageBox::Critical, PressKey(Qt::Key_Return), error);
    auto question = AnswerBox(QMessageBox::Question, PressKey(Qt::Key_Return), asked);
    Restart();
    // The question may come after Restart has returned. This waits up to 100 times 20 ms, two
    // seconds in all, and stops as soon as it has been answered.
    for (int waited = 0; !asked.seen && waited < 100; ++waited) {
        QTest::qWait(20);
    }
    EXPECT_TRUE(error.seen) << "the load's error is told";
    ASSERT_TRUE(asked.seen);
    EXPECT_TRUE(asked.text.startsWith(QStringLiteral("Изменения в таблице без файла")))
        << asked.text.toStdString();
    EXPECT_EQ(Table().Cell(2, 3), "typed");
    // The restored table must stay without a file and not take on the path that failed to load.
    EXPECT_FALSE(form->Document().File());
    EXPECT_TRUE(form->Document().HasUnsavedChanges());
    EXPECT_FALSE(fs::exists(left));
}

// Two runs on one table both killed: the user picks which changes come back;
// the other journal stays offered at the next load.
TEST_F(Recovery, OfSeveralJournalsThePickedOneIsRestoredAndTheOthersStay) {
    StartWith(kTable);
    form.reset();
    // The identity is read from the file as StartWith left it, so the journals match it at the
    // next load and are offered instead of being reported as out of date.
    const JournalBase base{table, *IdentityOf(table)};
    const std::string older = LeaveJournalOf(base, 1, 1, "older");
    const std::string newer = LeaveJournalOf(base, 1, 2, "newer");
    // Written an hour apart, so that "newer" is newer whatever the clock's grain.
    fs::last_write_time(older, fs::last_write_time(newer) - std::chrono::hours(1));

    QStringList entries;
    ModalHandler choose(
        [&entries](QWidget* modal) {
            auto* list = modal->findChild<QListWidget*>();
            for (int row = 0; row < list->count(); ++row) {
                entries << list->item(row)->text();
            }
            // Newest first: the second row is the older journal.
            list->setCurrentRow(1);
            // The buttons are looked up by caption because their order depends on the platform.
            for (QAbstractButton* button : modal->findChild<QDialogButtonBox*>()->buttons()) {
                if (button->text() == QStringLiteral("Восстановить")) {
                    button->click();
                }
            }
        },
        5000, IsJournalChoice);
    Restart();
    ASSERT_EQ(entries.size(), 2) << "both journals listed";
    // The two journals change different cells, so this and the next check show that just the
    // picked one was applied: the other would have put "newer" in place of "30".
    EXPECT_EQ(Table().Cell(1, 1), "older");
    EXPECT_EQ(Table().Cell(1, 2), "30");
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(newer));
    form.reset();

    SeenMessageBox seen;
    // With one journal left, the plain question comes up instead of the list, so a message box
    // handler answers it.
    auto question = AnswerBox(QMessageBox::Question, PressKey(Qt::Key_Escape), seen);
    Restart();
    EXPECT_TRUE(seen.seen) << "the other is still offered";
    EXPECT_TRUE(fs::exists(newer));
    form.reset();

    // Escape on the choice keeps them all, with no error.
    const std::string third = LeaveJournalOf(base, 1, 1, "third");
    ModalHandler escape([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); }, 5000,
                        IsJournalChoice);
    SeenMessageBox error;
    // Would catch an error box if giving up the choice were taken for a failed load.
    auto failed = AnswerBox(QMessageBox::Critical, PressKey(Qt::Key_Return), error);
    Restart();
    EXPECT_FALSE(error.seen) << error.text.toStdString();
    EXPECT_EQ(Table().Cell(1, 1), "25");
    EXPECT_TRUE(fs::exists(newer));
    EXPECT_TRUE(fs::exists(third));
}

// A journal folder that cannot be made: the user is told once why, and the
// edits go on.
TEST_F(Recovery, AJournalThatCannotBeWrittenIsToldOnce) {
    const std::string blocker = state.path().toStdString() + "/blocked";
    // With a plain file where a folder is needed, making "tablitsa" beneath it fails with ENOTDIR,
    // whatever rights the user running the test has.
    WriteFile(blocker, "a file where the folder's parent should be");
    // Replaces the folder set in SetUp, and must do so before StartWith shows the window.
    setenv("XDG_STATE_HOME", blocker.c_str(), 1);
    StartWith(kTable);
    std::vector<SeenMessageBox> seen;
    // Answers every warning and not just the first, because the test is about how many come up.
    auto every = ModalHandler::EveryTime(
        [&seen](QWidget* modal) {
            seen.emplace_back();
            RecordBox(static_cast<QMessageBox*>(modal), seen.back());
            static_cast<QMessageBox*>(modal)->accept();
        },
        IsBoxWithIcon(QMessageBox::Warning));
    TypeInto(1, 1, QStringLiteral("26"));
    (void)form->Journal().Flush();
    TypeInto(1, 2, QStringLiteral("31"));
    form->N2Click();
    // Three changes and a flush have had their chance to fail by now; the wait lets a second
    // warning show itself before they are counted.
    QTest::qWait(50);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, QStringLiteral("Изменения таблицы не записываются в журнал "
                                           "восстановления \"") +
                                QString::fromStdString(blocker) + QStringLiteral("/tablitsa\": ") +
                                SystemReasonText(ENOTDIR) +
                                QStringLiteral(". Сохраните таблицу, чтобы не потерять их."));
    // The failed journal does not get in the way of editing: the change made after the warning is
    // in the table and counts as unsaved.
    EXPECT_EQ(Table().Cell(1, 2), "31");
    EXPECT_TRUE(form->Document().HasUnsavedChanges());
}

}  // namespace
}  // namespace tablitsa::test
