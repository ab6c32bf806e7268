/*
 * Checks the window as it stands right after creation, with the start-up grid and no table file
 * loaded, and then how it reacts to Tab, a new outer size, a right click and an empty sort entry.
 * Each test gets its own form from the fixture, so a changed height or a shown control does not
 * reach the next one. The expected pixels depend on each other: the frame adds 6 to the client
 * width and 22 to its height, and the controls' tops are counted from the client area's bottom
 * edge. A change to one size usually means changing several of these tests.
 */
#include <QAction>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include "FormFixture.h"
#include "ui/dialogs/TableFileDialog.h"

using namespace tablitsa;
using tablitsa::test::FormTest;

namespace {

using WindowStart = FormTest;

TEST_F(WindowStart, GeometryOfTheWindowAndTheGrid) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Таблица"));
    EXPECT_EQ(form->pos(), QPoint(197, 113));
    EXPECT_EQ(form->size(), QSize(379, 149));
    // The outer size is the client size plus the frame the window counts for itself: 379 + 6 = 385
    // and 149 + 22 = 171.
    EXPECT_EQ(form->OuterWidth(), 385);
    EXPECT_EQ(form->OuterHeight(), 171);
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the user cannot resize it";
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form->font().pixelSize(), 11);

    GridView* grid = form->StringGrid1;
    EXPECT_EQ(grid->geometry(), QRect(8, 8, 361, 129));
    EXPECT_EQ(grid->frameWidth(), 2);
    // Five columns of 70 and five rows of 24, each with its 1-pixel line,
    // fill the grid's client area without scroll bars.
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(grid->columnWidth(c), 71) << c;
    }
    // The header stands for the title row, so the heights add up to 25 + 4 * 25 = 125, exactly the
    // 129 of the grid less its two 2-pixel frames. The columns take 5 * 71 = 355 of the 357 pixels
    // left in width. One more pixel per row would already bring a scroll bar.
    EXPECT_EQ(grid->horizontalHeader()->height(), 25);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(grid->rowHeight(r), 25) << r;
    }
    EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(grid->verticalScrollBar()->isVisible());
    EXPECT_FALSE(grid->verticalHeader()->isVisible());
}

// The store counts the title row and the view does not: five rows against four, and store row 1 is
// the same cell as model row 0.
TEST_F(WindowStart, GridStartValues) {
    const StringGrid& t = Table();
    EXPECT_EQ(t.ColCount(), 5);
    EXPECT_EQ(t.RowCount(), 5);
    EXPECT_EQ(t.FixedRows(), 1);
    EXPECT_EQ(t.FixedCols(), 0);
    EXPECT_EQ(t.DefaultColWidth(), 70);
    EXPECT_TRUE(t.HasOwnColWidths());
    EXPECT_EQ(t.Col(), 0);
    EXPECT_EQ(t.Row(), 1);
    EXPECT_EQ(form->StringGrid1->model()->rowCount(), 4) << "the title row is the header";
    EXPECT_EQ(form->StringGrid1->currentIndex(), form->StringGrid1->model()->index(0, 0));
}

