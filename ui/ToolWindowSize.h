#pragma once

#include <QObject>
#include <QSize>

class QWidget;

namespace tablitsa {

// Keeps a tool window at the client size the program gives it, in the normal
// state: the user cannot drag its border, and a request to maximise it or to
// make it full screen, from the window system or from a title bar the toolkit
// draws itself, is turned back at once. Lives as a child of the window.
//
// Under X the window's minimum and maximum sizes are both its size. A Wayland
// compositor may still send a maximised state to such a window and then
// requires the window to take the compositor's size before it draws again, or
// it ends the connection; there the window gets a minimum size only, takes
// what it is sent for that moment, and asks for its own size back.
class ToolWindowSize : public QObject {
    Q_OBJECT
public:
    explicit ToolWindowSize(QWidget* window);

    // Gives the window the client size `size` and keeps it there.
    void Apply(QSize size);
    QSize Size() const { return size_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QSize size_;
    bool maximumSizeAllowed_;
    // Back to the normal state asked for, and the size the window had then,
    // which the compositor gives back when it has left the other state.
    bool backPending_ = false;
    QSize sizeBefore_;
};

}  // namespace tablitsa
