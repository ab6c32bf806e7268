#pragma once

#include <QString>

class QWidget;

namespace tablitsa {

enum class UnsavedChangesAnswer { Save, Discard, Cancel };

// Asks, in a modal question box captioned with the application title,
// whether to save the table's changes before they would be lost:
// «Сохранить» (the default, Return), «Не сохранять», «Отмена» (Escape).
// A box closed any other way counts as «Отмена». The question names the
// table's file by its name, `fileName`; empty for a table without a file.
UnsavedChangesAnswer AskToSaveChanges(QWidget* parent, const QString& fileName = {});

// The question about unsaved changes, as AskToSaveChanges puts it.
QString UnsavedChangesQuestion(const QString& fileName);

enum class ChangedFileAnswer { Overwrite, SaveAs, Cancel };

// Asks, in a modal box captioned with the application title, whether to
// write over the file at `path` (shown as it is named) that another program
// has changed since it was loaded: «Записать», «Сохранить как…» (the table
// goes to another file), «Отмена» (the default, Return and Escape, so that a
// hurried key keeps the other program's work). A box closed any other way
// counts as «Отмена».
ChangedFileAnswer AskToOverwriteChangedFile(QWidget* parent, const QString& path);

}  // namespace tablitsa