TEST_F(WindowStart, ControlsAsTheFormPlacesThem) {
    struct Control {
        QWidget* widget;
        const char* name;
        QRect geometry;  // labels: only the place, they take their text's width
        bool isLabel;
    } controls[] = {
        {form->Label1, "Label1", QRect(16, 94, 168, 13), true},
        {form->Label2, "Label2", QRect(16, 118, 89, 13), true},
        {form->Label3, "Label3", QRect(112, 118, 109, 13), true},
        {form->Edit1, "Edit1", QRect(16, 116, 169, 21), false},
        {form->Button1, "Button1", QRect(200, 116, 75, 25), false},
        {form->Button2, "Button2", QRect(240, 102, 75, 25), false},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(c.widget->objectName(), QString::fromLatin1(c.name));
        // The panel controls start hidden, but their geometry is already set and can be compared
        // without showing them.
        EXPECT_FALSE(c.widget->isVisible()) << c.name;
        if (c.isLabel) {
            EXPECT_EQ(c.widget->pos(), c.geometry.topLeft()) << c.name;
        } else {
            EXPECT_EQ(c.widget->geometry(), c.geometry) << c.name;
        }
    }
    EXPECT_TRUE(form->Label1->text().startsWith(QStringLiteral("Автор программы: ")));
    // The prefix checked above is 17 characters long with its last space, so this asks for some
    // text after it.
    EXPECT_GT(form->Label1->text().size(), 17);
    EXPECT_EQ(form->Label2->text(), QStringLiteral("Сайт программы:"));
    // An empty QUrl is not valid, so this fails on an empty label as well.
    EXPECT_TRUE(QUrl(form->Label3->text()).isValid());
    EXPECT_TRUE(form->Label3->font().underline());
    // Every control draws in the window's font, the link label too.
    for (QWidget* w : std::initializer_list<QWidget*>{form->Label1, form->Label3, form->Edit1,
                                                      form->Button1, form->StringGrid1}) {
        EXPECT_EQ(w->font().family(), form->font().family()) << w->objectName().toStdString();
        EXPECT_EQ(w->font().pixelSize(), 11) << w->objectName().toStdString();
        // The two checks above read the requested font; this one reads the size the font system
        // settled on.
        EXPECT_EQ(QFontInfo(w->font()).pixelSize(), 11) << w->objectName().toStdString();
    }
    // The labels take their texts' widths; none runs under the ОК button.
    for (QLabel* label : {form->Label1, form->Label3}) {
        // With the button at x = 240, Label1 starting at 16 may be at most 224 pixels wide and
        // Label3 starting at 112 at most 128. A longer text or a wider font breaks this first.
        EXPECT_LT(label->geometry().right(), form->Button2->x())
            << label->objectName().toStdString();
    }
    EXPECT_EQ(form->Label3->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(form->Label3->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(form->Edit1->text(), QString());
    EXPECT_EQ(form->Edit1->toolTip(), QStringLiteral("Введите название столбца"));
    EXPECT_EQ(form->Button1->text(), QStringLiteral("Добавить"));
    EXPECT_EQ(form->Button2->text(), QStringLiteral("ОК"));
    // Neither is the window's default; «ОК» takes Return while it has the
    // focus, as it takes Space.
    for (QPushButton* b : {form->Button1, form->Button2}) {
        EXPECT_FALSE(b->isDefault());
    }
    EXPECT_FALSE(form->Button1->autoDefault());
    EXPECT_TRUE(form->Button2->autoDefault());
}

TEST_F(WindowStart, TabOrderRunsThroughTheShownControls) {
    // Qt passes over hidden widgets when it moves the focus, so without this Tab would find none
    // of the three.
    for (QWidget* w : std::initializer_list<QWidget*>{form->Edit1, form->Button1, form->Button2}) {
        w->show();
    }
    form->StringGrid1->setFocus();
    // The grid comes last because the order is a ring. The first step also shows that Tab leaves
    // the grid instead of going to its next cell.
    QWidget* expected[] = {form->Edit1, form->Button1, form->Button2, form->StringGrid1};
    for (QWidget* next : expected) {
        // The key goes to whichever widget has the focus now, since each press moves it on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(WindowStart, StateVariablesAfterCreation) {
    // This is a value of its own, not the width in use: the grid's columns start at 70.
    EXPECT_EQ(form->ColumnWidth, 100);
    EXPECT_TRUE(form->VertScrollRoomPending);
    EXPECT_TRUE(form->HorzScrollRoomPending);
    EXPECT_TRUE(form->SortItems.empty());
}

TEST_F(WindowStart, ContextMenuEntries) {
    struct Entry {
        QAction* action;
        const char* name;
        QString caption;
        QKeySequence shortcut;
    } entries[] = {
        {form->N8, "N8", QStringLiteral("Открыть таблицу"), QKeySequence(Qt::CTRL | Qt::Key_O)},
        {form->N12, "N12", QStringLiteral("Сохранить таблицу"), QKeySequence(Qt::CTRL | Qt::Key_S)},
        {form->N4, "N4", QStringLiteral("Сохранить таблицу как..."),
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)},
        {form->N3, "N3", QStringLiteral("Обновить таблицу"), QKeySequence(Qt::CTRL | Qt::Key_R)},
        {form->N1, "N1", QStringLiteral("Добавить столбец"), QKeySequence(Qt::CTRL | Qt::Key_C)},
        {form->N2, "N2", QStringLiteral("Добавить строку"), QKeySequence(Qt::CTRL | Qt::Key_L)},
        {form->N7, "N7", QStringLiteral("Увеличить ширину столбцов"),
         QKeySequence(Qt::CTRL | Qt::Key_W)},
        {form->N6, "N6", QStringLiteral("Сортировать по:"), QKeySequence()},
        {form->N5, "N5", QStringLiteral("О программе"), QKeySequence()},
    };
    const QList<QAction*> actions = form->PopupMenu1->actions();
    // A separator would count as an action too, so nine means the entries alone. The assert also
    // keeps the loop below within the list.
    ASSERT_EQ(actions.size(), 9);
    for (int i = 0; i < 9; ++i) {
        const Entry& e = entries[i];
        EXPECT_EQ(actions[i], e.action) << e.name;
        EXPECT_EQ(e.action->objectName(), QString::fromLatin1(e.name));
        EXPECT_EQ(e.action->text(), e.caption) << e.name;
        EXPECT_EQ(e.action->shortcut(), e.shortcut) << e.name;
        EXPECT_TRUE(e.action->isEnabled() && e.action->isVisible()) << e.name;
    }
    // Native text is what the user reads in the menu, so this holds the spelling and the order of
    // the modifiers, which comparing key sequences does not.
    EXPECT_EQ(form->N4->shortcut().toString(QKeySequence::NativeText),
              QStringLiteral("Ctrl+Alt+S"));
    EXPECT_EQ(form->N3->statusTip(), QStringLiteral("Если нужно"));
    EXPECT_EQ(form->N6->menu(), nullptr) << "no sort entries before a load";
}

TEST_F(WindowStart, ChoosingTheEmptySortEntryDoesNothing) {
    const std::string before(Table().Cell(0, 1));
    // Without a submenu N6 is an ordinary action that can be triggered. It must neither reorder
    // the rows nor bring up a message box.
    form->N6->trigger();
    EXPECT_EQ(Table().Cell(0, 1), before);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(WindowStart, FileDialogsOptions) {
    struct Dialog {
        TableFileDialog* dialog;
        QFileDialog::AcceptMode accept;
        // Open accepts only a file that exists, while Save as must also take a name that is not
        // there yet.
        QFileDialog::FileMode files;
    } dialogs[] = {
        {form->OpenDialog1, QFileDialog::AcceptOpen, QFileDialog::ExistingFile},
        {form->SaveDialog1, QFileDialog::AcceptSave, QFileDialog::AnyFile},
    };
    const QStringList filters = {QStringLiteral("Текстовые файлы (*.txt)"),
                                 QStringLiteral("Текстовые базы данных (*.db)")};
    for (const auto& d : dialogs) {
        EXPECT_EQ(d.dialog->nameFilters(), filters);
        EXPECT_EQ(d.dialog->acceptMode(), d.accept);
        EXPECT_EQ(d.dialog->fileMode(), d.files);
        // With no default suffix Qt adds no extension to a name typed without one.
        EXPECT_EQ(d.dialog->defaultSuffix(), QString());
        EXPECT_FALSE(d.dialog->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_FALSE(d.dialog->testOption(QFileDialog::ReadOnly));
    }
}

// Bottom-anchored controls keep their distance to the client area's bottom
// edge; the grid never moves; width changes move nothing.
TEST_F(WindowStart, AnchoringWhenTheOuterSizeChanges) {
    // The distance runs from a control's top to the client area's bottom at the start height of
    // 149: Label1 at 94 gives 55, Edit1 at 116 gives 33, Button2 at 102 gives 47.
    struct Anchored {
        QWidget* w;
        int distance;
    } anchored[] = {{form->Label1, 55}, {form->Label2, 31},  {form->Label3, 31},
                    {form->Edit1, 33},  {form->Button1, 33}, {form->Button2, 47}};
    const QPoint pos = form->pos();
    const QRect grid = form->StringGrid1->geometry();
    // Each height is set on top of the one before, so a rounding or drift in the moves would add
    // up. The third, 151, leaves a client area of 129, less than the grid's lower edge at 137, and
    // the grid must stay put even then.
    for (int height : {171 + 35, 171 + 85, 171 - 20, 24 * 20 + 60}) {
        form->SetOuterHeight(height);
        EXPECT_EQ(form->OuterHeight(), height);
        EXPECT_EQ(form->height(), height - 22);
        for (const auto& a : anchored) {
            EXPECT_EQ(form->height() - a.w->y(), a.distance) << a.w->objectName().toStdString();
        }
        EXPECT_EQ(form->StringGrid1->geometry(), grid);
        EXPECT_EQ(form->pos(), pos);
    }
    const int editX = form->Edit1->x();
    form->SetOuterWidth(600);
    EXPECT_EQ(form->width(), 594);
    EXPECT_EQ(form->Edit1->x(), editX);
    EXPECT_EQ(form->StringGrid1->geometry(), grid);
    // A height no screen holds is kept as computed; on screen the window
    // stops at the bottom of the available area, measured from its own top
    // edge, and the panel controls follow that edge.
    form->SetOuterHeight(24 * 1000000 + 60);
    // From here OuterHeight is the height asked for and no longer height() + 22. The distances
    // below are therefore measured from the real client height.
    EXPECT_EQ(form->OuterHeight(), 24000060);
    EXPECT_EQ(form->frameGeometry().bottom(), form->screen()->availableGeometry().bottom());
    for (const auto& a : anchored) {
        EXPECT_EQ(form->height() - a.w->y(), a.distance) << a.w->objectName().toStdString();
    }
}

// A right click anywhere opens the window's menu; text fields open their own.
TEST_F(WindowStart, RightClickOpensTheContextMenu) {
    // These controls are hidden at the start and are shown so that they can take the event and the
    // menu has a place to open at.
    for (QWidget* w :
         std::initializer_list<QWidget*>{form->Label1, form->Label3, form->Button1, form->Edit1}) {
        w->show();
    }
    struct Target {
        QWidget* widget;
        bool windowMenu;
    } targets[] = {
        {form.get(), true},
        {form->StringGrid1->viewport(), true},
        {form->StringGrid1->horizontalHeader()->viewport(), true},
        {form->Label1, true},
        {form->Label3, true},
        {form->Button1, true},
        {form->Edit1, false},
    };
    for (const auto& t : targets) {
        const QPoint at(5, 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, t.widget->mapToGlobal(at));
        // The event is sent straight to the widget, with no mouse press before it. One that the
        // widget ignores goes on to its parent, which is how a click on a child can reach the
        // window's menu.
        QApplication::sendEvent(t.widget, &event);
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr) << t.widget->objectName().toStdString();
        // Edit1 must open a popup as well, only not this one; the assert above has already ruled
        // out that nothing opened.
        EXPECT_EQ(popup == form->PopupMenu1, t.windowMenu) << t.widget->objectName().toStdString();
        if (t.windowMenu) {
            EXPECT_EQ(popup->pos(), t.widget->mapToGlobal(at));
        }
        popup->close();
        // The popup has to be gone before the next round, or activePopupWidget could still answer
        // with the old one.
        QApplication::processEvents();
    }
}

}  // namespace
