// The find panel: Ctrl+F and Ctrl+H show it below the grid and the window
// grows by its strips, Escape gives the height and the focus back; F3,
// Shift+F3 and Return go from match to match; Replace and Replace all go
// through the table's history; the keys under a Russian layout.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include "CancelOnShow.h"
#include "TableFileFixture.h"
#include "UiTestSupport.h"
#include "ui/window/FindPanel.h"
#include "ui/window/Unit1.h"
#include "ui/window/WindowChanges.h"
#include "ui/work/LongWork.h"

using namespace tablitsa;
namespace test = tablitsa::test;

namespace {

// A Cyrillic letter as a Russian (ЙЦУКЕН) layout gives it with Ctrl held:
// the key of the letter, not the Latin one on the same key.
constexpr Qt::Key kCyrillicA = Qt::Key(0x0410);   // А, on the F key
constexpr Qt::Key kCyrillicEr = Qt::Key(0x0420);  // Р, on the H key
constexpr Qt::Key kCyrillicEs = Qt::Key(0x0421);  // С, on the C key

// Ctrl and a Cyrillic letter's key, shortcut override first, as a key press
// from the window system comes.
void CtrlCyrillic(QWidget* target, Qt::Key key) {
    QTest::sendKeyEvent(QTest::Click, target, key, QString(QChar(char16_t(key))).toLower(),
                        Qt::ControlModifier);
}

class FindPanelTest : public test::TableFileTest {
protected:
    // A table's hidden values are told at its load: that box is answered.
    void StartWith(const std::string& bytes) {
        test::SeenMessageBox seen;
        test::ModalHandler box(test::RecordAndOk(seen), 5000, test::IsMessageBox);
        test::TableFileTest::StartWith(bytes);
    }
    FindPanel* Panel() { return form->findChild<FindPanel*>(); }
    CellPlace Current() { return {Table().Col(), Table().Row()}; }
    // Types `text` into the find field, as the user does.
    void Look(const QString& text) {
        Panel()->FindField()->clear();
        QTest::keyClicks(Panel()->FindField(), text);
    }
};

const std::string kTable =
    "--Name (Age, City)--\r\n"
    "Ann (30, Oslo)\r\n"
    "Bob (25, Rome, rohidden)\r\n"
    "Cy (41, ROMA)\r\n";

TEST_F(FindPanelTest, ShowsBelowTheGridAndGivesTheHeightBack) {
    ASSERT_NO_FATAL_FAILURE(StartWith(kTable));
    const int height = form->OuterHeight();
    const int width = form->OuterWidth();
    FindPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());

