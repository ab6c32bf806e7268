/*
 * Drives the main window through loading, opening, sorting and saving table files, with the
 * settings kept in a test hive. A typical case writes a file into the scratch folder, makes the
 * window, runs a command through Run, then checks the table, the sizes, the sort entries, the
 * settings or the bytes on disk. Message boxes and file dialogs are modal, so whatever answers
 * them must exist before the command starts and live until it returns. The hive outlives the
 * window: dropping the form and making another one plays the next start of the program.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CancelOnShow.h"
#include "FormFixture.h"
#include "ScratchFiles.h"
#include "TableFileFixture.h"
#include "TableTexts.h"
#include "UiTestSupport.h"
#include "settings/Registry.h"
#include "ui/dialogs/TableFileDialog.h"
#include "ui/grid/CellTextValidator.h"
#include "ui/grid/GridView.h"
#include "ui/window/Unit1.h"
#include "ui/work/CommandBoundary.h"

using namespace tablitsa;
using tablitsa::test::MakeTable;
using tablitsa::test::ModalHandler;
using tablitsa::test::ReadFile;
using tablitsa::test::RecordAndOk;
using tablitsa::test::SeenMessageBox;
using tablitsa::test::WriteFile;
namespace test = tablitsa::test;

namespace {

// The format's own example: three columns, two data rows, 53 bytes.
const std::string kExample =
    "--Name (Age, City)--\r\n"
    "Ann (30, Oslo)\r\n"
    "Bob (4, Rome)\r\n";

// GoogleTest derives a class from this one for each case, and C++ does not let a derived class
// reach protected members of its base through a plain base pointer. The public using-declarations
// lift that limit for form and HivePath.
class LoadSave : public test::WindowHiveTest {
public:
    // The cases below reach the window through a pointer to this class.
    using test::WindowHiveTest::form;
    using test::WindowHiveTest::HivePath;

    // Gives only a path in the scratch folder and creates nothing. The cases for a missing file
    // depend on that: they ask for gone.txt and never write it.
    std::string File(const char* name) const { return files.filePath(name).toStdString(); }

    // Puts some of the values a remembered table has into the program's
    // settings key, creating it.
    void StoreSettings(std::optional<std::string> path, std::optional<int> rows,
                       std::optional<int> cols) {
        // An ASSERT that fails here leaves only this helper, and the calling test goes on.
        Registry settings(HivePath());
        ASSERT_TRUE(settings.OpenKey("SOFTWARE\\Mervex", true));
        // An omitted value is left as it is in the key, not deleted. A case that needs a value to
        // be absent must therefore remove the key first, as StartWithBrokenSettings does.
        if (path) {
            settings.WriteString("BaseFilePath", *path);
        }
        if (rows) {
            settings.WriteInteger("countRows", *rows);
        }
        if (cols) {
            settings.WriteInteger("countColumns", *cols);
        }
    }
    // Looks at the hive through a Registry of its own, so it reports what was stored and not what
    // the window holds in memory.
    bool SettingsKeyExists() const {
        Registry settings(HivePath());
        return settings.KeyExists("SOFTWARE\\Mervex");
    }
    // Opens the key without creating it, so a missing key fails the test here. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    std::string StoredPath() const {
        Registry settings(HivePath());
        EXPECT_TRUE(settings.OpenKey("SOFTWARE\\Mervex", false));
        return settings.ReadString("BaseFilePath");
    }

    // Runs a command as the window does; returns the error box it showed.
    template <typename Command>
    std::optional<SeenMessageBox> Run(Command command) {
        // The handler is set up before the command, since a modal box would hold RunCommand until
        // somebody answers it. It takes message boxes only, which leaves file dialogs to the
        // answerer the test has set up. Any message box counts, an information box as well as an
        // error.
        SeenMessageBox seen;
        ModalHandler handler(RecordAndOk(seen), 5000, tablitsa::test::IsMessageBox);
        // form.get() is read before the command runs. When the command itself makes the window, as
        // after form.reset(), RunCommand gets the pointer from before, which is then null.
        RunCommand(form.get(), command);
        // Nothing shown and a box with no text must stay distinct, so silence is nullopt and not
        // an empty record.
        if (!handler.Seen()) {
            return std::nullopt;
        }
        return seen;
    }

    // Reads SortItems and not the menu's own actions, because the top level of a wide table's menu
    // holds groups instead of one entry per column.
    QStringList SortCaptions() const {
        QStringList captions;
        for (QAction* entry : form->SortItems) {
            captions << entry->text();
        }
        return captions;
    }

    // The sizes a failed or cancelled command must leave alone, gathered so that a single
    // comparison covers them. Cell texts and captions are not part of it, so tests that care about
    // those check them separately.
    struct Shape {
        int cols, rows, formWidth, formHeight, gridWidth, gridHeight;
        std::size_t sortItems;
        // The defaulted operator compares all the members, so a field added to Shape joins every
        // comparison without further work.
        bool operator==(const Shape&) const = default;
    };
    Shape ShapeNow() {
        // The values are matched to the fields by position. Six of them are ints, so two swapped
        // lines would still compile; keep this order equal to the declaration.
        return {Table().ColCount(),
                Table().RowCount(),
                form->OuterWidth(),
                form->OuterHeight(),
                form->StringGrid1->OuterWidth(),
                form->StringGrid1->OuterHeight(),
                form->SortItems.size()};
    }
};

// The expected sizes follow from the table. The form is columns * width + 38 wide and 24 * (rows +
// 1) + 60 high; the grid adds 10 to each product instead. For 3 columns, 2 rows and width 100 that
// is 338 by 132 for the form and 310 by 82 for the grid. The extra row is the title.
TEST_F(LoadSave, SizesFollowTheTable) {
    struct Case {
        int columns, rows, columnWidth;
        int formWidth, gridWidth, formHeight, gridHeight;
    } cases[] = {
        {3, 2, 100, 338, 310, 132, 82},   {3, 1, 100, 338, 310, 108, 58},
        {3, 10, 100, 338, 310, 324, 274}, {3, 2, 120, 398, 370, 132, 82},
        {2, 1, 100, 238, 210, 108, 58},
    };
    // One window serves all the cases, so each load also has to resize away from the previous
    // table, for example from 10 rows down to 2.
    MakeForm();
    for (const auto& c : cases) {
        const std::string path = File("sizes.txt");
        WriteFile(path, MakeTable(c.columns, c.rows));
        form->TablePath = path;
        form->ColumnWidth = c.columnWidth;
        EXPECT_EQ(Run([&] { form->LoadTable(); }), std::nullopt);
        EXPECT_EQ(Table().ColCount(), c.columns);
        EXPECT_EQ(Table().RowCount(), c.rows + 1);
        EXPECT_EQ(Table().DefaultColWidth(), c.columnWidth);
        EXPECT_EQ(form->OuterWidth(), c.formWidth) << c.columns << "x" << c.rows;
        EXPECT_EQ(form->StringGrid1->OuterWidth(), c.gridWidth);
        EXPECT_EQ(form->OuterHeight(), c.formHeight) << c.columns << "x" << c.rows;
        EXPECT_EQ(form->StringGrid1->OuterHeight(), c.gridHeight);
        // size() leaves out the window frame, which takes 6 of the outer width and 22 of the outer
        // height here: 338 by 132 outside is 332 by 110 inside.
        EXPECT_EQ(form->size(), QSize(c.formWidth - 6, c.formHeight - 22));
        EXPECT_EQ(form->StringGrid1->geometry(), QRect(8, 8, c.gridWidth, c.gridHeight));
        // The view's column is one pixel wider than the width the table reports, so 100 in the
        // table is 101 here.
        EXPECT_EQ(form->StringGrid1->columnWidth(0), c.columnWidth + 1);
    }
}

TEST_F(LoadSave, LoadPutsNamesValuesAndSortEntries) {
    MakeForm();
    const std::string path = File("example.txt");
    WriteFile(path, kExample);
    form->TablePath = path;
    ASSERT_EQ(Run([&] { form->LoadTable(); }), std::nullopt);
    // The array is indexed by row and then column, while Cell takes the column first; the loop
    // below swaps them.
    const char* expected[3][3] = {
        {"Name", "Age", "City"}, {"Ann", "30", "Oslo"}, {"Bob", "4", "Rome"}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(Table().Cell(c, r), expected[r][c]) << c << "," << r;
        }
    }
    EXPECT_EQ(Table().Cell(3, 2), "") << "the odd line's extra empty value";
    EXPECT_EQ(SortCaptions(), QStringList({"Name", "Age", "City"}));
    ASSERT_NE(form->N6->menu(), nullptr);
    EXPECT_EQ(form->N6->menu()->actions().size(), 3);
    // The grid shows it: the title row as the header.
    EXPECT_EQ(form->StringGrid1->model()->headerData(2, Qt::Horizontal, Qt::DisplayRole),
              QStringLiteral("City"));
    // The table counts three rows with the title, but the model gives the title out as the header
    // and counts only the two data rows. Model row 0 is therefore table row 1, an offset the
    // editing tests below rely on.
    EXPECT_EQ(form->StringGrid1->model()->rowCount(), 2);
}

// With no data rows in the file only the width follows the table; the row count and both heights
// stay as the window had them before the load.
TEST_F(LoadSave, ATitleLineAloneKeepsTheRowsAndHeights) {
    MakeForm();
    const Shape before = ShapeNow();
    const std::string path = File("title.txt");
    WriteFile(path, "--Key (A, , B)--\r\n");
    form->TablePath = path;
    ASSERT_EQ(Run([&] { form->LoadTable(); }), std::nullopt);
    EXPECT_EQ(Table().ColCount(), 4);
    EXPECT_EQ(Table().Cell(2, 0), " ") << "an empty name is stored as a space";
    // Four names, one of them empty, give 438: the empty name still takes a full column.
    EXPECT_EQ(form->OuterWidth(), 100 * 4 + 38);
    EXPECT_EQ(Table().RowCount(), before.rows);
    EXPECT_EQ(form->OuterHeight(), before.formHeight);
    EXPECT_EQ(form->StringGrid1->OuterHeight(), before.gridHeight);
    EXPECT_EQ(SortCaptions(), QStringList({"Key", "A", " ", "B"}));
}

TEST_F(LoadSave, ASmallerTableAfterALargerOneLeavesNoTraceOfIt) {
    MakeForm();
    const std::string big = File("big.txt"), small = File("small.txt");
    WriteFile(big, MakeTable(6, 8));
    WriteFile(small, "--K (X)--\r\nk1 (x1)\r\n");
    form->TablePath = big;
    ASSERT_EQ(Run([&] { form->LoadTable(); }), std::nullopt);
    form->TablePath = small;
    ASSERT_EQ(Run([&] { form->LoadTable(); }), std::nullopt);
    EXPECT_EQ(Table().ColCount(), 2);
    EXPECT_EQ(Table().RowCount(), 2);
    EXPECT_EQ(SortCaptions(), QStringList({"K", "X"}));
    EXPECT_EQ(form->N6->menu()->actions().size(), 2);
    // Columns and rows brought into view later show nothing of the big table.
    Table().SetColCount(6);
    // Nine rows and six columns are exactly the extent of the big table, its title and 8 data
    // rows, so any cell it left behind comes back into range.
    Table().SetRowCount(9);
    for (int r = 0; r < 9; ++r) {
        for (int c = 0; c < 6; ++c) {
            // Skips the four cells that the small table fills itself: K, X, k1 and x1.
            if (!((r < 2 && c < 2))) {
                EXPECT_EQ(Table().Cell(c, r), "") << c << "," << r;
            }
        }
    }
}

// Every way a load can end early leaves the grid, the window and the sort
// entries as they were.
TEST_F(LoadSave, AFailedLoadChangesNothing) {
    const std::string good = File("good.txt"), empty = File("empty.txt"), nul = File("nul.txt"),
                      rejected = File("rejected.txt");
    WriteFile(good, MakeTable(4, 3));
    WriteFile(empty, "");
    // The length is given because the constructor that takes only a pointer would stop at the
    // leading NUL and make an empty string, which is the case above. The 12 bytes are the NUL,
    // nine characters of title and the line end.
    WriteFile(nul, std::string("\0--K (A)--\r\n", 12));
    WriteFile(rejected, "Name (Age)\r\nAnn (30)\r\n");
    // Each case spoils the path or the settings in arrange, then says whether a box is due and
    // what its text must mention. The order matters: the last case creates the settings key, while
    // the first one needs it to be absent.
    struct Case {
        const char* what;
        std::function<void(LoadSave*)> arrange;
        bool box;
        QString mentions;
    } cases[] = {
        {"no path and no settings key", [this](LoadSave*) { form->TablePath.clear(); }, false, {}},
        {"missing file", [this](LoadSave*) { form->TablePath = File("gone.txt"); }, true,
         QString::fromStdString(File("gone.txt"))},
        {"a folder", [this](LoadSave*) { form->TablePath = files.path().toStdString(); }, true,
         files.path()},
        {"no lines", [&](LoadSave*) { form->TablePath = empty; }, true,
         QString::fromStdString(empty)},
        {"NUL first", [&](LoadSave*) { form->TablePath = nul; }, true, QString::fromStdString(nul)},
        {"title rejected", [&](LoadSave*) { form->TablePath = rejected; }, true,
         QString::fromStdString(rejected)},
        {"stored path not text",
         [](LoadSave* t) {
             // An empty TablePath sends the load to the stored path, which is a number here, so
             // the box names the value and not a file.
             t->form->TablePath.clear();
             Registry settings(t->HivePath());
             ASSERT_TRUE(settings.OpenKey("SOFTWARE\\Mervex", true));
             settings.WriteInteger("BaseFilePath", 5);
         },
         true, QStringLiteral("BaseFilePath")},
    };
    MakeForm();
    form->TablePath = good;
    ASSERT_EQ(Run([&] { form->LoadTable(); }), std::nullopt);
    // An edit that is in no file. If a failed load cleared the grid or read good.txt again, this
    // text would be gone.
    Table().SetCell(1, 1, "edited");
    const Shape before = ShapeNow();
    // The entries are kept as pointers, so a menu rebuilt with the same captions would still count
    // as a change.
    const QList<QAction*> entries(form->SortItems.begin(), form->SortItems.end());
    for (const auto& c : cases) {
        c.arrange(this);
        const auto box = Run([&] { form->LoadTable(); });
        EXPECT_EQ(box.has_value(), c.box) << c.what;
        if (box) {
            EXPECT_EQ(box->title, QStringLiteral("Таблица")) << c.what;
            EXPECT_TRUE(box->text.contains(c.mentions))
                << c.what << ": " << box->text.toStdString();
        }
        EXPECT_EQ(ShapeNow(), before) << c.what;
        EXPECT_EQ(QList<QAction*>(form->SortItems.begin(), form->SortItems.end()), entries)
            << c.what;
        EXPECT_EQ(Table().Cell(1, 1), "edited") << c.what;
        EXPECT_EQ(form->ColumnWidth, 100) << c.what;
    }
}

// Without a settings key the window keeps its own counts, 10 and 8, and the form's blank grid. Its
// height of 171 does not come from the load's formula, which would give 24 * 5 + 60 = 180 for the
// five rows of that grid.
TEST_F(LoadSave, StartWithoutSettings) {
    MakeForm();
    EXPECT_EQ(form->ColumnWidth, 100);
    EXPECT_EQ(form->countRows, 10);
    EXPECT_EQ(form->countColumns, 8);
    EXPECT_TRUE(form->TablePath.empty());
    EXPECT_TRUE(form->VertScrollRoomPending && form->HorzScrollRoomPending);
    EXPECT_FALSE(SettingsKeyExists()) << "nothing is created";
    EXPECT_EQ(Table().ColCount(), 5);
    EXPECT_EQ(form->OuterHeight(), 171);
    EXPECT_TRUE(form->SortItems.empty());
}

// The stored counts are read and kept but do not size a loaded table: with 3 and 12 stored, the
// example still gets three columns, 3 * 100 + 38 = 338, and a height for two data rows, 132.
TEST_F(LoadSave, StartWithSettingsLoadsTheRememberedTable) {
    const std::string path = File("remembered.txt");
    WriteFile(path, kExample);
    StartWithRememberedTable(path, 3, 12);
    EXPECT_EQ(form->TablePath, path);
    EXPECT_EQ(form->countRows, 3);
    EXPECT_EQ(form->countColumns, 12);
    EXPECT_EQ(Table().Cell(0, 2), "Bob");
    EXPECT_EQ(form->OuterWidth(), 338);
    EXPECT_EQ(form->OuterHeight(), 132);
    EXPECT_EQ(form->SortItems.size(), 3u);
}

// Each window has state of its own: a second window, made while the first
// lives and gone before it, leaves the first one's sort entries, file,
// counts and widths as they were.
TEST_F(LoadSave, ASecondWindowLeavesTheFirstOnesStateAlone) {
    // The rows are out of order on purpose, b before a, so that the sort at the end of the test
    // has something visible to do.
    const std::string path = File("t.txt");
    WriteFile(path, "--K (V)--\r\nb (1)\r\na (2)\r\n");
    StartWithRememberedTable(path, 3, 12);
    ASSERT_EQ(Run([&] { form->N7Click(); }), std::nullopt);  // wider columns, new entries
    const QList<QAction*> entries = form->SortItems.Menu()->actions();
    ASSERT_EQ(entries.size(), 2);
    {
        // Made from the same hive, the second window loads the same file and gets two entries of
        // its own. Its column width is 100 although the first window is at 110 by now.
        auto second = std::make_unique<TForm1>(HivePath());
        EXPECT_EQ(second->SortItems.Menu()->actions().size(), 2);
        EXPECT_EQ(second->ColumnWidth, 100);
        EXPECT_EQ(form->SortItems.Menu()->actions(), entries) << "while the second window lives";
    }
    EXPECT_EQ(form->SortItems.Menu()->actions(), entries);
    EXPECT_EQ(QList<QAction*>(form->SortItems.begin(), form->SortItems.end()), entries);
    EXPECT_EQ(form->N6->menu(), form->SortItems.Menu());
    EXPECT_EQ(form->ColumnWidth, 110);
    EXPECT_EQ(form->TablePath, path);
    EXPECT_EQ(form->countRows, 3);
    EXPECT_EQ(form->countColumns, 12);
    EXPECT_TRUE(form->VertScrollRoomPending && form->HorzScrollRoomPending);
    // Goes through an entry taken before the second window existed. It would fail if that window
    // had replaced or deleted the first one's entries, or had drawn their clicks to itself.
    entries[0]->trigger();
    EXPECT_EQ(Table().Cell(0, 1), "a") << "the first window's entry sorts its own table";
}

// A failure while the window is created is shown before the window appears;
// the window then opens with what was reached.
TEST_F(LoadSave, StartWithBrokenSettings) {
    const std::string path = File("t.txt");
    WriteFile(path, kExample);
    // The expected counts show how far the start gets. Without countRows both counts end at 0, and
    // without countColumns only that one does, so countRows is read first and a failure stops the
    // reading. Once the key exists, the usual 10 and 8 no longer stand in for a missing count. A
    // missing path does not stop the counts; the box then shows an empty name in quotes.
    struct Case {
        const char* what;
        std::optional<std::string> path;
        std::optional<int> rows, cols;
        QString mentions;
        int expectRows, expectCols;
        std::string expectPath;
    } cases[] = {
        {"no countRows", path, std::nullopt, 8, "countRows", 0, 0, path},
        {"no countColumns", path, 10, std::nullopt, "countColumns", 10, 0, path},
        {"no BaseFilePath", std::nullopt, 10, 8, "\"\"", 10, 8, ""},
        {"file gone", File("gone.txt"), 10, 8, QString::fromStdString(File("gone.txt")), 10, 8,
         File("gone.txt")},
    };
    for (const auto& c : cases) {
        // StoreSettings leaves omitted values alone, so without this the values of the previous
        // case would fill the gap that the next case needs.
        std::filesystem::remove_all(HivePath() / "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "Mervex");
        StoreSettings(c.path, c.rows, c.cols);
        SeenMessageBox seen;
        bool windowHidden = false;
        // The box appears inside the window's constructor, so the handler must be in place before
        // the form is made.
        ModalHandler handler([&](QWidget* modal) {
            // Visibility has to be sampled while the box is open, as it says nothing about that
            // moment later. A box without a parent leaves the flag false and fails the case too.
            windowHidden = modal->parentWidget() != nullptr && !modal->parentWidget()->isVisible();
            RecordAndOk(seen)(modal);
        });
        form = std::make_unique<TForm1>(HivePath());
        EXPECT_TRUE(handler.Seen()) << c.what;
        EXPECT_TRUE(windowHidden) << c.what;
        EXPECT_TRUE(seen.text.contains(c.mentions)) << c.what << ": " << seen.text.toStdString();
        EXPECT_EQ(form->countRows, c.expectRows) << c.what;
        EXPECT_EQ(form->countColumns, c.expectCols) << c.what;
        EXPECT_EQ(form->TablePath, c.expectPath) << c.what;
        EXPECT_EQ(Table().ColCount(), 5) << c.what << ": the form's empty grid";
        EXPECT_TRUE(form->SortItems.empty()) << c.what;
        form->show();
        EXPECT_TRUE(form->isVisible());
    }
}

// An empty answer stands for Cancel in the file dialog. Without a chosen file not even the
// settings key may come into being.
TEST_F(LoadSave, OpenCancelledChangesNothing) {
    MakeForm();
    const Shape before = ShapeNow();
    auto answer = test::AnswerFileDialog("");
    EXPECT_EQ(Run([&] { form->N8Click(); }), std::nullopt);
    EXPECT_FALSE(SettingsKeyExists());
    EXPECT_TRUE(form->TablePath.empty());
    EXPECT_EQ(ShapeNow(), before);
}

TEST_F(LoadSave, OpenRecordsTheFileThenLoadsIt) {
    MakeForm();
    const std::string path = File("opened.txt");
    WriteFile(path, kExample);
    auto answer = test::AnswerFileDialog(path);
    EXPECT_EQ(Run([&] { form->N8Click(); }), std::nullopt);
    EXPECT_EQ(form->TablePath, path);
    Registry settings(HivePath());
    ASSERT_TRUE(settings.OpenKey("SOFTWARE\\Mervex", false)) << "created by Open";
    EXPECT_EQ(settings.ReadString("BaseFilePath"), path);
    // The counts stored are the window's own 8 and 10 and not the size of the opened table, which
    // has three columns and two data rows.
    EXPECT_EQ(settings.ReadInteger("countColumns"), 8);
    EXPECT_EQ(settings.ReadInteger("countRows"), 10);
    EXPECT_EQ(Table().Cell(0, 1), "Ann");
    EXPECT_EQ(form->SortItems.size(), 3u);
    // The dialog proposes the file it returned last.
    EXPECT_EQ(form->OpenDialog1->selectedFiles().value(0), QString::fromStdString(path));
}

// A CSV file opened by mistake: the box says it is no table, the previous
// table stays, and neither Save now nor a blank grid at the next start ever
// writes over the CSV file without asking for a name.
TEST_F(LoadSave, OpenOfACsvFileSaysSoAndSaveNeverWritesOverIt) {
    MakeForm();
    const std::string good = File("good.txt"), csv = File("people.csv");
    const std::string csvText = "Name,Age,City\r\nAnn,30,Oslo\r\n";
    WriteFile(good, kExample);
    WriteFile(csv, csvText);
    {
        auto answer = test::AnswerFileDialog(good);
        ASSERT_EQ(Run([&] { form->N8Click(); }), std::nullopt);
    }
    const Shape before = ShapeNow();
    const QStringList captions = SortCaptions();
    std::optional<SeenMessageBox> box;
    {
        auto answer = test::AnswerFileDialog(csv);
        box = Run([&] { form->N8Click(); });
    }
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, QStringLiteral("Таблица"));
    EXPECT_EQ(box->icon, QMessageBox::Critical);
    EXPECT_TRUE(box->text.contains(QString::fromStdString(csv))) << box->text.toStdString();
    EXPECT_TRUE(box->text.contains(QStringLiteral("первая строка")) &&
                box->text.contains(QStringLiteral("«--Имя (Столбец, …)--»")))
        << box->text.toStdString();
    EXPECT_EQ(ShapeNow(), before);
    EXPECT_EQ(SortCaptions(), captions);
    EXPECT_EQ(Table().Cell(0, 1), "Ann");
    EXPECT_EQ(form->TablePath, good);
    EXPECT_EQ(StoredPath(), good) << "the remembered table is the one the grid holds";

    // Save writes the grid's own file, never the CSV file.
    Table().SetCell(2, 1, "31");
    // Save should open no dialog here. The answerer is there so that an unexpected one is
    // cancelled and shows up in the flag instead of holding the test.
    bool asked = false;
    {
        auto cancel = test::AnswerFileDialog("", &asked);
        EXPECT_EQ(Run([&] { form->N12Click(); }), std::nullopt);
    }
    EXPECT_FALSE(asked);
    EXPECT_EQ(ReadFile(csv), csvText);
    // Column 2 is City, so the edit turns Oslo into 31 and Age stays 30.
    EXPECT_EQ(ReadFile(good), "--Name (Age, City)--\r\nAnn (30, 31)\r\nBob (4, Rome)\r\n");

    // The next start loads the table, without a word about the CSV file.
    form.reset();
    EXPECT_EQ(Run([&] { MakeForm(); }), std::nullopt);
    EXPECT_EQ(Table().Cell(0, 1), "Ann");
    EXPECT_EQ(form->TablePath, good);
}

// An Open whose load fails, is rejected or is cancelled leaves the remembered
// table (the path and the three settings values) as it was, and the next
// start loads that table.
TEST_F(LoadSave, AnOpenThatLoadsNothingKeepsTheRememberedTable) {
    const std::string good = File("good.txt"), empty = File("empty.txt"),
                      notTable = File("notes.txt"), big = File("big.txt");
    WriteFile(good, kExample);
    WriteFile(empty, "");
    WriteFile(notTable, "shopping list\r\nmilk\r\n");
    WriteFile(big, MakeTable(3, 2000));
    // 7 and 5 differ from the window's usual 10 and 8, so a failed Open that wrote the defaults
    // back would be noticed.
    StartWithRememberedTable(good, 7, 5);
    ASSERT_EQ(Table().Cell(0, 1), "Ann");

    const struct Case {
        const char* what;
        std::string path;
        bool box;
        bool cancel;
    } cases[] = {
        {"a file with no line", empty, true, false},
        {"a file that is no table", notTable, true, false},
        {"a load cancelled", big, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A delay of 0 brings up the progress window at once, which gives the cancel something to
        // act on. The 60 seconds of the other cases keep it out of their way.
        form->Work().SetShowAfter(std::chrono::milliseconds(c.cancel ? 0 : 60000));
        // Cancelled as the progress window shows, before the load can end.
        test::CancelProgressOnShow cancel(c.cancel);
        std::optional<SeenMessageBox> box;
        {
            auto answer = test::AnswerFileDialog(c.path);
            box = Run([&] { form->N8Click(); });
        }
        EXPECT_EQ(box.has_value(), c.box);
        // Makes sure the cancel really took place. Silence alone would not prove it, since a load
        // that runs to its end shows no box either.
        EXPECT_EQ(cancel.Cancelled(), c.cancel);
        EXPECT_EQ(Table().Cell(0, 1), "Ann");
        EXPECT_EQ(form->TablePath, good);
        Registry settings(HivePath());
        ASSERT_TRUE(settings.OpenKey("SOFTWARE\\Mervex", false));
        EXPECT_EQ(settings.ReadString("BaseFilePath"), good);
        EXPECT_EQ(settings.ReadInteger("countRows"), 7);
        EXPECT_EQ(settings.ReadInteger("countColumns"), 5);
    }

    form.reset();
    EXPECT_EQ(Run([&] { MakeForm(); }), std::nullopt);
    EXPECT_EQ(Table().Cell(0, 1), "Ann");
    EXPECT_EQ(form->TablePath, good);
}

// A blank grid has no file: Save asks for one rather than write to a path
// that is empty, and nothing appears in the current folder.
TEST_F(LoadSave, SaveOfTheBlankGridWithAnEmptyStoredPathAsksForAFile) {
    const auto start = Run([&] { StartWithRememberedTable(std::string()); });
    // This ASSERT stands before the current folder is changed, because leaving the test after that
    // point would skip the step that restores it.
    ASSERT_TRUE(start.has_value()) << "a file without a name cannot be loaded";
    const QString cwd = QDir::currentPath();
    // A file written under an empty or relative name would land in the current folder. Pointing
    // that at the scratch folder, where this test puts nothing, lets the check for emptiness find
    // it.
    QDir::setCurrent(files.path());
    bool asked = false;
    std::optional<SeenMessageBox> box;
    {
        auto cancel = test::AnswerFileDialog("", &asked);
        box = Run([&] { form->N12Click(); });
    }
    QDir::setCurrent(cwd);
    EXPECT_TRUE(asked);
    EXPECT_EQ(box, std::nullopt);
    EXPECT_TRUE(std::filesystem::is_empty(files.path().toStdString()));
}

// Rows with equal keys keep their order: b1, a2, b3, a4 sorted by K gives a2, a4, b1, b3.
TEST_F(LoadSave, SortEntriesSortByTheirColumn) {
    MakeForm();
    const std::string path = File("sort.txt");
    WriteFile(path, "--K (V)--\r\nb (1)\r\na (2)\r\nb (3)\r\na (4)\r\n");
    form->TablePath = path;
    ASSERT_EQ(Run([&] { form->LoadTable(); }), std::nullopt);
    ASSERT_EQ(form->SortItems.size(), 2u);
    form->SortItems[0]->trigger();
    const char* expected[][2] = {{"a", "2"}, {"a", "4"}, {"b", "1"}, {"b", "3"}};
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ(Table().Cell(0, r), expected[r - 1][0]) << r;
        EXPECT_EQ(Table().Cell(1, r), expected[r - 1][1]) << r;
    }
    form->SortItems[1]->trigger();
    EXPECT_EQ(Table().Cell(0, 1), "b");
    EXPECT_EQ(Table().Cell(1, 1), "1");
    // An entry not in the list sorts nothing, even one that names a column.
    QAction stranger;
    form->submenuClick(&stranger);
    // With its data set to 0 the stranger names column K. Sorting by it would bring a row of a to
    // the top and make the value checked below 2 instead of 1.
    stranger.setData(0);
    form->submenuClick(&stranger);
    EXPECT_EQ(Table().Cell(1, 1), "1");
}

// A wide table's entries lie in submenus of 500: still one per column, in
// column order, each sorting by its column; the groups are made as the sort
// submenu opens, their entries as their group opens; Refresh replaces the
// whole menu.
TEST_F(LoadSave, AWideTablesSortEntriesComeInGroups) {
    MakeForm();
    constexpr int kColumns = 1201;
    std::string text = "--n0 (";
    // Only the first and the last column tell the rows apart; each cell between them is x. Sorting
    // by the last column must therefore bring a, b, c into the first one, and a sort by a
    // neighbouring column would leave c, a, b.
    for (int c = 1; c < kColumns; ++c) {
        text += "n" + std::to_string(c) + (c + 1 < kColumns ? ", " : ")--\r\n");
    }
    for (const char* last : {"c", "a", "b"}) {
        text += std::string(last) + " (";
        for (int c = 1; c < kColumns; ++c) {
            text += c + 1 < kColumns ? "x, " : std::string(last) + ")\r\n";
        }
    }
    const std::string path = File("wide.txt");
    WriteFile(path, text);
    form->TablePath = path;
    ASSERT_EQ(Run([&] { form->LoadTable(); }), std::nullopt);
    ASSERT_EQ(form->SortItems.size(), std::size_t{kColumns});
    QMenu* sortMenu = form->SortItems.Menu();
    ASSERT_NE(sortMenu, nullptr);
    EXPECT_TRUE(sortMenu->actions().isEmpty()) << "groups made before the menu opens";
    // popup() returns at once, unlike exec(), so the test can look at the menu and hide it again.
    sortMenu->popup(form->mapToGlobal(QPoint(10, 10)));
    const QList<QAction*> groups = sortMenu->actions();
    sortMenu->hide();
    ASSERT_EQ(groups.size(), 3);
    const QString titles[] = {QStringLiteral("n0 … n499"), QStringLiteral("n500 … n999"),
                              QStringLiteral("n1000 … n1200")};
    // Runs on across the groups, so it is the column number each entry must match: the second
    // group starts at 500 and the third at 1000. The last holds 1201 - 1000 = 201 entries.
    std::size_t next = 0;
    for (int g = 0; g < 3; ++g) {
        QMenu* group = groups[g]->menu();
        ASSERT_NE(group, nullptr) << g;
        EXPECT_EQ(groups[g]->text(), titles[g]);
        EXPECT_TRUE(group->actions().isEmpty()) << g << ": made before the group opens";
        group->popup(form->mapToGlobal(QPoint(10, 10)));
        EXPECT_EQ(group->actions().size(), g < 2 ? 500 : 201) << g;
        group->hide();
        for (QAction* entry : group->actions()) {
            ASSERT_LT(next, form->SortItems.size());
            EXPECT_EQ(entry, form->SortItems[next]) << next;
            EXPECT_EQ(entry->text(), QStringLiteral("n%1").arg(next));
            ++next;
        }
    }
    EXPECT_EQ(next, std::size_t{kColumns});
    // A QPointer turns null when its object is deleted, so it can be asked about the old menu
    // after Refresh without touching freed memory.
    const QPointer<QMenu> old = form->SortItems.Menu();
    ASSERT_EQ(Run([&] { form->N3Click(); }), std::nullopt);
    EXPECT_TRUE(old.isNull()) << "the old menu goes whole";
    EXPECT_EQ(form->N6->menu(), form->SortItems.Menu());
    EXPECT_EQ(form->SortItems.size(), std::size_t{kColumns});

    // No submenu of the new menu has been opened yet, so asking for entry 1200 has to create its
    // group and the entry itself.
    form->SortItems[kColumns - 1]->trigger();
    EXPECT_EQ(form->SortItems.Menu()->actions().size(), 3) << "made for the entry asked for";
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(Table().Cell(0, r), std::string(1, "abc"[r - 1])) << r;
    }
}

// The blank grid has five columns and five rows, the first of which is the title. Each line is
// thus an empty first value and four empty ones joined by a comma and a space. Saving it to a
// chosen file does not make that file the remembered one, so the next Save asks again.
TEST_F(LoadSave, SaveWithoutSettingsAsksForAFile) {
    MakeForm();
    bool asked = false;
    const std::string target = File("chosen.txt");
    {
        auto answer = test::AnswerFileDialog(target, &asked, test::OnReplace::Replace);
        EXPECT_EQ(Run([&] { form->N12Click(); }), std::nullopt);
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(ReadFile(target),
              "-- (, , , )--\r\n (, , , )\r\n (, , , )\r\n (, , , )\r\n (, , , )\r\n");
    EXPECT_FALSE(SettingsKeyExists());
    // The flag keeps its value from the first dialog, so it is cleared to make the check below
    // speak for the second Save alone.
    asked = false;
    auto again = test::AnswerFileDialog("", &asked);
    Run([&] { form->N12Click(); });
    EXPECT_TRUE(asked) << "the next Save asks again";
}

// The opened file has bare line feeds and no line end after its last row. The copy still equals
// the example byte for byte, so saving writes the program's own line ends and not those that were
// read.
TEST_F(LoadSave, SaveWritesTheOpenedFileEvenAfterSaveAs) {
    MakeForm();
    const std::string opened = File("opened.txt"), copy = File("copy.db");
    WriteFile(opened, "--Name (Age, City)--\nAnn (30, Oslo)\nBob (4, Rome)");  // other line ends
    {
        auto answer = test::AnswerFileDialog(opened);
        ASSERT_EQ(Run([&] { form->N8Click(); }), std::nullopt);
    }
    {
        auto answer = test::AnswerFileDialog(copy, nullptr, test::OnReplace::Replace);
        ASSERT_EQ(Run([&] { form->N4Click(); }), std::nullopt);
    }
    EXPECT_EQ(ReadFile(copy), kExample);
    EXPECT_EQ(form->TablePath, opened) << "Save as changes no current file";
    Table().SetCell(1, 1, "31");
    bool asked = false;
    auto noDialog = test::AnswerFileDialog("", &asked);
    ASSERT_EQ(Run([&] { form->N12Click(); }), std::nullopt);
    EXPECT_FALSE(asked);
    EXPECT_EQ(ReadFile(opened), "--Name (Age, City)--\r\nAnn (31, Oslo)\r\nBob (4, Rome)\r\n");
    EXPECT_EQ(ReadFile(copy), kExample);
}

// The window holds mine.txt while the settings now name theirs.txt. When the two differ, Save does
// not go by the stored path but asks for a file, and cancelling leaves the other table as it was.
TEST_F(LoadSave, SaveNeverWritesOverAnotherCopysTable) {
    const std::string mine = File("mine.txt"), theirs = File("theirs.txt");
    WriteFile(mine, kExample);
    WriteFile(theirs, "--Other (X)--\r\no (1)\r\n");
    StartWithRememberedTable(mine);
    ASSERT_EQ(form->TablePath, mine);
    // Another copy of the program opens another table meanwhile.
    test::RememberTable(HivePath(), theirs);
    bool asked = false;
    auto cancel = test::AnswerFileDialog("", &asked);
    EXPECT_EQ(Run([&] { form->N12Click(); }), std::nullopt);
    EXPECT_TRUE(asked) << "Save as instead";
    EXPECT_EQ(ReadFile(theirs), "--Other (X)--\r\no (1)\r\n");
}

TEST_F(LoadSave, TheOpenCellEditorsTextIsSaved) {
    const std::string path = File("edit.txt");
    WriteFile(path, kExample);
    StartWithRememberedTable(path);
    GridView* grid = form->StringGrid1;
    grid->setFocus();
    // Model row 1 is table row 2, since the title is not a model row; column 2 is City.
    grid->setCurrentIndex(grid->model()->index(1, 2));  // City of Bob
    test::TypeText(QStringLiteral("Рим"));
    ASSERT_NE(grid->OpenCellEditor(), nullptr);
    // The shortcut goes to the editor while it is still open, with no Enter before it. The typed
    // text reaches the file only if the save takes it over from the editor first. Its three
    // Cyrillic letters are written as one byte each, in Windows-1251.
    QTest::keyClick(grid->OpenCellEditor(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ReadFile(path),
              "--Name (Age, City)--\r\nAnn (30, Oslo)\r\nBob (4, \xD0\xE8\xEC)\r\n");
}

TEST_F(LoadSave, ASaveThatCannotCreateItsFileShowsTheFile) {
    std::filesystem::create_directory(File("folder"));
    const std::string target = File("folder/t.txt");
    WriteFile(target, kExample);
    StartWithRememberedTable(target);
    ASSERT_EQ(Table().Cell(0, 1), "Ann");
    // The folder has to exist for the load and be gone for the save, so that the remembered path
    // is good at the start and cannot be created later.
    std::filesystem::remove_all(File("folder"));
    const auto box = Run([&] { form->N12Click(); });
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(box->text.contains(QString::fromStdString(target))) << box->text.toStdString();
    EXPECT_TRUE(box->text.endsWith(QStringLiteral(": Файл или каталог не существует")))
        << box->text.toStdString();
    EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace

// A file the program did not write: the load says which lines the table will
// not keep, and the first save over the file lists them again before it
// writes; once written, the file gets no more warnings.
TEST_F(LoadSave, TheLoadSaysWhatTheTableWillNotKeepAndTheFirstSaveRepeatsIt) {
    const std::string path = File("foreign.txt");
    const std::string foreign =
        "--Name (Age, City)--\r\nk1 (Anna Maria, Oslo)\r\nAnn (30, Oslo)\r\n";
    WriteFile(path, foreign);
    MakeForm();
    std::optional<SeenMessageBox> box;
    {
        auto answer = test::AnswerFileDialog(path);
        box = Run([&] { form->N8Click(); });
    }
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, QStringLiteral("Таблица"));
    EXPECT_EQ(box->icon, QMessageBox::Information);
    EXPECT_TRUE(box->okButton);
    for (const QString& part :
         {QString::fromStdString(path), QStringLiteral("Строк, которые будут записаны иначе: 1."),
          QStringLiteral("Строка 2 (значения за последним столбцом"),
          QStringLiteral("значение разделено по пробелу"),
          QStringLiteral("в файле: «k1 (Anna Maria, Oslo)»"),
          QStringLiteral("будет: «k1 (Anna, Maria)»")}) {
        EXPECT_TRUE(box->text.contains(part)) << part.toStdString() << "\n"
                                              << box->text.toStdString();
    }
    EXPECT_EQ(form->TablePath, path) << "the load itself is unchanged";
    // The space splits Anna Maria into Age and City, which pushes Oslo into column 3, past the
    // last of the three columns. The cell can be read, but a save does not write it, and that is
    // the loss the box reports.
    EXPECT_EQ(Table().Cell(3, 1), "Oslo");

    // The first Save asks, listing the same line; Cancel writes nothing.
    for (const char* answer : {"Отмена", "Сохранить"}) {
        SeenMessageBox warning;
        auto give = test::AnswerBox(QMessageBox::Warning, test::ClickButton(answer), warning);
        // Calls RunCommand directly because Run would answer any message box with OK, and this
        // test has to choose the button itself.
        RunCommand(form.get(), [&] { form->N12Click(); });
        ASSERT_TRUE(warning.seen) << answer;
        EXPECT_TRUE(
            warning.text.contains(QStringLiteral("Строки файла, которые будут записаны иначе: …")));
        EXPECT_TRUE(warning.text.contains(QStringLiteral("в файле: «k1 (Anna Maria, Oslo)»")));
        EXPECT_EQ(warning.buttons,
                  (QStringList{QStringLiteral("Отмена"), QStringLiteral("Сохранить")}));
    }
    EXPECT_EQ(ReadFile(path), "--Name (Age, City)--\r\nk1 (Anna, Maria)\r\nAnn (30, Oslo)\r\n");
    // Written once, the file holds what the table does: no more questions.
    SeenMessageBox none;
    // No box is expected. The answerer presses Escape on one that does come, so a wrong warning is
    // recorded in none and the test does not wait for a click.
    auto give = test::AnswerBox(QMessageBox::Warning, test::PressKey(Qt::Key_Escape), none);
    RunCommand(form.get(), [&] { form->N12Click(); });
    EXPECT_FALSE(none.seen);

    // A file this version wrote loads without a word.
    EXPECT_EQ(Run([&] { form->N3Click(); }), std::nullopt);
}

// A cell far longer than a line edit's default limit is loaded, drawn as
// its whole text would be, edited in its editor and saved whole; a long paste into the editor and
// into the column name field is kept whole.
TEST_F(LoadSave, LongCellsAreNeverCut) {
    std::string longCell;
    // 100000 letters are well past the 32767 characters a QLineEdit takes by default. Each is two
    // bytes in UTF-8 but one unit in a QString, which is why the editor is expected to report
    // 100000.
    for (int i = 0; i < 100000; ++i) {
        longCell += "Ж";
    }
    const std::string path = File("long.txt");
    WriteFile(path, "--Name (Text, City)--\r\nk (" + longCell + ", Oslo)\r\n");
    ASSERT_EQ(Run([&] { StartWithRememberedTable(path); }), std::nullopt);
    ASSERT_EQ(Table().Cell(1, 1), longCell);

    GridView* grid = form->StringGrid1;
    // Drawn from the start of its text only, the cell looks as the whole
    // text elided looks.
    const QModelIndex cell = grid->model()->index(0, 1);
    const auto drawn = [&](const QAbstractItemDelegate& delegate) {
        QStyleOptionViewItem option;
        option.initFrom(grid->viewport());
        // Set after initFrom, which puts the whole widget's rectangle there. Only the size of the
        // cell is kept and its corner moves to 0,0, so that the painting falls inside the image.
        option.rect = QRect(QPoint(0, 0), grid->visualRect(cell).size());
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        // A new QImage has undefined pixels. Without the fill, places that neither delegate paints
        // could differ by chance and spoil the comparison.
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate.paint(&painter, option, cell);
        return image;
    };
    EXPECT_EQ(drawn(*grid->itemDelegate()), drawn(QStyledItemDelegate()));

    grid->setFocus();
    grid->setCurrentIndex(cell);
    QTest::keyClick(grid, Qt::Key_F2);
    QLineEdit* editor = grid->OpenCellEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text().size(), 100000);
    QTest::keyClick(editor, Qt::Key_End);
    // The event carries its letter as text and no key code. QLineEdit inserts the text of the
    // event, so this types a Cyrillic letter whatever the keyboard layout.
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("Я"));
    QApplication::sendEvent(editor, &typed);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(Run([&] { form->N12Click(); }), std::nullopt);
    EXPECT_EQ(ReadFile(path), "--Name (Text, City)--\r\nk (" + longCell + "Я, Oslo)\r\n");

    const QString pasted(40000, QLatin1Char('x'));
    QApplication::clipboard()->setText(pasted);
    grid->setCurrentIndex(grid->model()->index(0, 2));
    QTest::keyClick(grid, Qt::Key_F2);
    editor = grid->OpenCellEditor();
    ASSERT_NE(editor, nullptr);
    // Selecting everything lets the paste replace Oslo, so the cell must hold exactly the 40000
    // pasted characters, again more than the default limit.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(Table().Cell(2, 1), std::string(40000, 'x'));

    ASSERT_EQ(Run([&] { form->N1Click(); }), std::nullopt);
    form->Edit1->setFocus();
    QTest::keyClick(form->Edit1, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form->Edit1->text(), pasted);
}

// U+FEFF never goes silently: a paste holding it is refused with the tool
// tip, in both encodings, and a UTF-8 cell that begins with it shows it and
// keeps it when edited.
TEST_F(LoadSave, TheByteOrderMarkIsRefusedAtInputAndKeptInCells) {
    // The bytes after x in the first file are Осло in Windows-1251 and do not form valid UTF-8;
    // the second file has the same word in UTF-8. Its U+FEFF stands inside a cell and not at the
    // start of the file, so it is content to keep and not a mark of the encoding.
    const struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"Windows-1251", "--Name (Text, City)--\r\nk (x, \xCE\xF1\xEB\xEE)\r\n"},
        {"UTF-8", "--Name (Text, City)--\r\nk (\xEF\xBB\xBFx, Осло)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = File("bom.txt");
        WriteFile(path, c.file);
        ASSERT_EQ(Run([&] { StartWithRememberedTable(path); }), std::nullopt);
        const bool utf8 = std::string(c.what) == "UTF-8";
        GridView* grid = form->StringGrid1;
        grid->setFocus();
        if (utf8) {
            const QString shown = grid->model()->index(0, 1).data().toString();
            EXPECT_EQ(shown, QStringLiteral("\uFEFFx"));
            grid->setCurrentIndex(grid->model()->index(0, 1));
            QTest::keyClick(grid, Qt::Key_F2);
            ASSERT_NE(grid->OpenCellEditor(), nullptr);
            // End puts the cursor behind the old text, so the z is added after it. The expected
            // cell still starts with the three bytes of U+FEFF, which shows that an edit elsewhere
            // in the text does not drop it.
            QTest::keyClick(grid->OpenCellEditor(), Qt::Key_End);
            QTest::keyClick(grid->OpenCellEditor(), Qt::Key_Z);
            QTest::keyClick(grid->OpenCellEditor(), Qt::Key_Return);
            EXPECT_EQ(Table().Cell(1, 1), "\xEF\xBB\xBFxz");
        }
        grid->setCurrentIndex(grid->model()->index(0, 0));
        QTest::keyClick(grid, Qt::Key_F2);
        QLineEdit* editor = grid->OpenCellEditor();
        ASSERT_NE(editor, nullptr);
        // The cast gives null if the editor has some other validator. That is checked before the
        // spy, which needs a live object to connect to.
        auto* validator = qobject_cast<const CellTextValidator*>(editor->validator());
        ASSERT_NE(validator, nullptr);
        QSignalSpy refusals(validator, &CellTextValidator::Refused);
        editor->selectAll();
        QApplication::clipboard()->setText(QStringLiteral("\uFEFFab"));
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        // Only the mark is left out; the rest of the pasted text goes in and replaces the
        // selection. The refusal is signalled once, with a message that names the character.
        EXPECT_EQ(editor->text(), QStringLiteral("ab"));
        ASSERT_EQ(refusals.count(), 1);
        EXPECT_TRUE(refusals.at(0).at(0).toString().contains(QStringLiteral("U+FEFF")));
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(Table().Cell(0, 1), "ab");
        // Each case starts its own window on a rewritten bom.txt, so the table and encoding of the
        // first case do not carry over into the second.
        form.reset();
    }
}
