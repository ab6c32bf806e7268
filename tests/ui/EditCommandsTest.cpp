#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QUrl>

#include "FormFixture.h"
#include "ScratchFiles.h"
#include "TableReference.h"
#include "UiTestSupport.h"
#include "table/format/TableFormat.h"

using namespace tablitsa;
using tablitsa::test::FormTest;
namespace test = tablitsa::test;

namespace {

class EditCommands : public FormTest {
public:
    struct Sizes {
        int formWidth, formHeight, gridWidth, gridHeight;
        bool operator==(const Sizes&) const = default;
    };
    Sizes Now() const {
        return {form->OuterWidth(), form->OuterHeight(), form->StringGrid1->OuterWidth(),
                form->StringGrid1->OuterHeight()};
    }
    static Sizes Delta(const Sizes& from, const Sizes& to) {
        return {to.formWidth - from.formWidth, to.formHeight - from.formHeight,
                to.gridWidth - from.gridWidth, to.gridHeight - from.gridHeight};
    }
    void AddColumn(const QString& name) {
        form->N1->trigger();
        form->Edit1->setText(name);
        form->Button1->click();
    }
    void LoadFile(const std::string& text) {
        path = dir.filePath(QStringLiteral("t.txt")).toStdString();
        test::WriteFile(path, text);
        form->TablePath = path;
        form->LoadTable();
    }

    QTemporaryDir dir;
    std::string path;
};

TEST_F(EditCommands, AddColumnPanelOpensOnceAndClosesWithTheColumn) {
    const Sizes start = Now();
    QWidget* focused = QApplication::focusWidget();
    form->N1->trigger();
    EXPECT_EQ(Delta(start, Now()), (Sizes{0, 35, 0, 0}));
    EXPECT_TRUE(form->Edit1->isVisible() && form->Button1->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), focused) << "the focus stays where it was";
    form->N1->trigger();  // refused while shown
    EXPECT_EQ(Delta(start, Now()), (Sizes{0, 35, 0, 0}));
    EXPECT_EQ(form->height() - form->Edit1->y(), 33);

    form->Edit1->setText(QStringLiteral("Город"));
    form->Button1->click();
    EXPECT_FALSE(form->Edit1->isVisible() || form->Button1->isVisible());
    EXPECT_EQ(Table().ColCount(), 6);
    EXPECT_EQ(Table().Cell(5, 0), "\xC3\xEE\xF0\xEE\xE4");
    // Before any load the columns are 70 wide, yet the step is ColumnWidth + 1.
    EXPECT_EQ(Delta(start, Now()), (Sizes{101, 0, 101, 0}));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("Город")) << "the field keeps its text";
    EXPECT_TRUE(form->SortItems.empty()) << "no sort entry for an added column";

    AddColumn(QString());
    EXPECT_EQ(Table().Cell(6, 0), " ") << "an empty name is a space";
}

TEST_F(EditCommands, ANameTheEncodingCannotCarryAddsNoColumn) {
    const Sizes start = Now();
    form->N1->trigger();
    // Set past the field's input check, as a program could.
    form->Edit1->setText(QStringLiteral("\u2713"));
    test::SeenMessageBox seen;
    test::ModalHandler handler(test::RecordAndOk(seen));
    form->Button1->click();
    EXPECT_TRUE(handler.Seen());
    EXPECT_TRUE(seen.text.contains(QStringLiteral("Windows-1251"))) << seen.text.toStdString();
    EXPECT_EQ(Table().ColCount(), 5);
    EXPECT_EQ(Table().Cell(5, 0), "");
    EXPECT_EQ(Delta(start, Now()), (Sizes{0, 35, 0, 0})) << "the panel stays open";
}

