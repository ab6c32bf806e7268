/*
 * Sends key combinations to a text field, an open cell editor and the grid, and checks which side
 * gets them: a menu action or the control. Setup cuts the actions off from the form, so a test
 * sees a shortcut only as a triggered signal, through a spy or a slot of its own. Helpers put the
 * focus and some selected text in place first, and a test then sends the keys to the widget they
 * return.
 */
#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>

#include "FormFixture.h"

using namespace tablitsa;
using tablitsa::test::FormTest;
namespace test = tablitsa::test;

namespace {

// Counts the presses of letter keys that reach a widget.
struct KeyPressCounter : QObject {
    int presses = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        // A combination taken as a shortcut arrives here as no KeyPress at all. QTest also sends
        // presses for the modifier keys themselves, so the letter range keeps Ctrl+Shift+S at one
        // press, not three.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            presses += key >= Qt::Key_A && key <= Qt::Key_Z ? 1 : 0;
        }
        // False passes the event on, so the widget still handles the key it would have had without
        // the counter.
        return false;
    }
};

class Shortcuts : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        // Only whether an entry fires matters here; its command (a file
        // dialog for some) stays out of the way.
        for (QAction* action : form->PopupMenu1->actions()) {
            // The null slot drops every connection from this signal to the form; spies and slots
            // connected later still work.
            QObject::disconnect(action, &QAction::triggered, form.get(), nullptr);
        }
    }

    // Focus in Edit1, shown, with selected text.
    QWidget* FocusColumnNameField() {
        form->Edit1->show();
        form->Edit1->setText(QStringLiteral("name"));
        form->Edit1->setFocus();
        form->Edit1->selectAll();
        return form->Edit1;
    }
    // An open cell editor with selected text.
    QWidget* OpenCellEditor() {
        GridView* grid = form->StringGrid1;
        grid->setFocus();
        // Row 0 of the model is row 1 of the table, below the title row, so this is Cell(1, 1).
        grid->setCurrentIndex(grid->model()->index(0, 1));
        test::TypeText(QStringLiteral("cell"));
        QLineEdit* editor = grid->OpenCellEditor();
        if (editor != nullptr) {
            // Without a selection Ctrl+C would have nothing to copy, and an unchanged clipboard
            // would prove nothing about the editor.
            editor->selectAll();
        }
        return editor;
    }
};

TEST_F(Shortcuts, MenuShortcutsWinOverTheFocusedControl) {
    struct Key {
        QAction* action;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {form->N8, Qt::Key_O, Qt::ControlModifier},
        {form->N12, Qt::Key_S, Qt::ControlModifier},
        {form->N4, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier},
        {form->N3, Qt::Key_R, Qt::ControlModifier},
        {form->N1, Qt::Key_C, Qt::ControlModifier},
        {form->N2, Qt::Key_L, Qt::ControlModifier},
        {form->N7, Qt::Key_W, Qt::ControlModifier},
    };
    for (const char* focus : {"Edit1", "cell editor", "grid"}) {
        for (const auto& k : keys) {
            QWidget* target = nullptr;
            if (std::string(focus) == "Edit1") {
                target = FocusColumnNameField();
            } else if (std::string(focus) == "cell editor") {
                target = OpenCellEditor();
            } else {
                target = form->StringGrid1;
                target->setFocus();
            }
            ASSERT_NE(target, nullptr) << focus;
            QSignalSpy ran(k.action, &QAction::triggered);
            QTest::keyClick(target, k.key, k.modifiers);
            // Zero would mean that the control kept the key or that two entries claim the same
            // combination.
            EXPECT_EQ(ran.count(), 1) << focus << " " << k.action->text().toStdString();
        }
    }
}

TEST_F(Shortcuts, CtrlCRunsAddColumnAndCopiesNothing) {
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // Both calls run, left to right, before the first pass; the editor comes last because focusing
    // Edit1 afterwards would take the focus from it.
    for (QWidget* target : {FocusColumnNameField(), OpenCellEditor()}) {
        ASSERT_NE(target, nullptr);
        QSignalSpy ran(form->N1, &QAction::triggered);
        QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(ran.count(), 1);
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    }
}

TEST_F(Shortcuts, ACombinationNoEntryHasReachesTheControl) {
    for (QWidget* target : {FocusColumnNameField(), OpenCellEditor()}) {
        ASSERT_NE(target, nullptr);
        KeyPressCounter counter;
        target->installEventFilter(&counter);
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (QAction* a : form->PopupMenu1->actions()) {
            spies.push_back(std::make_unique<QSignalSpy>(a, &QAction::triggered));
        }
        QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        // One press for S and one for A.
        EXPECT_EQ(counter.presses, 2);
        for (const auto& spy : spies) {
            EXPECT_EQ(spy->count(), 0);
        }
        target->removeEventFilter(&counter);
    }
}

TEST_F(Shortcuts, TheCellEditorTextIsInTheCellWhenACommandRuns) {
    std::string seen;
    // The cell is read inside the slot, while the command runs; a read after the key click could
    // not tell when the text arrived.
    QObject::connect(form->N12, &QAction::triggered, form.get(),
                     [&] { seen = std::string(Table().Cell(1, 1)); });
    ASSERT_NE(OpenCellEditor(), nullptr);
    // Drops the selection and puts the cursor at the end; otherwise the typed text would replace
    // "cell" instead of following it.
    form->StringGrid1->OpenCellEditor()->end(false);
    test::TypeText(QStringLiteral("+more"));
    QTest::keyClick(form->StringGrid1->OpenCellEditor(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(seen, "cell+more");
}

}  // namespace
