#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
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

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tablitsa::test {

// Waits (from the event loop a blocking call runs) for the next modal widget
// and hands it to `handle`. Arm it before the call that blocks. The one way
// the tests answer dialogs.
class ModalHandler {
public:
    // `wanted` picks the modal widgets this handler is for (all by default);
    // others are left to whoever waits for them. Stops after the first one,
    // or after `timeoutMs` without one.
    explicit ModalHandler(std::function<void(QWidget*)> handle, int timeoutMs = 5000,
                          std::function<bool(QWidget*)> wanted = nullptr)
        : ModalHandler(std::move(handle), timeoutMs, std::move(wanted), false) {}

    // A handler that hands on every wanted modal widget that shows while it
    // lives, with no time limit.
    static std::unique_ptr<ModalHandler> EveryTime(std::function<void(QWidget*)> handle,
                                                   std::function<bool(QWidget*)> wanted) {
        return std::unique_ptr<ModalHandler>(
            new ModalHandler(std::move(handle), 0, std::move(wanted), true));
    }

    bool Seen() const { return count_ > 0; }
    // How many modal widgets it has handed on.
    int Count() const { return count_; }

private:
    ModalHandler(std::function<void(QWidget*)> handle, int timeoutMs,
                 std::function<bool(QWidget*)> wanted, bool everyTime)
        : handle_(std::move(handle)), wanted_(std::move(wanted)) {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(kTickMs);
        // Qt runs no timer's slot again while that slot waits in a nested
        // dialog: a dialog opened from inside `handle` needs a handler of
        // its own.
        QObject::connect(timer_.get(), &QTimer::timeout, [this, timeoutMs, everyTime] {
            elapsed_ += kTickMs;
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && (!wanted_ || wanted_(modal))) {
                if (!everyTime) {
                    timer_->stop();
                }
                ++count_;
                handle_(modal);
            } else if (!everyTime && elapsed_ > timeoutMs) {
                timer_->stop();
            }
        });
        timer_->start();
    }

    static constexpr int kTickMs = 10;
    std::function<void(QWidget*)> handle_;
    std::function<bool(QWidget*)> wanted_;
    std::unique_ptr<QTimer> timer_;
    int elapsed_ = 0;
    int count_ = 0;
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

// Picks the message boxes with `icon`.
inline std::function<bool(QWidget*)> IsBoxWithIcon(QMessageBox::Icon icon) {
    return [icon](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        return box != nullptr && box->icon() == icon;
    };
}

inline bool IsFileDialog(QWidget* modal) {
    return qobject_cast<QFileDialog*>(modal) != nullptr;
}

// A message box as it showed.
struct SeenMessageBox {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;    // their texts, sorted
    QString defaultButton;  // its text; empty when there is none
    QString escapeButton;
    bool okButton = false;
};

// Notes in `seen` what `box` shows.
inline void RecordBox(const QMessageBox* box, SeenMessageBox& seen) {
    seen.seen = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons.clear();
    for (const QAbstractButton* button : box->buttons()) {
        seen.buttons << button->text();
    }
    seen.buttons.sort();
    seen.defaultButton = box->defaultButton() != nullptr ? box->defaultButton()->text() : "";
    seen.escapeButton = box->escapeButton() != nullptr ? box->escapeButton()->text() : "";
    seen.okButton = box->button(QMessageBox::Ok) != nullptr;
}

// How a user answers a message box: with a key (Return, Escape), or with a
// click on the button whose text is `button` when that is set.
struct BoxAnswer {
    Qt::Key key = Qt::Key_unknown;
    QString button;
};
inline BoxAnswer PressKey(Qt::Key key) {
    return {key, {}};
}
inline BoxAnswer ClickButton(const QString& text) {
    return {Qt::Key_unknown, text};
}

inline void Give(const BoxAnswer& answer, QMessageBox* box) {
    if (answer.button.isEmpty()) {
        QTest::keyClick(box, answer.key);
        return;
    }
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == answer.button) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << answer.button.toStdString();
    box->reject();
}

// Answers the next message box with `icon` as `answer` says, noting it in
// `seen`.
inline std::unique_ptr<ModalHandler> AnswerBox(QMessageBox::Icon icon, BoxAnswer answer,
                                               SeenMessageBox& seen) {
    return std::make_unique<ModalHandler>(
        [answer, &seen](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            RecordBox(box, seen);
            Give(answer, box);
        },
        5000, IsBoxWithIcon(icon));
}

// Records a message box and closes it with its OK button (rejects it when it
// has none); closes any other modal widget.
inline std::function<void(QWidget*)> RecordAndOk(SeenMessageBox& seen) {
    return [&seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            modal->close();
            return;
        }
        RecordBox(box, seen);
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            ok->click();
        } else {
            box->reject();
        }
    };
}

// What a file dialog's answer does when the dialog asks whether to replace
// the file chosen.
enum class OnReplace { LeaveTheQuestion, Replace };

// While it lives, says Yes to every file dialog's question about replacing a
// file the moment it shows, before any handler of message boxes sees it.
class YesToReplace : public QObject {
public:
    YesToReplace() { qApp->installEventFilter(this); }
    ~YesToReplace() override { qApp->removeEventFilter(this); }
    YesToReplace(const YesToReplace&) = delete;
    YesToReplace& operator=(const YesToReplace&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (event->type() == QEvent::Show && box != nullptr &&
            qobject_cast<QFileDialog*>(box->parentWidget()) != nullptr) {
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                // Queued: a box answered while it is being shown never
                // leaves its own event loop.
                QMetaObject::invokeMethod(yes, &QAbstractButton::click, Qt::QueuedConnection);
            }
        }
        return false;
    }
};

// Answers the next file dialog with `path`, or cancels it when `path` is
// empty; sets `*asked` when the dialog showed. With OnReplace::Replace it
// also says Yes when the dialog asks whether to replace the file.
inline std::unique_ptr<ModalHandler> AnswerFileDialog(
    const std::string& path, bool* asked = nullptr,
    OnReplace onReplace = OnReplace::LeaveTheQuestion) {
    // The question shows from inside the dialog's accept(), while this
    // handler waits there; the answer lives as long as this handler.
    auto replace = std::make_shared<std::unique_ptr<YesToReplace>>();
    return std::make_unique<ModalHandler>(
        [path, asked, onReplace, replace](QWidget* modal) {
            if (asked != nullptr) {
                *asked = true;
            }
            auto* dialog = static_cast<QFileDialog*>(modal);
            if (path.empty()) {
                dialog->reject();
                return;
            }
            TypeFileName(dialog, QString::fromStdString(path));
            if (onReplace == OnReplace::Replace) {
                *replace = std::make_unique<YesToReplace>();
            }
            QMetaObject::invokeMethod(dialog, "accept");
        },
        5000, IsFileDialog);
}

}  // namespace tablitsa::test
