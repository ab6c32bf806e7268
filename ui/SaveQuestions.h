#pragma once

class QWidget;

namespace tablitsa {

enum class UnsavedChangesAnswer { Save, Discard, Cancel };

// Asks, in a modal question box captioned with the application title,
// whether to save the table's changes before they would be lost:
// «Сохранить» (the default, Return), «Не сохранять», «Отмена» (Escape).
// A box closed any other way counts as «Отмена».
UnsavedChangesAnswer AskToSaveChanges(QWidget* parent);

}  // namespace tablitsa