TEST_F(EditCommands, AnAddedColumnShowsTheHiddenValuesItsCellsHold) {
    {
        // The load says the value past the last column is kept hidden.
        test::SeenMessageBox seen;
        test::ModalHandler box(test::RecordAndOk(seen), 5000, test::IsMessageBox);
        LoadFile("--K (A)--\r\nk (a, extra)\r\n");
        EXPECT_TRUE(seen.text.contains(QStringLiteral("«Добавить столбец» покажет их")));
    }
    EXPECT_EQ(Table().ColCount(), 2);
    Table().SetCell(2, 0, "old title");
    AddColumn(QStringLiteral("B"));
    EXPECT_EQ(Table().Cell(2, 0), "B");
    EXPECT_EQ(Table().Cell(2, 1), "extra");
    EXPECT_EQ(form->StringGrid1->model()->data(form->StringGrid1->model()->index(0, 2)),
              QStringLiteral("extra"));
    EXPECT_EQ(form->SortItems.size(), 2u);
}

TEST_F(EditCommands, ColumnsGrowTheWindowUpToTheThresholdThenMakeRoomOnce) {
    ASSERT_EQ(form->countColumns, 8);
    LoadFile("--K (A, B, C, D, E, F)--\r\nk (1, 2, 3, 4, 5, 6)\r\n");
    ASSERT_EQ(Table().ColCount(), 7);
    const Sizes expected[] = {
        {101, 0, 101, 0},  // 8th column: within the threshold
        {0, 15, 0, 20},    // 9th: room for the horizontal scroll bar, once
        {0, 0, 0, 0},      // 10th: nothing
    };
    for (const Sizes& step : expected) {
        const Sizes before = Now();
        AddColumn(QStringLiteral("N"));
        EXPECT_EQ(Delta(before, Now()), step) << Table().ColCount();
    }
    EXPECT_FALSE(form->HorzScrollRoomPending);
    // A load sizes the window anew but never brings the room back.
    form->LoadTable();
    AddColumn(QStringLiteral("N"));
    const Sizes afterReload = Now();
    AddColumn(QStringLiteral("N"));
    EXPECT_EQ(Delta(afterReload, Now()), (Sizes{0, 0, 0, 0}));
    EXPECT_FALSE(form->HorzScrollRoomPending);
}

TEST_F(EditCommands, RowsGrowTheWindowUpToTheThresholdThenMakeRoomOnce) {
    ASSERT_EQ(form->countRows, 10);
    std::string text = "--K (A)--\r\n";
    for (int r = 1; r <= 9; ++r) {
        text += "k (v)\r\n";
    }
    LoadFile(text);
    ASSERT_EQ(Table().RowCount(), 10);
    const Sizes expected[] = {
        {0, 25, 0, 25},  // 11 rows: within the threshold
        {13, 0, 20, 0},  // 12: the grid keeps its height; room for the scroll bar
        {0, 0, 0, 0},    // 13: only the row
    };
    for (const Sizes& step : expected) {
        const Sizes before = Now();
        form->N2->trigger();
        EXPECT_EQ(Delta(before, Now()), step) << Table().RowCount();
    }
    EXPECT_EQ(Table().RowCount(), 13);
    EXPECT_FALSE(form->VertScrollRoomPending);
    EXPECT_EQ(form->StringGrid1->model()->rowCount(), 12);
}

TEST_F(EditCommands, AboutPanelGrowsEveryTimeAndClosesOnce) {
    const Sizes start = Now();
    form->N5->trigger();
    form->N5->trigger();
    for (QWidget* w :
         std::initializer_list<QWidget*>{form->Label1, form->Label2, form->Label3, form->Button2}) {
        EXPECT_TRUE(w->isVisible());
    }
    EXPECT_EQ(Delta(start, Now()), (Sizes{0, 100, 0, 0}));
    form->Button2->click();
    EXPECT_EQ(Delta(start, Now()), (Sizes{0, 50, 0, 0}));
    EXPECT_FALSE(form->Label1->isVisible() || form->Button2->isVisible());
    // Both panels at once: both strips, every control at its distance.
    form->N5->trigger();
    form->N1->trigger();
    EXPECT_EQ(Delta(start, Now()), (Sizes{0, 135, 0, 0}));
    EXPECT_EQ(form->height() - form->Button2->y(), 47);
    EXPECT_EQ(form->height() - form->Button1->y(), 33);
    EXPECT_EQ(form->StringGrid1->pos(), QPoint(8, 8));
}

