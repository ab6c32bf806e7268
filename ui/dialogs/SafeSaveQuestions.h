#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "fileio/SaveFile.h"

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
// a save cut off at `when` left half written, from the copy `copy`:
// «Вернуть» (Return), «Оставить как есть» (Escape).
bool AskToRestoreCutOffSave(QWidget* parent, const QString& path, const QString& when,
                            const QString& copy);

// The same for a file that changed at `changed`, after the save cut off at
// `when`: «Вернуть», «Оставить как есть» (the default, Return and Escape), so
// that a hurried key never undoes another's work.
bool AskToRestoreChangedFile(QWidget* parent, const QString& path, const QString& when,
                             const QString& changed, const QString& copy);

// Asks whether to delete the copy `copy` that a save cut off at `when` made
// of the file `savedPath`, which `path` no longer is: «Удалить», «Оставить»
// (the default, Return and Escape).
bool AskToDeleteForeignCopy(QWidget* parent, const QString& path, const QString& savedPath,
                            const QString& when, const QString& copy);

// Before the file at `path` is loaded: a copy that a cut-off save of it left
// is removed without a word when the file is whole (old or new); the user is
// asked whether to put the former content back from it when the save tore
// the file or the file changed since, and whether to delete it when it is
// of another file. Copies the previous release left beside the file are
// named once, to be deleted or kept. Throws SystemError when a restore or
// removal fails.
void RepairCutOffSave(QWidget* parent, const std::string& path);

// Puts to the user what a save of `path` needs agreed first (see
// PreviewSave). The options to save with; nothing when the user declined.
// Throws SystemError as PreviewSave does.
std::optional<SaveOptions> AgreeToSave(QWidget* parent, const std::string& path);

// Hears, through the options it fills in, of a copy that a save could not
// remove once the file was written, and tells the user after the save: the
// table is saved, the copy named.
class CopyLeftNotice {
public:
    CopyLeftNotice();
    // Sets `options` to report to this notice (from the save's thread).
    void Listen(SaveOptions& options);
    // Tells the user of a copy left, once the save of `path` has returned.
    void Tell(QWidget* parent, const std::string& path) const;

private:
    struct Left {
        std::string copy;
        int error = 0;
    };
    std::shared_ptr<std::optional<Left>> left_;
};

}  // namespace tablitsa