    QTest::keyClick(form->StringGrid1, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(panel->Shown(), FindPanel::Mode::Find);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(form->OuterHeight(), height + FindPanel::kFindStrip);
    EXPECT_EQ(form->OuterWidth(), width);
    EXPECT_EQ(panel->geometry().bottom(), form->height() - 1) << "at the bottom edge";
    EXPECT_GE(panel->y(), form->StringGrid1->geometry().bottom()) << "below the grid";
    EXPECT_EQ(QApplication::focusWidget(), panel->FindField());
    EXPECT_FALSE(panel->ReplaceField()->isVisible());

    // The keys again from the panel's own field.
    QTest::keyClick(panel->FindField(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(panel->Shown(), FindPanel::Mode::Replace);
    EXPECT_EQ(form->OuterHeight(), height + FindPanel::kFindStrip + FindPanel::kReplaceStrip);
    EXPECT_TRUE(panel->ReplaceField()->isVisible());
    EXPECT_EQ(panel->geometry().bottom(), form->height() - 1);
    // Every control within the design width.
    for (const QWidget* control : panel->findChildren<QWidget*>()) {
        if (control->isVisible()) {
            EXPECT_LE(control->geometry().right(), FindPanel::kDesignWidth - 1)
                << control->metaObject()->className();
        }
    }
    QTest::keyClick(panel->ReplaceField(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(panel->Shown(), FindPanel::Mode::Find);
    EXPECT_EQ(form->OuterHeight(), height + FindPanel::kFindStrip);

    QTest::keyClick(panel->FindField(), Qt::Key_Escape);
    EXPECT_EQ(panel->Shown(), FindPanel::Mode::Hidden);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(form->OuterHeight(), height);
    EXPECT_EQ(QApplication::focusWidget(), form->StringGrid1);

    // Escape in the grid closes it too; in the cell editor it is the
    // editor's.
    QTest::keyClick(form->StringGrid1, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(form->OuterHeight(), height + FindPanel::kFindStrip + FindPanel::kReplaceStrip);
    form->StringGrid1->setFocus();
    QTest::keyClick(form->StringGrid1, Qt::Key_F2);
    ASSERT_NE(form->StringGrid1->OpenCellEditor(), nullptr);
    QTest::keyClick(form->StringGrid1->OpenCellEditor(), Qt::Key_Escape);
    EXPECT_EQ(panel->Shown(), FindPanel::Mode::Replace) << "Escape closed the editor only";
    QTest::keyClick(form->StringGrid1, Qt::Key_Escape);
    EXPECT_EQ(panel->Shown(), FindPanel::Mode::Hidden);
    EXPECT_EQ(form->OuterHeight(), height);
    EXPECT_EQ(form->PopupMenu1->actions().size(), 9) << "the menu keeps its entries";
}

TEST_F(FindPanelTest, NextPreviousWrapAndNotFound) {
    ASSERT_NO_FATAL_FAILURE(StartWith(kTable));
    FindPanel* panel = Panel();
    QTest::keyClick(form->StringGrid1, Qt::Key_F, Qt::ControlModifier);
    Look("ro");
    QLineEdit* field = panel->FindField();
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        CellPlace expected;
        const char* why;
    };
    const Step steps[] = {
        {Qt::Key_Return, Qt::NoModifier, {2, 2}, "Return: Rome, any case"},
        {Qt::Key_F3, Qt::NoModifier, {2, 3}, "F3: ROMA; the hidden cell passed over"},
        {Qt::Key_F3, Qt::NoModifier, {2, 2}, "wraps past the title row"},
        {Qt::Key_F3, Qt::ShiftModifier, {2, 3}, "Shift+F3 wraps back"},
    };
    for (const Step& s : steps) {
        QTest::keyClick(field, s.key, s.modifiers);
        EXPECT_EQ(Current(), s.expected) << s.why;
        EXPECT_EQ(panel->Status()->text(), QString()) << s.why;
    }
    EXPECT_EQ(QApplication::focusWidget(), field) << "the field keeps the focus";

    // Matching case, «ro» is nowhere in view: Ro, RO and a hidden cell's ro.
    panel->MatchCase()->setChecked(true);
    QTest::keyClick(field, Qt::Key_F3);
    EXPECT_EQ(panel->Status()->text(), QStringLiteral("Не найдено"));
    EXPECT_EQ(Current(), (CellPlace{2, 3})) << "the current cell stays";
}

TEST_F(FindPanelTest, TheTitleRow) {
    ASSERT_NO_FATAL_FAILURE(StartWith(kTable));
    FindPanel* panel = Panel();
    QTest::keyClick(form->StringGrid1, Qt::Key_F, Qt::ControlModifier);
    // A title cell cannot be current: its column becomes current, the row
    // stays; the next search goes on after the title cell.
    Look("city");
    QTest::keyClick(panel->FindField(), Qt::Key_Return);
    EXPECT_EQ(panel->Status()->text(), QString());
    EXPECT_EQ(Current(), (CellPlace{2, 1}));
    Look("o");
    QTest::keyClick(panel->FindField(), Qt::Key_F3);
    EXPECT_EQ(Current(), (CellPlace{2, 1})) << "Oslo, the first o after the title cell";
}

TEST_F(FindPanelTest, TheMatchScrollsIntoView) {
    std::string text = "--Key (Value)--\r\n";
    for (int r = 1; r <= 300; ++r) {
        text += "k" + std::to_string(r) + " (" + (r == 250 ? "needle" : "hay") + ")\r\n";
    }
    ASSERT_NO_FATAL_FAILURE(StartWith(text));
    QTest::keyClick(form->StringGrid1, Qt::Key_F, Qt::ControlModifier);
    Look("NEEDLE");
    QTest::keyClick(Panel()->FindField(), Qt::Key_Return);
    EXPECT_EQ(Current(), (CellPlace{1, 250}));
    GridView* grid = form->StringGrid1;
    const QRect cell = grid->visualRect(grid->Model().IndexOfCell(1, 250));
    EXPECT_TRUE(grid->viewport()->rect().contains(cell.center())) << "scrolled to the match";
}

TEST_F(FindPanelTest, KeysUnderARussianLayout) {
    ASSERT_NO_FATAL_FAILURE(StartWith(kTable));
    FindPanel* panel = Panel();
    const int height = form->OuterHeight();
    CtrlCyrillic(form->StringGrid1, kCyrillicA);
    EXPECT_EQ(panel->Shown(), FindPanel::Mode::Find) << "Ctrl+А is Ctrl+F";
    CtrlCyrillic(panel->FindField(), kCyrillicEr);
    EXPECT_EQ(panel->Shown(), FindPanel::Mode::Replace) << "Ctrl+Р is Ctrl+H";
    CtrlCyrillic(panel->FindField(), kCyrillicA);
    EXPECT_EQ(panel->Shown(), FindPanel::Mode::Find);
    Look("rom");
    QTest::keyClick(panel->FindField(), Qt::Key_F3);
    EXPECT_EQ(Current(), (CellPlace{2, 2}));
    // The menu's shortcuts go on winning: Ctrl+С in the find field is Add
    // column, and copies nothing.
    CtrlCyrillic(panel->FindField(), kCyrillicEs);
    EXPECT_TRUE(form->Edit1->isVisible()) << "Ctrl+С opened the add-column panel";
    EXPECT_EQ(form->OuterHeight(), height + FindPanel::kFindStrip + 35);
    QTest::keyClick(panel->FindField(), Qt::Key_Escape);
    EXPECT_EQ(form->OuterHeight(), height + 35);
}

// The table's cells, row by row, for comparing a whole table.
std::vector<std::string> Cells(const StringGrid& table) {
    std::vector<std::string> cells;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 5; ++c) {
            cells.emplace_back(table.Cell(c, r));
        }
    }
    return cells;
}

TEST_F(FindPanelTest, ReplaceThisMatchThenTheNext) {
    ASSERT_NO_FATAL_FAILURE(StartWith(kTable));
    FindPanel* panel = Panel();
    QTest::keyClick(form->StringGrid1, Qt::Key_H, Qt::ControlModifier);
    Look("ro");
    panel->ReplaceField()->setText("Ro");
    QTest::keyClick(panel->FindField(), Qt::Key_Return);
    ASSERT_EQ(Current(), (CellPlace{2, 2}));
    const auto before = form->Document().Where();
    panel->ReplaceButton()->click();
    EXPECT_EQ(Table().Cell(2, 2), "Rome") << "Ro for ro: the same bytes here";
    EXPECT_EQ(Current(), (CellPlace{2, 3})) << "on to the next match";
    panel->ReplaceField()->setText("Ra");
    panel->ReplaceButton()->click();
    EXPECT_EQ(Table().Cell(2, 3), "RaMA");
    EXPECT_EQ(Table().Cell(3, 2), "rohidden") << "a hidden cell is never replaced";
    EXPECT_EQ(Current(), (CellPlace{2, 2}));
    QTest::keyClick(form->StringGrid1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Table().Cell(2, 3), "ROMA") << "one undo takes one replace back";
    EXPECT_EQ(form->Document().Where(), before) << "Rome's own replace changed nothing";
}

TEST_F(FindPanelTest, ReplaceAllIsOneChange) {
    ASSERT_NO_FATAL_FAILURE(StartWith(kTable));
    FindPanel* panel = Panel();
    const std::vector<std::string> start = Cells(Table());
    QTest::keyClick(form->StringGrid1, Qt::Key_H, Qt::ControlModifier);
    Look("o");
    QTest::keyClicks(panel->ReplaceField(), "0");
    panel->ReplaceAllButton()->click();
    EXPECT_EQ(panel->Status()->text(), QStringLiteral("Заменено: 5"));
    EXPECT_EQ(Table().Cell(2, 1), "0sl0");
    EXPECT_EQ(Table().Cell(2, 2), "R0me");
    EXPECT_EQ(Table().Cell(2, 3), "R0MA");
    EXPECT_EQ(Table().Cell(0, 2), "B0b");
    EXPECT_EQ(Table().Cell(3, 2), "rohidden");
    const std::vector<std::string> replaced = Cells(Table());
    EXPECT_TRUE(form->Document().HasUnsavedChanges());

    form->StringGrid1->setFocus();
    QTest::keyClick(form->StringGrid1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Cells(Table()), start) << "one Ctrl+Z takes every replacement back";
    EXPECT_FALSE(form->Document().HasUnsavedChanges());
    QTest::keyClick(form->StringGrid1, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Cells(Table()), replaced) << "Ctrl+Y does it again";
}

TEST_F(FindPanelTest, ACancelledReplaceAllChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(StartWith(kTable));
    FindPanel* panel = Panel();
    const std::vector<std::string> start = Cells(Table());
    QTest::keyClick(form->StringGrid1, Qt::Key_H, Qt::ControlModifier);
    Look("o");
    panel->ReplaceField()->setText("0");
    form->Work().SetShowAfter(std::chrono::milliseconds(0));
    test::CancelProgressOnShow cancel;
    panel->ReplaceAllButton()->click();
    EXPECT_TRUE(cancel.Cancelled());
    EXPECT_EQ(Cells(Table()), start);
    EXPECT_FALSE(form->Document().HasUnsavedChanges());
    EXPECT_EQ(form->Document().History().Count(), 0u);
    EXPECT_EQ(panel->Status()->text(), QString());
}

TEST_F(FindPanelTest, AReplacementTheEncodingCannotCarryIsRefused) {
    ASSERT_NO_FATAL_FAILURE(StartWith(kTable));  // Windows-1251
    FindPanel* panel = Panel();
    QTest::keyClick(form->StringGrid1, Qt::Key_H, Qt::ControlModifier);
    Look("o");
    // Typed separators never get in, as in a cell.
    QTest::keyClicks(panel->ReplaceField(), "a b,c");
    EXPECT_EQ(panel->ReplaceField()->text(), QStringLiteral("abc"));
    // A text the field holds already (set while a UTF-8 table was open) is
    // checked when it is used.
    panel->ReplaceField()->setText(QStringLiteral("中"));
    test::SeenMessageBox seen;
    const auto box = test::AnswerBox(QMessageBox::Critical, test::PressKey(Qt::Key_Return), seen);
    const std::vector<std::string> start = Cells(Table());
    panel->ReplaceAllButton()->click();
    EXPECT_TRUE(seen.seen);
    EXPECT_TRUE(seen.text.contains(QStringLiteral("Windows-1251"))) << seen.text.toStdString();
    EXPECT_EQ(Cells(Table()), start);
}

}  // namespace
