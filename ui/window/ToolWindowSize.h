#pragma once

#include <QObject>
#include <QSize>

class QWidget;
class QWindow;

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
// what it is sent for that moment (its controls stay where they are), and asks
// for its own size back as soon as it has drawn at the compositor's size.
class ToolWindowSize : public QObject {
    Q_OBJECT
public:
    explicit ToolWindowSize(QWidget* window);

    // Gives the window the client size `size` and keeps it there.
    void Apply(QSize size);
    QSize Size() const { return size_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The platform window tells the state the compositor has sent; the
    // widget's own state changes as soon as the program asks.
    void WatchPlatformWindow();
    // Asks the compositor for the normal state, once the window has drawn
    // itself in the state the compositor sent.
    void AskNormalState();

    QWidget* window_;
    QSize size_;
    bool maximumSizeAllowed_;
    // Whether the compositor's latest state for the window, as the window
    // has taken it, is maximised or full screen.
    bool appliedForeign_ = false;
    // Whether the normal state is still to be asked for that state.
    bool normalWanted_ = false;
    QWindow* watchedHandle_ = nullptr;
};

}  // namespace tablitsa
