/*
 * A file dialog for opening or saving a table that keeps itself within the screen and remembers
 * the last file chosen. Execute sizes it, presets the filter and the file, and runs it; showEvent
 * then moves it into view. On the way out accept can turn down a read-only target, and done clears
 * up the completer's list.
 */
#include "TableFileDialog.h"
#include "RussianFileColumns.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

namespace tablitsa {

namespace {
const QStringList kFilters = {
    QStringLiteral("Текстовые файлы (*.txt)"),
    QStringLiteral("Текстовые базы данных (*.db)"),
};
}  // namespace

TableFileDialog::TableFileDialog(QWidget* parent, Kind kind) : QFileDialog(parent), kind_(kind) {
    // Qt's own dialog everywhere, so the rules below hold on every desktop.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setProxyModel(new RussianFileColumns(this));
    setNameFilters(kFilters);
    setDefaultSuffix(QString());
    setSizeGripEnabled(true);
    if (kind_ == Kind::Open) {
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::ExistingFile);
    } else {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        // With this off, QFileDialog itself asks before an existing file is replaced.
        setOption(QFileDialog::DontConfirmOverwrite, false);
    }
}

void TableFileDialog::FitAvailableArea() {
    // The dialog has not been shown yet, so its parent's window tells which screen it will be on.
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : this;
    const QScreen* screen = owner->screen();
    if (screen == nullptr) {
        return;
    }
    // The frame is not known before the dialog is shown: take its owner's.
    const QSize frame = owner->frameGeometry().size() - owner->size();
    const QSize room = screen->availableGeometry().size() - frame;
    setMaximumSize(room);
    // Bounded to the room, so that the minimum cannot exceed the maximum just set.
    setMinimumSize(minimumSizeHint().boundedTo(room));
    // Unless it was sized before, a dialog takes its size hint when shown.
    const QSize wanted = testAttribute(Qt::WA_Resized) ? size() : sizeHint();
    // A dialog that fits is left alone, since a resize would end its use of the size hint. If
    // 900x700 is wanted in a room of 1366x650, it gets 900x650.
    if (wanted.width() > room.width() || wanted.height() > room.height()) {
        resize(wanted.boundedTo(room));
    }
}

void TableFileDialog::MoveIntoAvailableArea() {
    const QRect available = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    // QRect::right() is the last pixel inside, hence the + 1: on a screen 0 to 1919, a frame 800
    // wide at x 1500 moves to 1120. The std::max keeps clamp's bounds in order when the frame is
    // wider than the screen; its left edge then wins.
    move(std::clamp(frame.x(), available.left(),
                    std::max(available.left(), available.right() + 1 - frame.width())),
         std::clamp(frame.y(), available.top(),
                    std::max(available.top(), available.bottom() + 1 - frame.height())));
}

void TableFileDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    MoveIntoAvailableArea();
}

std::optional<QString> TableFileDialog::Execute() {
    FitAvailableArea();
    selectNameFilter(kFilters.front());
    // Kept from the last accepted run of this same object; a cancelled run leaves it as it was.
    if (!lastFile_.isEmpty()) {
        selectFile(lastFile_);
    }
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    lastFile_ = QFileInfo(selectedFiles().front()).absoluteFilePath();
    return lastFile_;
}

// Accepting and rejecting both end here, so the list is hidden either way.
void TableFileDialog::done(int result) {
    // Return can accept while the name completer's list is still up; it would
    // stay on screen after the dialog is gone.
    for (const QLineEdit* edit : findChildren<QLineEdit*>()) {
        if (edit->completer() != nullptr && edit->completer()->popup() != nullptr) {
            edit->completer()->popup()->hide();
        }
    }
    QFileDialog::done(result);
}

void TableFileDialog::accept() {
    if (kind_ == Kind::Save && !selectedFiles().isEmpty()) {
        const QFileInfo target(selectedFiles().front());
        // A name that does not exist yet passes. Returning without the base call keeps the dialog
        // open for another name.
        if (target.exists() && !target.isWritable()) {
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("Файл «%1» доступен только для чтения.\n"
                                                "Выберите другое имя.")
                                     .arg(target.fileName()));
            return;
        }
    }
    QFileDialog::accept();
}

}  // namespace tablitsa
