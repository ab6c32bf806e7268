/*
 * Builds each question as a local QuestionBox and turns the button that Ask returns, compared by
 * pointer, into an enum value. Nothing is saved or written here: acting on the answer is left to
 * the caller. A result that matches no tested button falls through to Cancel, so an unexpected
 * close does not lead to saving, discarding or overwriting.
 */
#include "ui/dialogs/SaveQuestions.h"

#include "ui/dialogs/QuestionBox.h"

namespace tablitsa {

QString UnsavedChangesQuestion(const QString& fileName) {
    return fileName.isEmpty()
               ? QStringLiteral("Сохранить изменения в новой таблице?")
               : QStringLiteral("Сохранить изменения в таблице \"%1\"?").arg(fileName);
}

UnsavedChangesAnswer AskToSaveChanges(QWidget* parent, const QString& fileName) {
    QuestionBox box(parent, QMessageBox::Question, UnsavedChangesQuestion(fileName));
    QPushButton* save = box.AddButton(QStringLiteral("Сохранить"), QMessageBox::AcceptRole);
    QPushButton* discard =
        box.AddButton(QStringLiteral("Не сохранять"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.AddButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    // The first argument is the button Return presses, the second the one Escape stands for;
    // swapping them would change what a hurried key does.
    const QAbstractButton* clicked = box.Ask(save, cancel);
    if (clicked == save) {
        return UnsavedChangesAnswer::Save;
    }
    if (clicked == discard) {
        return UnsavedChangesAnswer::Discard;
    }
    return UnsavedChangesAnswer::Cancel;
}

ChangedFileAnswer AskToOverwriteChangedFile(QWidget* parent, const QString& path) {
    QuestionBox box(parent, QMessageBox::Warning,
                    QStringLiteral("Файл \"%1\" изменён другой программой после загрузки. "
                                   "Записать поверх?")
                        .arg(path));
    QPushButton* write = box.AddButton(QStringLiteral("Записать"), QMessageBox::AcceptRole);
    QPushButton* saveAs = box.AddButton(QStringLiteral("Сохранить как…"), QMessageBox::ActionRole);
    QPushButton* cancel = box.AddButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    // Cancel fills both places, so overwriting takes a deliberate choice of its button.
    const QAbstractButton* clicked = box.Ask(cancel, cancel);
    if (clicked == write) {
        return ChangedFileAnswer::Overwrite;
    }
    return clicked == saveAs ? ChangedFileAnswer::SaveAs : ChangedFileAnswer::Cancel;
}

}  // namespace tablitsa
