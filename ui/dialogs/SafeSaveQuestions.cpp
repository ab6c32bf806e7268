/*
 * Asks the user about what interrupted saves left behind and about what a new save needs agreed,
 * then passes the answers to the fileio functions. RepairCutOffSave belongs before a load: it
 * deals with the cut-off copy first and then with copies of the previous release. AgreeToSave
 * belongs before a save and gathers consent into SaveOptions. CopyLeftNotice spans the save:
 * Listen hooks into the options beforehand, and Tell reports afterwards. The question functions
 * share three helpers that differ in their buttons and in what Return chooses.
 */
#include "ui/dialogs/SafeSaveQuestions.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QStringList>

#include "fileio/CutOffSave.h"
#include "ui/base/SystemErrorText.h"
#include "ui/dialogs/QuestionBox.h"

namespace tablitsa {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

// For display only. The fileio functions keep getting the original std::string, so a name that
// does not decode cleanly still reaches them byte for byte.
QString Shown(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString TimeText(std::int64_t ns) {
    // Whole division drops the part below a millisecond, which the format does not show anyway:
    // 1500000000 ns become 1500 ms, shown as second 1 after the epoch, in local time.
    return QDateTime::fromMSecsSinceEpoch(ns / kNsPerMs)
        .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// A warning with a button that goes on and «Отмена», which Return and Escape
// both choose.
bool AskOrCancel(QWidget* parent, const QString& text, const QString& goOn) {
    QuestionBox box(parent, QMessageBox::Warning, text);
    QPushButton* yes = box.AddButton(goOn, QMessageBox::AcceptRole);
    QPushButton* cancel = box.AddButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    // Only a click on `yes` gives true, so a box closed in another way counts as a refusal.
    return box.Ask(cancel, cancel) == yes;
}

// «Вернуть» or «Оставить как есть»; Return chooses `restoreByDefault`'s.
bool AskToRestore(QWidget* parent, const QString& text, bool restoreByDefault) {
    QuestionBox box(parent, QMessageBox::Warning, text);
    QPushButton* restore = box.AddButton(QStringLiteral("Вернуть"), QMessageBox::AcceptRole);
    QPushButton* keep = box.AddButton(QStringLiteral("Оставить как есть"), QMessageBox::RejectRole);
    // `restoreByDefault` moves only Return; Escape keeps the file as it is in both cases.
    return box.Ask(restoreByDefault ? restore : keep, keep) == restore;
}

// «Удалить» or «Оставить», which Return and Escape choose.
bool AskToDelete(QWidget* parent, const QString& text) {
    QuestionBox box(parent, QMessageBox::Warning, text);
    QPushButton* remove = box.AddButton(QStringLiteral("Удалить"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.AddButton(QStringLiteral("Оставить"), QMessageBox::RejectRole);
    return box.Ask(keep, keep) == remove;
}

void OfferLegacyCopies(QWidget* parent, const std::string& path) {
    const std::vector<LegacyCopy> copies = FindLegacyCopies(path);
    // In the usual case, with no such copies, no box appears.
    if (copies.empty()) {
        return;
    }
    QStringList lines;
    for (const LegacyCopy& copy : copies) {
        lines << QStringLiteral("\"%1\" — записан %2")
                     .arg(Shown(copy.path), TimeText(copy.modifiedNs));
    }
    const QString text = QStringLiteral(
                             "Рядом с файлом \"%1\" лежат файлы, которые прежняя версия программы "
                             "оставила при прерванном сохранении. Программа больше не возвращает "
                             "содержимое из них:\n\n%2\n\nУдалить их?")
                             .arg(Shown(path), lines.join(QLatin1Char('\n')));
    // Both answers are passed on, because a refusal has to be handled too if the copies are to be
    // named only once. Closing the box counts as keeping them.
    if (AskToDelete(parent, text)) {
        RemoveLegacyCopies(path, copies);
    } else {
        KeepLegacyCopies(path, copies);
    }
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
    return AskToRestore(parent,
                        QStringLiteral("Сохранение файла \"%1\" было прервано %2, и файл "
                                       "повреждён. Вернуть его прежнее содержимое из копии "
                                       "\"%3\"?")
                            .arg(path, when, copy),
                        true);
}

bool AskToRestoreChangedFile(QWidget* parent, const QString& path, const QString& when,
                             const QString& changed, const QString& copy) {
    return AskToRestore(parent,
                        QStringLiteral("Сохранение файла \"%1\" было прервано %2, но файл с тех "
                                       "пор изменён (%3), возможно другой программой. Вернуть "
                                       "его содержимое до того сохранения из копии \"%4\"?")
                            .arg(path, when, changed, copy),
                        false);
}

bool AskToDeleteForeignCopy(QWidget* parent, const QString& path, const QString& savedPath,
                            const QString& when, const QString& copy) {
    // The text names the copy first, so the arguments follow the order of the markers and not that
    // of the parameters: %1 is `copy`, %3 the file it was made from, %4 the file being opened.
    return AskToDelete(parent,
                       QStringLiteral("Копия \"%1\" сделана %2 при сохранении файла \"%3\" и не "
                                      "подходит к файлу \"%4\": тот файл заменён другим или "
                                      "копия повреждена. Она не будет возвращена. Удалить её?")
                           .arg(copy, when, savedPath, path));
}

// Each state found leads to at most one question about the cut-off copy. An exception from a
// restore or removal leaves at once, and the older copies are then not offered.
void RepairCutOffSave(QWidget* parent, const std::string& path) {
    if (const std::optional<CutOffSave> save = FindCutOffSave(path)) {
        const QString when = TimeText(save->cutOffNs);
        switch (save->state) {
            // The one state handled without asking: the file is whole, so the copy is no longer
            // needed.
            case CutOffState::kSettled:
                RemoveCutOffCopy(*save);
                break;
            // If the user declines, nothing is done here to the file or the copy; the same holds
            // for kChanged.
            case CutOffState::kTorn:
                if (AskToRestoreCutOffSave(parent, Shown(path), when, Shown(save->copy))) {
                    RestoreFromCutOffCopy(path, *save);
                }
                break;
            case CutOffState::kChanged:
                if (AskToRestoreChangedFile(parent, Shown(path), when, TimeText(save->changedNs),
                                            Shown(save->copy))) {
                    RestoreFromCutOffCopy(path, *save);
                }
                break;
            case CutOffState::kForeign:
                if (AskToDeleteForeignCopy(parent, Shown(path), Shown(save->savedPath), when,
                                           Shown(save->copy))) {
                    RemoveCutOffCopy(*save);
                } else {
                    // A refusal is acted on here, unlike in the two cases above: the copy does not
                    // belong to this file and is set aside instead of being left in place.
                    SetCutOffCopyAside(*save);
                }
                break;
        }
    }
    // Runs whether or not a cut-off save was found, and after any restore has finished.
    OfferLegacyCopies(parent, path);
}

// Both questions may come up for one save, the link first. Declining either returns nothing, and
// consent already given is dropped with `options`.
std::optional<SaveOptions> AgreeToSave(QWidget* parent, const std::string& path) {
    const SavePreview preview = PreviewSave(path);
    SaveOptions options;
    if (preview.missingLinkTarget) {
        if (!AskToCreateLinkTarget(parent, Shown(path), Shown(*preview.missingLinkTarget))) {
            return std::nullopt;
        }
        // The options carry the very path the user was shown, not a mere yes, so the consent is
        // tied to that target. The left copy below is handled likewise.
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

// The pointer is set from the start and the optional inside it is empty until a copy is reported.
CopyLeftNotice::CopyLeftNotice() : left_(std::make_shared<std::optional<Left>>()) {}

// The callback holds its own share of `left_` and not `this`, so it stays valid even if the notice
// is destroyed first. An earlier report is not cleared here, so use a fresh notice for each save.
void CopyLeftNotice::Listen(SaveOptions& options) {
    // The save's thread only writes it; the window reads it once the save
    // has returned.
    options.onCopyLeft = [left = left_](const std::string& copy, int error) {
        *left = Left{copy, error};
    };
}

void CopyLeftNotice::Tell(QWidget* parent, const std::string& path) const {
    // Tests the optional, not the shared pointer: empty means that no copy was reported, and
    // nothing is shown.
    if (!*left_) {
        return;
    }
    const Left& left = **left_;
    QuestionBox box(parent, QMessageBox::Warning,
                    QStringLiteral("Таблица сохранена в файл \"%1\", но копию его прежнего "
                                   "содержимого \"%2\" удалить не удалось: %3. Её можно удалить "
                                   "самому.")
                        .arg(Shown(path), Shown(left.copy), SystemReasonText(left.error)));
    QPushButton* ok = box.AddButton(QStringLiteral("ОК"), QMessageBox::AcceptRole);
    box.Ask(ok, ok);
}

}  // namespace tablitsa
