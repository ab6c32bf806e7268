#pragma once

#include <QObject>
#include <QSize>

#include <functional>

class QWidget;

namespace tablitsa {

// Whether the window system tells `window` where it stands on its screen.
// Wayland never tells a client; X does. SetWindowPositionKnown overrides the
// answer for one window (tests use it for a window system they cannot run).
bool WindowPositionKnown(const QWidget* window);
void SetWindowPositionKnown(QWidget* window, bool known);

// The most a widget may take on screen: from its own top-left corner to the
// bottom-right corner of its screen's available area (panels and docks left
// out), and never past what an X window can be. For a window that is the room
// of its client area, less the part of its frame below and right of it once
// the window system has told the frame; for a control, the part of its
// window's room below and right of the control. Where the window's position is
// unknown, the window counts as standing at the available area's top-left
// corner, which gives it the most room it can have anywhere on that screen.
// At least 1 x 1.
QSize OnScreenRoom(const QWidget* widget);

// Calls `apply` whenever the room of `window` may have changed: when it is
// shown, moved (a window manager's frame shows up that way too) or taken to
// another screen. Lives as a child of `window`.
class ScreenRoomWatcher : public QObject {
    Q_OBJECT
public:
    ScreenRoomWatcher(QWidget* window, std::function<void()> apply);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> apply_;
};

}  // namespace tablitsa
