#pragma once

#include <optional>
#include <string>

#include <QString>

#include "SaveFile.h"

class QWidget;

namespace tablitsa {

// Asks whether to create the file `target` that the link `path` names but
// that does not exist: «Создать», «Отмена» (the default, Return and Escape).
bool AskToCreateLinkTarget(QWidget* parent, const QString& path, const QString& target);

// Asks whether to write the table to `path` and remove the copy `copy` of
// the file's former content that a cut-off save left: «Записать», «Отмена»
// (the default, Return and Escape).
bool AskToReplaceLeftCopy(QWidget* parent, const QString& path, const QString& copy);

// Asks whether to put back the former content of the file at `path`, which
// a save cut off at `when` damaged, from the copy `copy`: «Вернуть» (Return),
// «Оставить как есть» (Escape).
bool AskToRestoreCutOffSave(QWidget* parent, const QString& path, const QString& when,
                            const QString& copy);

// Before the file at `path` is loaded: a copy that a cut-off save of it left
// is removed when the file is whole, else the user is asked whether to put
// the former content back from it (then written back and the copy removed).
// Throws SystemError when the restore fails.
void RepairCutOffSave(QWidget* parent, const std::string& path);

// Puts to the user what a save of `path` needs agreed first (see
// PreviewSave). The options to save with; nothing when the user declined.
// Throws SystemError as PreviewSave does.
std::optional<SaveOptions> AgreeToSave(QWidget* parent, const std::string& path);

}  // namespace tablitsa
