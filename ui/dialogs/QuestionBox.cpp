#include "ui/dialogs/QuestionBox.h"

#include <QApplication>
#include <QPushButton>

namespace tablitsa {

QuestionBox::QuestionBox(QWidget* parent, QMessageBox::Icon icon, const QString& text)
    : box_(icon, QApplication::applicationDisplayName(), text, QMessageBox::NoButton, parent) {
    box_.setWindowModality(Qt::ApplicationModal);
    // The texts name files, and a name such as "<b>.txt" is not markup.
    box_.setTextFormat(Qt::PlainText);
}

QPushButton* QuestionBox::AddButton(const QString& caption, QMessageBox::ButtonRole role) {
    return box_.addButton(caption, role);
}

const QAbstractButton* QuestionBox::Ask(QPushButton* returnButton, QPushButton* escapeButton) {
    box_.setDefaultButton(returnButton);
    box_.setEscapeButton(escapeButton);
    box_.exec();
    return box_.clickedButton();
}

}  // namespace tablitsa
