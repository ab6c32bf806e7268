#pragma once

#include <QMessageBox>
#include <QPushButton>
#include <QString>

class QWidget;

namespace tablitsa {

// A question put to the user in a box modal to the whole application,
// captioned with the application title, with buttons of its own captions.
// Build it, add the buttons, then Ask once.
class QuestionBox {
public:
    // A box over `parent` (may be null) with `icon` and the question `text`.
    QuestionBox(QWidget* parent, QMessageBox::Icon icon, const QString& text);
    QuestionBox(const QuestionBox&) = delete;
    QuestionBox& operator=(const QuestionBox&) = delete;

    // Adds a button captioned `caption` in `role`, after those added before.
    // The box owns the button; the handle is for Ask and to compare with its
    // answer.
    QPushButton* AddButton(const QString& caption, QMessageBox::ButtonRole role);

    // Shows the box until it is answered, Return choosing `returnButton` and
    // Escape (or closing the box) `escapeButton`; both are handles AddButton
    // gave. The button chosen; null when the box went without an answer.
    const QAbstractButton* Ask(QPushButton* returnButton, QPushButton* escapeButton);

private:
    QMessageBox box_;
};

}  // namespace tablitsa
