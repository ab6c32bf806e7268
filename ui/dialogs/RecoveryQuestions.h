#pragma once

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <vector>

class QWidget;

namespace tablitsa {

enum class RecoveryAnswer { Restore, Delete, Cancel };

// Asks, in a modal question box captioned with the application title,
// whether to bring back the changes to the table of the file `path` (empty:
// a table with no file) that a run of the program which ended at `ended`
// left unsaved: «Восстановить» (the default, Return), «Удалить», «Отмена»
// (Escape). A box closed any other way counts as «Отмена».
RecoveryAnswer AskToRecoverChanges(QWidget* parent, const QString& path, const QDateTime& ended);

// One of several recovery journals left for a table: when it was last
// written and how many changes it holds.
struct JournalChoice {
    QDateTime ended;
    std::size_t changes = 0;
};

// The answer to AskWhichJournalToRecover: what to do, and with which journal
// (an index into the journals asked about; -1 with RecoveryAnswer::Cancel).
struct RecoveryPick {
    RecoveryAnswer answer = RecoveryAnswer::Cancel;
    int index = -1;
};

// Asks, in a modal dialog captioned with the application title, which of the
// `journals` (not empty) left for the table of the file `path` (empty: the
// table with no file) to bring back. The dialog lists them newest first with
// the newest selected. «Восстановить» (the default, Return) restores the
// selected one, «Удалить» deletes the selected one, «Отмена» (Escape, or
// closing the dialog) keeps them all.
[[nodiscard]] RecoveryPick AskWhichJournalToRecover(QWidget* parent, const QString& path,
                                                    const std::vector<JournalChoice>& journals);

// A recovery journal whose changes are not brought back because the table's
// file has changed since it was written.
struct StaleJournal {
    QString journalPath;
    QDateTime ended;
    std::size_t changes = 0;
};

// Tells, in one modal box, that the file `path` has changed since the
// `journals` (not empty) were written, listing them, and asks whether to
// delete them: true for «Удалить»; false for «Оставить» (the default, Return
// and Escape) or a box closed any other way.
[[nodiscard]] bool AskToDeleteStaleJournals(QWidget* parent, const QString& path,
                                            const std::vector<StaleJournal>& journals);

// Tells, in a modal box, that the journal at `journalPath` was written by
// another version of the program and is kept as it is, unread.
void TellUnknownJournalVersion(QWidget* parent, const QString& journalPath);

// Tells, in a modal warning box, that the table's changes are not being
// written to the recovery journal in `folder`: for the system's `reason`, or
// because the folder belongs to another user. The caller shows each cause
// once.
void TellJournalNotWritten(QWidget* parent, const QString& folder, const QString& reason);
void TellJournalFolderNotOwn(QWidget* parent, const QString& folder);

}  // namespace tablitsa
