#pragma once

#include <QObject>

class QMenu;
class QWidget;

namespace tablitsa {

// Opens `menu` for the keyboard: at the current cell when `focus` is a grid,
// else over the focused control, with the first entry selected so that the
// arrow keys and Return work at once.
void PopUpForKeyboard(QMenu* menu, QWidget* focus);

// The Menu key and Shift+F10 ask for the context menu in every control of
// `window`, once per press: the focused control gets a keyboard context
// menu request, so that a text field opens its own edit menu and the other controls pass the
// request on to the window. The request the window system makes of its own for the Menu key is
// dropped, as it would open the menu a second time. Lives as a child of `window`.
class KeyboardContextMenu : public QObject {
    Q_OBJECT
public:
    explicit KeyboardContextMenu(QWidget* window);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sends the focused control a keyboard request for its context menu.
    void Request(Qt::KeyboardModifiers modifiers);

    QWidget* window_;
};

}  // namespace tablitsa
