// The context menu by keyboard: the Menu key and Shift+F10 open the window's
// menu at the current cell or the focused button, on the first press, with
// its first entry selected; a text field opens its own edit menu; the arrow
// keys reach the sort entries.

#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

#include <string>

#include "FormFixture.h"
#include "ScratchFiles.h"

using namespace tablitsa;
using tablitsa::test::FormTest;

namespace {

struct MenuKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
const MenuKey kMenuKeys[] = {
    {"Menu", Qt::Key_Menu, Qt::NoModifier},
    {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier},
};

class KeyboardMenu : public FormTest {
protected:
    // Presses `key` once on `target`, which has the focus; returns the popup
    // it opened.
    static QMenu* Press(QWidget* target, const MenuKey& key) {
        EXPECT_TRUE(target->hasFocus());
        QTest::keyClick(target, key.key, key.modifiers);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    // Closes the popup; the window and `target` have the keyboard again.
    void Close(QMenu* menu, QWidget* target) {
        menu->close();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        target->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([target] { return target->hasFocus(); }));
    }
};

TEST_F(KeyboardMenu, OpensTheWindowMenuAtTheCurrentCellWithItsFirstEntrySelected) {
    GridView* grid = form->StringGrid1;
    grid->setFocus();
    const QModelIndex cell = grid->model()->index(2, 3);
    grid->setCurrentIndex(cell);
    const QPoint cellCentre = grid->viewport()->mapToGlobal(grid->visualRect(cell).center());
    for (const MenuKey& key : kMenuKeys) {
        SCOPED_TRACE(key.name);
        QMenu* menu = Press(grid, key);
        ASSERT_EQ(menu, form->PopupMenu1);
        EXPECT_EQ(menu->pos(), cellCentre);
        EXPECT_EQ(menu->activeAction(), form->N8);
        // The arrow keys go on from the selected entry at once.
        QTest::keyClick(menu, Qt::Key_Down);
        EXPECT_EQ(menu->activeAction(), form->N12);
        Close(menu, grid);
        EXPECT_EQ(grid->currentIndex(), cell) << "the current cell stays";
    }
}

TEST_F(KeyboardMenu, OpensTheWindowMenuOverAFocusedButton) {
    form->N5->trigger();  // the About panel and its button
    QApplication::processEvents();
    form->Button2->setFocus();
    ASSERT_TRUE(form->Button2->hasFocus());
    const QPoint centre = form->Button2->mapToGlobal(form->Button2->rect().center());
    for (const MenuKey& key : kMenuKeys) {
        SCOPED_TRACE(key.name);
        QMenu* menu = Press(form->Button2, key);
        ASSERT_EQ(menu, form->PopupMenu1);
        EXPECT_EQ(menu->pos(), centre);
        EXPECT_EQ(menu->activeAction(), form->N8);
        Close(menu, form->Button2);
    }
}

// The add-column field and the cell editor open their own edit menu, at the
// text cursor, and the window's menu stays closed.
TEST_F(KeyboardMenu, TextFieldsOpenTheirOwnEditMenu) {
    form->N1->trigger();
    QApplication::processEvents();
    GridView* grid = form->StringGrid1;
    grid->setFocus();
    test::TypeText(QStringLiteral("ab"));
    QLineEdit* editor = grid->OpenCellEditor();
    ASSERT_NE(editor, nullptr);
    // The cell editor first: it closes once another control takes the focus.
    for (QLineEdit* field : {editor, form->Edit1}) {
        for (const MenuKey& key : kMenuKeys) {
            SCOPED_TRACE(std::string(key.name) +
                         (field == editor ? " in the cell editor" : " in Edit1"));
            field->setFocus();
            ASSERT_TRUE(field->hasFocus());
            QMenu* menu = Press(field, key);
            ASSERT_NE(menu, nullptr);
            EXPECT_NE(menu, form->PopupMenu1);
            EXPECT_EQ(menu->parentWidget(), field) << "the field's own menu";
            EXPECT_FALSE(form->PopupMenu1->isVisible());
            Close(menu, field);
        }
    }
}

// A wide table's sort entries lie in groups whose entries are made as the
// group opens: the arrow keys reach them as any other entry, the entry under
// the keyboard carries its column's title for a screen reader, and Return
// sorts by its column.
TEST_F(KeyboardMenu, TheArrowKeysReachAWideTablesSortEntries) {
    constexpr int kColumns = 1201;
    std::string text = "--n0 (";
    for (int c = 1; c < kColumns; ++c) {
        text += "n" + std::to_string(c) + (c + 1 < kColumns ? ", " : ")--\r\n");
    }
    // Column 0 orders the rows a, b; column 1000 orders them b, a.
    for (const char* key : {"b", "a"}) {
        text += std::string(key) + " (";
        for (int c = 1; c < kColumns; ++c) {
            text += c == 1000 ? (key[0] == 'b' ? "1" : "2") : "x";
            text += c + 1 < kColumns ? ", " : ")\r\n";
        }
    }
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const std::string path = files.filePath(QStringLiteral("wide.txt")).toStdString();
    test::WriteFile(path, text);
    form->TablePath = path;
    form->LoadTable();
    ASSERT_EQ(form->SortItems.size(), std::size_t{kColumns});

    GridView* grid = form->StringGrid1;
    const struct Case {
        int group;  // the group's place in the sort submenu
        QString entry;
        const char* firstKey;  // column 0 after the sort
    } cases[] = {{0, QStringLiteral("n0"), "a"}, {2, QStringLiteral("n1000"), "b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        grid->setFocus();
        QMenu* menu = Press(grid, kMenuKeys[0]);
        ASSERT_EQ(menu, form->PopupMenu1);
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(menu, Qt::Key_Down);
        }
        ASSERT_EQ(menu->activeAction(), form->N6);
        QTest::keyClick(menu, Qt::Key_Right);
        QMenu* sortMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_EQ(sortMenu, form->SortItems.Menu());
        for (int i = 0; i < c.group; ++i) {
            QTest::keyClick(sortMenu, Qt::Key_Down);
        }
        QTest::keyClick(sortMenu, Qt::Key_Right);
        auto* group = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group, sortMenu->actions().at(c.group)->menu());
        ASSERT_NE(group->activeAction(), nullptr);
        EXPECT_EQ(group->activeAction()->text(), c.entry);
        EXPECT_FALSE(group->actionGeometry(group->activeAction()).isEmpty()) << "laid out";
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(group);
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->childCount(), c.group < 2 ? 500 : 201);
        EXPECT_EQ(shown->child(0)->text(QAccessible::Name), c.entry);
        QTest::keyClick(group, Qt::Key_Return);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(Table().Cell(0, 1), c.firstKey);
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
}

}  // namespace
