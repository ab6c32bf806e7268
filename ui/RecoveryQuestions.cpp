/*
 * Builds the two message boxes about changes that an interrupted run left unsaved: one lets the
 * user choose what becomes of them, the other just reports. Both open with the sentence made by
 * Unsaved.
 */
#include "RecoveryQuestions.h"

#include "QuestionBox.h"

namespace tablitsa {

namespace {

QString Unsaved(const QString& path, const QDateTime& ended) {
    const QString table = path.isEmpty() ? QStringLiteral("Изменения в таблице без файла")
                                         : QStringLiteral("Изменения в таблице \"%1\"").arg(path);
    // Both values go in with one arg call, so a "%2" inside a file's name is not taken for a place
    // to fill.
    return QStringLiteral("%1 не были сохранены: работа программы прервалась %2.")
        .arg(table, ended.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
}

}  // namespace

RecoveryAnswer AskToRecoverChanges(QWidget* parent, const QString& path, const QDateTime& ended) {
    QuestionBox box(parent, QMessageBox::Question,
                    Unsaved(path, ended) + QStringLiteral(" Восстановить их?"));
    QPushButton* restore = box.AddButton(QStringLiteral("Восстановить"), QMessageBox::AcceptRole);
    QPushButton* remove = box.AddButton(QStringLiteral("Удалить"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.AddButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    // Ask takes the button for Return first and the one for Escape second.
    const QAbstractButton* clicked = box.Ask(restore, cancel);
    if (clicked == restore) {
        return RecoveryAnswer::Restore;
    }
    if (clicked == remove) {
        return RecoveryAnswer::Delete;
    }
    return RecoveryAnswer::Cancel;
}

void TellFileChangedSinceJournal(QWidget* parent, const QString& path, const QDateTime& ended,
                                 const QString& journalPath) {
    QuestionBox box(
        parent, QMessageBox::Warning,
        Unsaved(path, ended) + QStringLiteral(" Файл изменился после этого, поэтому они не "
                                              "восстановлены; они остаются в файле \"%1\".")
                                   .arg(journalPath));
    QPushButton* ok = box.AddButton(QStringLiteral("ОК"), QMessageBox::AcceptRole);
    box.Ask(ok, ok);
}

}  // namespace tablitsa
