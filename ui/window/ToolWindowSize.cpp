#include "ui/window/ToolWindowSize.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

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
    WatchPlatformWindow();
    window_->setMinimumSize(size);
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (!appliedForeign_) {
        window_->resize(size);
    }
}

void ToolWindowSize::WatchPlatformWindow() {
    QWindow* handle = window_->windowHandle();
    if (handle != nullptr && handle != watchedHandle_) {
        handle->installEventFilter(this);
        watchedHandle_ = handle;
    }
}

bool ToolWindowSize::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        if (event->type() == QEvent::Show) {
            WatchPlatformWindow();
        } else if (event->type() == QEvent::WindowStateChange && maximumSizeAllowed_ &&
                   (window_->windowState() & kForeignStates)) {
            window_->setWindowState(window_->windowState() & ~kForeignStates);
        } else if (event->type() == QEvent::Resize && !maximumSizeAllowed_ && !appliedForeign_ &&
                   window_->size() != size_) {
            // A drag on the border the toolkit draws, or the compositor's
            // own resize: the window keeps its size.
            window_->resize(size_);
        }
    } else if (watched == watchedHandle_ && event->type() == QEvent::WindowStateChange &&
               !maximumSizeAllowed_) {
        // The state the compositor has sent and the window has taken: until
        // it is the normal state again, a buffer of any other size than the
        // compositor's breaks it.
        appliedForeign_ = (watchedHandle_->windowStates() & kForeignStates) != 0;
        normalWanted_ = appliedForeign_;
        if (!appliedForeign_ && window_->size() != size_) {
            window_->resize(size_);
        }
    } else if (watched == watchedHandle_ && event->type() == QEvent::Expose && normalWanted_) {
        // The expose that follows the state draws the window at the
        // compositor's size while it is handled. A request for the normal
        // state that reaches the compositor before that drawing is taken for
        // no change (weston answers nothing), so it is asked after it.
        normalWanted_ = false;
        QMetaObject::invokeMethod(this, &ToolWindowSize::AskNormalState, Qt::QueuedConnection);
    }
    return false;
}

void ToolWindowSize::AskNormalState() {
    if (appliedForeign_ && watchedHandle_ != nullptr) {
        watchedHandle_->setWindowStates(watchedHandle_->windowStates() & ~kForeignStates);
    }
}

}  // namespace tablitsa
