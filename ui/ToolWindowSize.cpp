#include "ToolWindowSize.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace tablitsa {

namespace {
constexpr Qt::WindowStates kForeignStates = Qt::WindowMaximized | Qt::WindowFullScreen;
}  // namespace

ToolWindowSize::ToolWindowSize(QWidget* window)
    : QObject(window),
      window_(window),
      maximumSizeAllowed_(!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    window->installEventFilter(this);
}

void ToolWindowSize::Apply(QSize size) {
    size_ = size;
    if (maximumSizeAllowed_) {
        window_->setFixedSize(size);
        return;
    }
    window_->setMinimumSize(size);
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (!backPending_ && !(window_->windowState() & kForeignStates)) {
        window_->resize(size);
    }
}

bool ToolWindowSize::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) {
        return false;
    }
    if (event->type() == QEvent::WindowStateChange && (window_->windowState() & kForeignStates)) {
        if (!maximumSizeAllowed_ && !backPending_) {
            backPending_ = true;
            sizeBefore_ = window_->size();
        }
        window_->setWindowState(window_->windowState() & ~kForeignStates);
    } else if (event->type() == QEvent::Resize && !maximumSizeAllowed_) {
        if (backPending_) {
            // Until the compositor has given back the size the window had, a
            // buffer of any other size breaks the state it has sent.
            if (window_->size() != sizeBefore_) {
                return false;
            }
            backPending_ = false;
        }
        if (!(window_->windowState() & kForeignStates) && window_->size() != size_) {
            // A drag on the border the toolkit draws, or the compositor's
            // own resize: the window keeps its size.
            window_->resize(size_);
        }
    }
    return false;
}

}  // namespace tablitsa
