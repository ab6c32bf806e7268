#pragma once

#include <QDateTime>
#include <QString>

class QWidget;

namespace tablitsa {

enum class RecoveryAnswer { Restore, Delete, Cancel };

// Asks, in a modal question box captioned with the application title,
// whether to bring back the changes to the table of the file `path` (empty:
// a table with no file) that a run of the program which ended at `ended`
// left unsaved: «Восстановить» (the default, Return), «Удалить», «Отмена»
// (Escape). A box closed any other way counts as «Отмена».
RecoveryAnswer AskToRecoverChanges(QWidget* parent, const QString& path, const QDateTime& ended);

// Tells, in a modal box, that such changes are not brought back because the
// file has changed since, and where they are kept: the journal at
// `journalPath`.
void TellFileChangedSinceJournal(QWidget* parent, const QString& path, const QDateTime& ended,
                                 const QString& journalPath);

}  // namespace tablitsa
