#include "SaveQuestions.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace tablitsa {

UnsavedChangesAnswer AskToSaveChanges(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(),
                    QStringLiteral("Сохранить изменения в таблице?"), QMessageBox::NoButton,
                    parent);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* save = box.addButton(QStringLiteral("Сохранить"), QMessageBox::AcceptRole);
    QPushButton* discard =
        box.addButton(QStringLiteral("Не сохранять"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == save) {
        return UnsavedChangesAnswer::Save;
    }
    if (clicked == discard) {
        return UnsavedChangesAnswer::Discard;
    }
    return UnsavedChangesAnswer::Cancel;
}

bool AskToOverwriteChangedFile(QWidget* parent, const QString& path) {
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                    QStringLiteral("Файл \"%1\" изменён другой программой после загрузки. "
                                   "Записать поверх?")
                        .arg(path),
                    QMessageBox::NoButton, parent);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* write = box.addButton(QStringLiteral("Записать"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == write;
}

}  // namespace tablitsa
