/*
 * Puts the questions that must be settled before a file is loaded over a cut-off save or written
 * in place. RepairCutOffSave belongs before the load, AgreeToSave before the save. Each first
 * looks at what is on disk, asks where a decision is needed, and then acts on the answer or passes
 * it on in SaveOptions.
 */
#include "SafeSaveQuestions.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>

#include "CutOffSave.h"
#include "QuestionBox.h"

namespace tablitsa {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

// For showing alone: the file calls here get the path's own bytes, not this decoded text.
QString Shown(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// A warning with a button that goes on and «Отмена», which Return and Escape
// both choose.
bool AskOrCancel(QWidget* parent, const QString& text, const QString& goOn) {
    QuestionBox box(parent, QMessageBox::Warning, text);
    QPushButton* yes = box.AddButton(goOn, QMessageBox::AcceptRole);
    QPushButton* cancel = box.AddButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    return box.Ask(cancel, cancel) == yes;
}

}  // namespace

bool AskToCreateLinkTarget(QWidget* parent, const QString& path, const QString& target) {
    return AskOrCancel(parent,
                       QStringLiteral("\"%1\" — символическая ссылка на файл \"%2\", которого "
                                      "нет. Создать этот файл?")
                           .arg(path, target),
                       QStringLiteral("Создать"));
}

bool AskToReplaceLeftCopy(QWidget* parent, const QString& path, const QString& copy) {
    return AskOrCancel(parent,
                       QStringLiteral("Записать таблицу в файл \"%1\" и удалить копию его "
                                      "прежнего содержимого \"%2\"?")
                           .arg(path, copy),
                       QStringLiteral("Записать"));
}

bool AskToRestoreCutOffSave(QWidget* parent, const QString& path, const QString& when,
                            const QString& copy) {
    QuestionBox box(parent, QMessageBox::Warning,
                    QStringLiteral("Сохранение файла \"%1\" было прервано %2, и файл повреждён. "
                                   "Вернуть его прежнее содержимое из копии \"%3\"?")
                        .arg(path, when, copy));
    QPushButton* restore = box.AddButton(QStringLiteral("Вернуть"), QMessageBox::AcceptRole);
    QPushButton* keep = box.AddButton(QStringLiteral("Оставить как есть"), QMessageBox::RejectRole);
    // Here Return picks the button that acts, unlike in AskOrCancel.
    return box.Ask(restore, keep) == restore;
}

void RepairCutOffSave(QWidget* parent, const std::string& path) {
    const std::optional<CutOffSave> save = FindCutOffSave(path);
    if (!save) {
        return;
    }
    // A whole file needs nothing from the copy, so the copy goes without a question.
    if (save->whole) {
        RemoveCutOffCopy(*save);
        return;
    }
    // Nanoseconds become milliseconds by whole division: 1'700'000'000'123'456'789 gives
    // 1'700'000'000'123.
    const QString when = QDateTime::fromMSecsSinceEpoch(save->cutOffNs / kNsPerMs)
                             .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    // When the user declines, neither the file nor the copy is touched here.
    if (AskToRestoreCutOffSave(parent, Shown(path), when, Shown(save->copy.Path()))) {
        RestoreFromCutOffCopy(path, *save);
    }
}

// Nothing is written here. Options left at their defaults mean that no question was needed, while
// nullopt means that the user said no, so a caller must not treat the two alike.
std::optional<SaveOptions> AgreeToSave(QWidget* parent, const std::string& path) {
    const SavePreview preview = PreviewSave(path);
    SaveOptions options;
    if (preview.missingLinkTarget) {
        if (!AskToCreateLinkTarget(parent, Shown(path), Shown(*preview.missingLinkTarget))) {
            return std::nullopt;
        }
        // The options carry the very name the user agreed to, not a bare yes.
        options.createLinkTarget = preview.missingLinkTarget;
    }
    if (preview.leftCopy) {
        if (!AskToReplaceLeftCopy(parent, Shown(path), Shown(*preview.leftCopy))) {
            return std::nullopt;
        }
        options.leftCopyToRemove = preview.leftCopy;
    }
    return options;
}

}  // namespace tablitsa
