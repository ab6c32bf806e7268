/*
 * Computes how large a widget may grow on its screen and calls a callback again when that answer
 * may have changed. OnScreenRoom asks WindowPositionKnown whether the window's reported position
 * can be used; a dynamic property on the window overrides the platform's answer.
 */
#include "ui/base/ScreenRoom.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace tablitsa {

namespace {
// An X window cannot be larger.
constexpr int kMaxXExtent = 32767;
// The window's own answer to WindowPositionKnown, when it has one.
constexpr const char* kPositionKnownProperty = "tablitsaPositionKnown";
}  // namespace

bool WindowPositionKnown(const QWidget* window) {
    const QVariant own = window->window()->property(kPositionKnownProperty);
    if (own.isValid()) {
        return own.toBool();
    }
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The property is read back from the top-level window, so `window` must be one: a value set on a
// child widget is not seen. False overrides too, being a valid QVariant.
void SetWindowPositionKnown(QWidget* window, bool known) {
    window->setProperty(kPositionKnownProperty, known);
}

QSize OnScreenRoom(const QWidget* widget) {
    const QWidget* window = widget->window();
    const QScreen* screen = window->screen();
    if (screen == nullptr) {
        return {kMaxXExtent, kMaxXExtent};
    }
    const QRect available = screen->availableGeometry();
    const QRect client = window->geometry();
    const QRect frame = window->frameGeometry();
    const QPoint clientTopLeft = WindowPositionKnown(window)
                                     ? client.topLeft()
                                     : available.topLeft() + (client.topLeft() - frame.topLeft());
    const QPoint topLeft = clientTopLeft + widget->mapTo(window, QPoint(0, 0));
    // QRect::right() is the last pixel inside, hence the + 1: with available.right() 1919, no
    // frame and a left edge at 100, the room is 1820.
    const int width = available.right() - (frame.right() - client.right()) - topLeft.x() + 1;
    const int height = available.bottom() - (frame.bottom() - client.bottom()) - topLeft.y() + 1;
    return {std::clamp(width, 1, kMaxXExtent), std::clamp(height, 1, kMaxXExtent)};
}

ScreenRoomWatcher::ScreenRoomWatcher(QWidget* window, std::function<void()> apply)
    : QObject(window), apply_(std::move(apply)) {
    window->installEventFilter(this);
}

// Returns false so that the window still handles the event itself, after `apply_` has run.
bool ScreenRoomWatcher::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::ScreenChangeInternal:
            apply_();
            break;
        default:
            break;
    }
    return false;
}

}  // namespace tablitsa
