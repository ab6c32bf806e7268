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

// Puts to the user what a save of `path` needs agreed first (see
// PreviewSave). The options to save with; nothing when the user declined.
// Throws SystemError as PreviewSave does.
std::optional<SaveOptions> AgreeToSave(QWidget* parent, const std::string& path);

}  // namespace tablitsa
