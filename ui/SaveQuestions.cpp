/*
 * Asks the two questions that guard against lost work: one about unsaved changes in the table, one
 * about a file that another program has changed. Each builds a box and turns the clicked button
 * into an answer.
 */
#include "SaveQuestions.h"

#include "QuestionBox.h"

namespace tablitsa {

UnsavedChangesAnswer AskToSaveChanges(QWidget* parent) {
    QuestionBox box(parent, QMessageBox::Question,
                    QStringLiteral("Сохранить изменения в таблице?"));
    QPushButton* save = box.AddButton(QStringLiteral("Сохранить"), QMessageBox::AcceptRole);
    QPushButton* discard =
        box.AddButton(QStringLiteral("Не сохранять"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.AddButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    const QAbstractButton* clicked = box.Ask(save, cancel);
    if (clicked == save) {
        return UnsavedChangesAnswer::Save;
    }
    // Buttons are told apart by pointer, so a result that is neither of these two falls through to
    // Cancel.
    if (clicked == discard) {
        return UnsavedChangesAnswer::Discard;
    }
    return UnsavedChangesAnswer::Cancel;
}

bool AskToOverwriteChangedFile(QWidget* parent, const QString& path) {
    QuestionBox box(parent, QMessageBox::Warning,
                    QStringLiteral("Файл \"%1\" изменён другой программой после загрузки. "
                                   "Записать поверх?")
                        .arg(path));
    QPushButton* write = box.AddButton(QStringLiteral("Записать"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.AddButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    // Cancel is passed for both keys, so overwriting takes a deliberate choice of the other
    // button.
    return box.Ask(cancel, cancel) == write;
}

}  // namespace tablitsa
