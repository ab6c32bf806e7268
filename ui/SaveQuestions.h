#pragma once

#include <QString>

class QWidget;

namespace tablitsa {

enum class UnsavedChangesAnswer { Save, Discard, Cancel };

// Asks, in a modal question box captioned with the application title,
// whether to save the table's changes before they would be lost:
// «Сохранить» (the default, Return), «Не сохранять», «Отмена» (Escape).
// A box closed any other way counts as «Отмена».
UnsavedChangesAnswer AskToSaveChanges(QWidget* parent);

// Asks, in a modal box captioned with the application title, whether to
// write over the file at `path` (shown as it is named) that another program
// has changed since it was loaded: «Записать», «Отмена» (the default, Return
// and Escape, so that a hurried key keeps the other program's work). True for
// «Записать»; a box closed any other way counts as «Отмена».
bool AskToOverwriteChangedFile(QWidget* parent, const QString& path);

}  // namespace tablitsa
