#include "ui/window/KeyboardContextMenu.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QVariant>

namespace tablitsa {

namespace {

// Where a keyboard request for a menu points, in global coordinates.
QPoint KeyboardPlace(QWidget* focus) {
    if (auto* view = qobject_cast<QAbstractItemView*>(focus)) {
        const QRect cell = view->visualRect(view->currentIndex());
        if (cell.isValid() && view->viewport()->rect().intersects(cell)) {
            return view->viewport()->mapToGlobal(cell.center());
        }
        return view->viewport()->mapToGlobal(QPoint(0, 0));
    }
    // A text field points at its cursor, as the Menu key does there.
    const QRect cursor = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return focus->mapToGlobal(cursor.isValid() ? cursor.center() : focus->rect().center());
}

}  // namespace

void PopUpForKeyboard(QMenu* menu, QWidget* focus) {
    const QPoint place = focus != nullptr ? KeyboardPlace(focus) : QCursor::pos();
    menu->popup(place);
    const QList<QAction*> entries = menu->actions();
    if (!entries.isEmpty()) {
        menu->setActiveAction(entries.first());
    }
}

KeyboardContextMenu::KeyboardContextMenu(QWidget* window) : QObject(window), window_(window) {
    qApp->installEventFilter(this);
}

bool KeyboardContextMenu::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != window_) {
        return false;
    }
    if (event->type() == QEvent::ContextMenu) {
        return event->spontaneous() &&
               static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool menuKey = key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier;
    const bool shiftF10 = key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier;
    if (!(menuKey || shiftF10) || QApplication::activePopupWidget() != nullptr) {
        return false;
    }
    // Opened on the press, at once: a Wayland compositor takes a popup's
    // grab only while the key is down, and a held key opens it once.
    if (!key->isAutoRepeat()) {
        Request(key->modifiers());
    }
    return true;
}

void KeyboardContextMenu::Request(Qt::KeyboardModifiers modifiers) {
    QWidget* focus = window_->focusWidget() != nullptr ? window_->focusWidget() : window_;
    const QPoint place = KeyboardPlace(focus);
    QContextMenuEvent request(QContextMenuEvent::Keyboard, focus->mapFromGlobal(place), place,
                              modifiers);
    QApplication::sendEvent(focus, &request);
}

}  // namespace tablitsa
