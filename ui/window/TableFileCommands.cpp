#include <QDateTime>
#include <QFileInfo>

#include <cerrno>
#include <stdexcept>

#include "ui/base/PathText.h"
#include "ui/base/SystemErrorText.h"
#include "ui/base/TextCodec.h"
#include "ui/dialogs/ReadBackWarning.h"
#include "ui/dialogs/RecoveryQuestions.h"
#include "ui/dialogs/SafeSaveQuestions.h"
#include "ui/dialogs/SaveQuestions.h"
#include "ui/dialogs/TableFileDialog.h"
#include "ui/grid/GridView.h"
#include "ui/window/Unit1.h"
#include "ui/window/WindowChanges.h"
#include "ui/work/LongWorkCommands.h"

// The window's commands that write the table's file, and the offer of the
// changes that journals left by an ended run hold for the table just loaded.

namespace tablitsa {

namespace {

// What an error of Save that another place would avoid ends with.
constexpr const char* kSaveElsewhere =
    "Сохраните таблицу в другом месте: «Сохранить таблицу как...» (Ctrl+Alt+S).";

// A read-only file or file system, no right to write, no room, the file-size
// limit, a folder in the file's place.
bool WriteFailsInPlace(int error) {
    switch (error) {
        case EROFS:
        case EACCES:
        case EPERM:
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        case EISDIR:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool TForm1::SaveTable() {
    StringGrid1->CloseCellEditor();
    const std::optional<std::string> stored = settings_.StoredTablePath();
    if (!stored) {
        return SaveTableAs();
    }
    const std::string& target = *stored;
    // The recorded file may hold another table: one whose load failed or never
    // ran, or one another copy of the program opened since. Only the file this
    // table came from is written without asking.
    if (!document_->IsFile(target)) {
        return SaveTableAs();
    }
    std::optional<std::uint64_t> textSize;
    const std::optional<TableTextOptions> text = ConfirmReadBack(
        this, StringGrid1->Table(), document_->Text(), &textSize, document_->FindingBefore(target));
    if (!text) {
        return false;
    }
    // Asked last, right before the write, so that little time is left for
    // another change to slip in.
    if (document_->FileChangedElsewhere()) {
        switch (
            AskToOverwriteChangedFile(this, QFile::decodeName(QByteArray::fromStdString(target)))) {
            case ChangedFileAnswer::Overwrite:
                break;
            case ChangedFileAnswer::SaveAs:
                return SaveTableAs();
            case ChangedFileAnswer::Cancel:
                return false;
        }
    }
    try {
        if (!WriteTable(target, *text, textSize)) {
            return false;
        }
    } catch (const TableFileError& e) {
        // Another place would take the file: say where to go.
        if (!WriteFailsInPlace(e.ErrorNumber())) {
            throw;
        }
        throw std::runtime_error(SystemErrorText(e).toStdString() + "\n\n" + kSaveElsewhere);
    }
    return true;
}

bool TForm1::SaveTableAs() {
    StringGrid1->CloseCellEditor();
    const std::optional<QString> chosen = SaveDialog1->Execute();
    if (!chosen) {
        return false;
    }
    std::optional<std::uint64_t> textSize;
    const std::string path = PathBytes(*chosen);
    const std::optional<TableTextOptions> text = ConfirmReadBack(
        this, StringGrid1->Table(), document_->Text(), &textSize, document_->FindingBefore(path));
    if (!text) {
        return false;
    }
    return WriteTable(path, *text, textSize);
}

bool TForm1::WriteTable(const std::string& path, const TableTextOptions& text,
                        std::optional<std::uint64_t> textSize) {
    std::optional<SaveOptions> agreed = AgreeToSave(this, path);
    if (!agreed) {
        return false;
    }
    // A copy that stays once the file is written fails no save: it is told.
    CopyLeftNotice copyLeft;
    copyLeft.Listen(*agreed);
    if (text.encoding != document_->Text().encoding) {
        WriteTableRecoded(path, text, *agreed);
        copyLeft.Tell(this, path);
        return true;
    }
    const FileIdentity written = SaveInBackground(longWork_, path, StringGrid1->Table(),
                                                  document_->Text(), textSize, *agreed);
    document_->Written(path, written);
    copyLeft.Tell(this, path);
    return true;
}

void TForm1::WriteTableRecoded(const std::string& path, const TableTextOptions& text,
                               const SaveOptions& agreed) {
    // Only Windows-1251 text is ever offered UTF-8.
    if (document_->Text().encoding != TextEncoding::Windows1251 ||
        text.encoding != TextEncoding::Utf8) {
        throw std::logic_error("Перекодировать таблицу можно только из Windows-1251 в UTF-8");
    }
    // The cells are recoded aside and take the grid's place only once the
    // file holds them: a failed write leaves the table as it was.
    StringGrid recoded;
    const FileIdentity written = SaveRecodedInBackground(
        longWork_, path, StringGrid1->Table(), Utf8OfCp1251Bytes(), recoded, text, agreed);
    StringGrid1->Table().SwapContents(recoded);
    StringGrid1->Model().SetCodec(CodecFor(text.encoding));
    document_->Recoded(text, path, written);
}

bool TForm1::MayDropChanges() {
    StringGrid1->CloseCellEditor();
    if (!document_->HasUnsavedChanges()) {
        return true;
    }
    const QString name =
        document_->File()
            ? QFileInfo(QFile::decodeName(QByteArray::fromStdString(*document_->File()))).fileName()
            : QString();
    switch (AskToSaveChanges(this, name)) {
        case UnsavedChangesAnswer::Save:
            return SaveTable();
        case UnsavedChangesAnswer::Discard:
            return true;
        case UnsavedChangesAnswer::Cancel:
            break;
    }
    return false;
}

void TForm1::OfferRecovery(const JournalBase& loaded) {
    const QString shown = loaded.path ? ShownPath(*loaded.path) : QString();
    const auto when = [](const FoundJournal& found) {
        return QDateTime::fromMSecsSinceEpoch(found.modifiedNs / 1'000'000);
    };
    std::vector<FoundJournal> found = FindJournals(Journal().Folder(), loaded.path);
    std::vector<FoundJournal*> current;
    std::vector<FoundJournal*> stale;
    for (FoundJournal& journal : found) {
        if (journal.unknownVersion) {
            TellUnknownJournalVersion(this, ShownPath(journal.path));
        } else if (journal.base.identity != loaded.identity) {
            stale.push_back(&journal);
        } else {
            current.push_back(&journal);
        }
    }
    if (!stale.empty()) {
        std::vector<StaleJournal> list;
        for (const FoundJournal* journal : stale) {
            list.push_back({ShownPath(journal->path), when(*journal), journal->changes});
        }
        if (AskToDeleteStaleJournals(this, shown, list)) {
            for (FoundJournal* journal : stale) {
                if (const int error = RemoveJournal(*journal); error != 0 && error != ENOENT) {
                    throw SystemError(
                        "Не удалось удалить журнал восстановления \"" + journal->path + "\"",
                        error);
                }
            }
        }
    }
    if (current.empty()) {
        return;
    }
    FoundJournal* chosen = current.front();
    RecoveryAnswer answer;
    if (current.size() == 1) {
        answer = AskToRecoverChanges(this, shown, when(*chosen));
    } else {
        std::vector<JournalChoice> choices;
        for (const FoundJournal* journal : current) {
            choices.push_back({when(*journal), journal->changes});
        }
        const RecoveryPick pick = AskWhichJournalToRecover(this, shown, choices);
        answer = pick.answer;
        if (answer == RecoveryAnswer::Cancel) {
            return;  // all stay, offered again at the next load
        }
        chosen = current.at(static_cast<std::size_t>(pick.index));
    }
    switch (answer) {
        case RecoveryAnswer::Restore: {
            // Replayed through the document: the restored changes are unsaved,
            // can be undone, and go into this window's journal.
            changes_->Replay(JournalReader(chosen->bytes));
            // The old journal goes only once the new one holds its changes.
            if (Journal().Flush() == 0) {
                (void)RemoveJournal(*chosen);  // a journal left is offered again
            }
            break;
        }
        case RecoveryAnswer::Delete:
            if (const int error = RemoveJournal(*chosen); error != 0 && error != ENOENT) {
                throw SystemError(
                    "Не удалось удалить журнал восстановления \"" + chosen->path + "\"", error);
            }
            break;
        case RecoveryAnswer::Cancel:
            break;
    }
}

}  // namespace tablitsa
