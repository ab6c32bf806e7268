#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace tablitsa::test {

// Waits (from the event loop a blocking call runs) for the next modal widget
// and hands it to `handle`. Arm it before the call that blocks.
class ModalHandler {
public:
    // `wanted` picks the modal widgets this handler is for (all by default);
    // others are left to whoever waits for them.
    explicit ModalHandler(std::function<void(QWidget*)> handle, int timeoutMs = 5000,
                          std::function<bool(QWidget*)> wanted = nullptr)
        : handle_(std::move(handle)), wanted_(std::move(wanted)) {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(10);
        QObject::connect(timer_.get(), &QTimer::timeout, [this, timeoutMs] {
            elapsed_ += 10;
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && (!wanted_ || wanted_(modal))) {
                timer_->stop();
                seen_ = true;
                handle_(modal);
            } else if (elapsed_ > timeoutMs) {
                timer_->stop();
            }
        });
        timer_->start();
    }
    bool Seen() const { return seen_; }

private:
    std::function<void(QWidget*)> handle_;
    std::function<bool(QWidget*)> wanted_;
    std::unique_ptr<QTimer> timer_;
    int elapsed_ = 0;
    bool seen_ = false;
};

// Types text of any script into whatever has the focus, as a keyboard does:
// QTest's key helpers know only Latin-1 keys and stay with one widget.
inline void TypeText(const QString& text) {
    for (const QChar ch : text) {
        QWidget* target = QApplication::focusWidget();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &release);
    }
}

// Types `name` into a file dialog's name field, as a user would once the
// dialog shows its folder. The file proposed from last time, selected when
// the folder has loaded, would otherwise win over the typed name.
inline void TypeFileName(QFileDialog* dialog, const QString& name) {
    if (auto* files = dialog->findChild<QFileSystemModel*>()) {
        QElapsedTimer waited;
        waited.start();
        while (files->rowCount(files->index(dialog->directory().absolutePath())) == 0 &&
               waited.elapsed() < 3000) {
            QTest::qWait(10);
        }
        QTest::qWait(20);
    }
    for (auto* view : dialog->findChildren<QAbstractItemView*>()) {
        if (view->selectionModel() != nullptr) {
            view->selectionModel()->clearSelection();
        }
    }
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
}

inline bool IsMessageBox(QWidget* modal) {
    return qobject_cast<QMessageBox*>(modal) != nullptr;
}

struct SeenMessageBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool okButton = false;
};

// Records a message box and closes it with its OK button.
inline std::function<void(QWidget*)> RecordAndOk(SeenMessageBox& seen) {
    return [&seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            modal->close();
            return;
        }
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = static_cast<int>(box->buttons().size());
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        seen.okButton = ok != nullptr;
        if (ok != nullptr) {
            ok->click();
        } else {
            box->reject();
        }
    };
}

}  // namespace tablitsa::test
