#pragma once

#include <QApplication>
#include <QEvent>
#include <QPushButton>

#include "ui/work/LongWork.h"

namespace tablitsa::test {

// While it lives and is armed, clicks the cancel button of every progress
// window the moment it shows, before the work can have ended.
class CancelProgressOnShow : public QObject {
public:
    explicit CancelProgressOnShow(bool armed = true) : armed_(armed) {
        qApp->installEventFilter(this);
    }
    ~CancelProgressOnShow() override { qApp->removeEventFilter(this); }
    bool Cancelled() const { return cancelled_; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<ProgressWindow*>(watched);
        if (armed_ && window != nullptr && event->type() == QEvent::Show &&
            window->CancelButton() != nullptr) {
            cancelled_ = true;
            window->CancelButton()->click();
        }
        return false;
    }

private:
    bool armed_;
    bool cancelled_ = false;
};

}  // namespace tablitsa::test
