// The context menu by keyboard: the Menu key and Shift+F10 open the window's
// menu at the current cell or the focused button, on the first press, with
// its first entry selected; a text field opens its own edit menu.

#include <QLineEdit>
#include <QMenu>

#include "FormFixture.h"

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

}  // namespace