// Widen columns keeps every edit, an added row and column included, and
// sizes the window and the grid exactly as a load of the saved table would.
TEST_F(EditCommands, WidenKeepsTheTableAndSizesItAsALoadWould) {
    LoadFile("--A (B, C)--\r\na (b, c)\r\n");
    Table().SetCell(1, 1, "edited");
    AddColumn(QStringLiteral("D"));
    form->N2->trigger();
    Table().SetCell(0, 2, "new");
    // The file changes on disk meanwhile: Widen reads nothing.
    test::WriteFile(path, "--X (Y)--\r\nx (y)\r\n");
    ASSERT_TRUE(form->Document().HasUnsavedChanges());
    form->N7->trigger();
    form->N7->trigger();
    EXPECT_EQ(form->ColumnWidth, 120);
    EXPECT_EQ(Table().DefaultColWidth(), 120);
    EXPECT_EQ(form->StringGrid1->columnWidth(3), 121);
    const std::string kept = JoinTableLines(BuildTableLines(Table()));
    EXPECT_EQ(kept, "--A (B, C, D)--\r\na (edited, c, )\r\nnew (, , )\r\n");
    EXPECT_TRUE(form->Document().HasUnsavedChanges()) << "the edits are still unsaved";
    QStringList captions;
    for (QAction* entry : form->SortItems) {
        captions << entry->text();
    }
    EXPECT_EQ(captions, QStringList({"A", "B", "C", "D"}));
    const Sizes widened = Now();

    // The same table loaded from its file at the same width.
    test::WriteFile(path, kept);
    form->LoadTable();
    EXPECT_EQ(Now(), widened);
    EXPECT_EQ(Now(), (Sizes{120 * 4 + 38, 24 * 3 + 60, 120 * 4 + 10, 24 * 3 + 10}));
}

// Before any table came from a file, Widen changes the width for the next
// load alone; a table whose file has gone is widened all the same.
TEST_F(EditCommands, WidenWithoutATableFromAFileChangesTheWidthAlone) {
    const Sizes before = Now();
    form->N7->trigger();
    EXPECT_EQ(form->ColumnWidth, 110);
    EXPECT_EQ(Now(), before);
    EXPECT_EQ(Table().DefaultColWidth(), 70) << "the start-up grid keeps its columns";
    EXPECT_EQ(form->StringGrid1->columnWidth(0), 71);
    EXPECT_TRUE(form->SortItems.empty());

    LoadFile("--A (B)--\r\na (b)\r\n");
    EXPECT_EQ(Table().DefaultColWidth(), 110);
    std::remove(path.c_str());
    test::SeenMessageBox box;
    test::ModalHandler closer(test::RecordAndOk(box), 300);
    form->N7->trigger();
    EXPECT_FALSE(closer.Seen()) << box.text.toStdString();
    EXPECT_EQ(Table().DefaultColWidth(), 120);
    EXPECT_EQ(form->OuterWidth(), 120 * 2 + 38);
    EXPECT_EQ(form->SortItems.size(), 2u);
}

TEST_F(EditCommands, RefreshWithoutAnyTableDoesNothing) {
    const Sizes before = Now();
    form->N3->trigger();
    EXPECT_EQ(Now(), before);
    EXPECT_EQ(Table().ColCount(), 5);
}

// Catches the address the link hands to the desktop.
struct UrlCatcher : QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST_F(EditCommands, TheLinkHandsItsAddressToTheDesktop) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    form->N5->trigger();
    QTest::mouseClick(form->Label3, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl(form->Label3->text()));
}

}  // namespace

#include "EditCommandsTest.moc"
