/*
 * Puts questions and notices about recovery journals to the user in Russian and turns the clicked
 * button into an answer; the caller does any restoring or deleting. Helpers build the text first,
 * bending nouns to fit counts, and QuestionBox shows it. Choosing among several journals needs a
 * list, so that question builds its own QDialog, shows the journals sorted by time and maps the
 * chosen row back to the caller's index. Closing a box without pressing a button gives the answer
 * that leaves the journals alone.
 */
#include "ui/dialogs/RecoveryQuestions.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QStringList>
#include <QStyle>

#include <algorithm>
#include <numeric>

#include "ui/dialogs/QuestionBox.h"

namespace tablitsa {

namespace {

// No time zone conversion happens here: the time appears in whatever zone `ended` carries. An
// invalid QDateTime gives an empty string.
QString WrittenAt(const QDateTime& ended) {
    return ended.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// The Russian word for a count of `n`: `one` after 1, 21, 31…, `few` after
// 2–4, 22–24…, `many` after the rest (5–20, 25–30…).
QString ForCount(std::size_t n, const QString& one, const QString& few, const QString& many) {
    const std::size_t lastTwo = n % 100;
    const std::size_t last = n % 10;
    // 11 to 14 must be caught before the last digit is looked at: 112 has last digit 2 but takes
    // `many`, while 122 gives lastTwo 22 and falls through to `few`.
    if (lastTwo >= 11 && lastTwo <= 14) {
        return many;
    }
    if (last == 1) {
        return one;
    }
    // A last digit of 0 lands in `many` too, so a count of 0 gives «0 изменений».
    return last >= 2 && last <= 4 ? few : many;
}

QString Changes(std::size_t n) {
    return QStringLiteral("%1 %2").arg(n).arg(ForCount(
        n, QStringLiteral("изменение"), QStringLiteral("изменения"), QStringLiteral("изменений")));
}

// The table is named in the genitive, as «Для» requires. The count of journals stands after «в»,
// where only two forms exist, so `few` and `many` get the same word.
QString PickQuestion(const QString& path, std::size_t journals) {
    const QString table = path.isEmpty() ? QStringLiteral("новой таблицы без файла")
                                         : QStringLiteral("таблицы \"%1\"").arg(path);
    // "в N журналах", but "в 21 журнале".
    const QString where = QStringLiteral("%1 %2").arg(journals).arg(
        ForCount(journals, QStringLiteral("журнале"), QStringLiteral("журналах"),
                 QStringLiteral("журналах")));
    // Both texts go in with one arg call. Chained calls would scan the inserted path again and
    // take a "%2" in a file's name for a place marker.
    return QStringLiteral(
               "Для %1 остались несохранённые изменения в %2 восстановления. Выберите журнал, "
               "изменения из которого нужно вернуть:")
        .arg(table, where);
}

// The journals' indices, newest first; equal times keep their order.
std::vector<int> NewestFirst(const std::vector<JournalChoice>& journals) {
    // Holds positions in `journals`, not the journals themselves, so that a list row can be traced
    // back. With times 10:00, 12:00 and 12:00 the result is {1, 2, 0}: row 0 is journal 1.
    std::vector<int> order(journals.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&journals](int a, int b) {
        return journals[static_cast<std::size_t>(a)].ended >
               journals[static_cast<std::size_t>(b)].ended;
    });
    return order;
}

// A question box's icon in the size the style gives message boxes.
QLabel* QuestionIcon(QWidget* dialog) {
    QStyle* style = dialog->style();
    const int size = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, dialog);
    auto* label = new QLabel;
    // The size is in device-independent pixels, so the screen's ratio is passed along to keep the
    // icon sharp: size 32 at ratio 2 asks for 64 device pixels a side.
    label->setPixmap(style->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, dialog)
                         .pixmap(QSize(size, size), dialog->devicePixelRatioF()));
    return label;
}

QString Unsaved(const QString& path, const QDateTime& ended) {
    const QString table = path.isEmpty() ? QStringLiteral("Изменения в таблице без файла")
                                         : QStringLiteral("Изменения в таблице \"%1\"").arg(path);
    return QStringLiteral("%1 не были сохранены: работа программы прервалась %2.")
        .arg(table, WrittenAt(ended));
}

// A warning with an «ОК» button.
void Tell(QWidget* parent, const QString& text) {
    // The only button serves both Return and Escape, and the result of Ask is dropped because
    // there is nothing to choose.
    QuestionBox box(parent, QMessageBox::Warning, text);
    QPushButton* ok = box.AddButton(QStringLiteral("ОК"), QMessageBox::AcceptRole);
    box.Ask(ok, ok);
}

}  // namespace

RecoveryAnswer AskToRecoverChanges(QWidget* parent, const QString& path, const QDateTime& ended) {
    QuestionBox box(parent, QMessageBox::Question,
                    Unsaved(path, ended) + QStringLiteral(" Восстановить их?"));
    QPushButton* restore = box.AddButton(QStringLiteral("Восстановить"), QMessageBox::AcceptRole);
    QPushButton* remove = box.AddButton(QStringLiteral("Удалить"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.AddButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    // Ask takes the button for Return first and the one for Escape second. Whatever it returns
    // other than `restore` or `remove` ends in Cancel below, so an unexpected way of closing the
    // box never deletes.
    const QAbstractButton* clicked = box.Ask(restore, cancel);
    if (clicked == restore) {
        return RecoveryAnswer::Restore;
    }
    if (clicked == remove) {
        return RecoveryAnswer::Delete;
    }
    return RecoveryAnswer::Cancel;
}

RecoveryPick AskWhichJournalToRecover(QWidget* parent, const QString& path,
                                      const std::vector<JournalChoice>& journals) {
    // The default RecoveryPick is Cancel with index -1. Returning early also guarantees that the
    // list below has a row 0 to select.
    if (journals.empty()) {
        return {};
    }
    const std::vector<int> order = NewestFirst(journals);

    // A message box has no room for a list: a dialog made to look like one.
    QDialog dialog(parent);
    dialog.setWindowTitle(QApplication::applicationDisplayName());
    dialog.setWindowModality(Qt::ApplicationModal);

    auto* text = new QLabel(PickQuestion(path, journals.size()));
    text->setTextFormat(Qt::PlainText);  // a file's name is never markup
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* list = new QListWidget;
    list->setAccessibleName(QStringLiteral("Журналы восстановления"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows are added in the sequence of `order`, so row k shows journals[order[k]]. The lookup
    // after the dialog relies on this; sorting or filtering the widget itself would break it.
    for (const int index : order) {
        const JournalChoice& journal = journals[static_cast<std::size_t>(index)];
        list->addItem(
            QStringLiteral("%1 — %2").arg(WrittenAt(journal.ended), Changes(journal.changes)));
    }
    list->setCurrentRow(0);

    auto* buttons = new QDialogButtonBox;
    QPushButton* restore =
        buttons->addButton(QStringLiteral("Восстановить"), QDialogButtonBox::AcceptRole);
    QPushButton* remove =
        buttons->addButton(QStringLiteral("Удалить"), QDialogButtonBox::DestructiveRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    restore->setDefault(true);
    // Stays null when the dialog is closed by Escape or its window frame, since neither passes
    // through a button; the check after exec treats that as Cancel.
    const QAbstractButton* clicked = nullptr;
    // One handler for the `clicked` signal covers the three buttons, because QDialogButtonBox
    // emits neither accepted nor rejected for a DestructiveRole button. Even «Отмена» ends with
    // Accepted here, so the dialog's result code says nothing and only `clicked` counts.
    QObject::connect(buttons, &QDialogButtonBox::clicked, &dialog,
                     [&clicked, &dialog](QAbstractButton* button) {
                         clicked = button;
                         dialog.done(QDialog::Accepted);
                     });

    // The widgets above were made without a parent. Adding them to this layout hands them to
    // `dialog`, which deletes them when it goes out of scope.
    auto* layout = new QGridLayout(&dialog);
    layout->addWidget(QuestionIcon(&dialog), 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(text, 0, 1);
    layout->addWidget(list, 1, 1);
    layout->addWidget(buttons, 2, 0, 1, 2);
    list->setFocus();  // arrows pick, Return restores

    dialog.exec();
    // The list can still be read after exec returns: the dialog is only hidden until the end of
    // this function.
    const int row = list->currentRow();
    // Without a current item the row is -1, which must not reach the cast and lookup below.
    // «Отмена» is caught here as well, being neither of the two buttons compared.
    if (row < 0 || (clicked != restore && clicked != remove)) {
        return {};
    }
    const int index = order[static_cast<std::size_t>(row)];
    return {clicked == restore ? RecoveryAnswer::Restore : RecoveryAnswer::Delete, index};
}

bool AskToDeleteStaleJournals(QWidget* parent, const QString& path,
                              const std::vector<StaleJournal>& journals) {
    if (journals.empty()) {
        return false;
    }
    // One line for each journal, in the caller's order; unlike the list in
    // AskWhichJournalToRecover, these are not sorted.
    QStringList lines;
    for (const StaleJournal& journal : journals) {
        lines << QStringLiteral("\"%1\" — записан %2, %3")
                     .arg(journal.journalPath, WrittenAt(journal.ended), Changes(journal.changes));
    }
    // The texts show no number, so a plain singular or plural is enough and ForCount is not used:
    // 21 journals still take the plural.
    const bool one = journals.size() == 1;
    const QString head =
        one ? QStringLiteral(
                  "Файл \"%1\" изменился после того, как был записан этот журнал "
                  "восстановления, поэтому его изменения не возвращаются:")
            : QStringLiteral(
                  "Файл \"%1\" изменился после того, как были записаны эти журналы "
                  "восстановления, поэтому их изменения не возвращаются:");
    const QString question =
        one ? QStringLiteral("Удалить этот журнал?") : QStringLiteral("Удалить эти журналы?");
    // `path` is put into `head` before the journal lines are joined on, so a "%1" in a journal's
    // path is left as it is.
    QuestionBox box(parent, QMessageBox::Warning,
                    head.arg(path) + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')) +
                        QStringLiteral("\n\n") + question);
    QPushButton* remove = box.AddButton(QStringLiteral("Удалить"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.AddButton(QStringLiteral("Оставить"), QMessageBox::RejectRole);
    // «Оставить» answers both Return and Escape, so deleting takes a deliberate choice of the
    // other button.
    return box.Ask(keep, keep) == remove;
}

void TellUnknownJournalVersion(QWidget* parent, const QString& journalPath) {
    Tell(parent, QStringLiteral("Журнал восстановления \"%1\" записан другой версией программы и "
                                "не может быть прочитан. Он оставлен как есть.")
                     .arg(journalPath));
}

void TellJournalNotWritten(QWidget* parent, const QString& folder, const QString& reason) {
    // The sentence puts its own full stop after the reason, so `reason` reads best without one.
    Tell(parent, QStringLiteral("Изменения таблицы не записываются в журнал восстановления "
                                "\"%1\": %2. Сохраните таблицу, чтобы не потерять их.")
                     .arg(folder, reason));
}

void TellJournalFolderNotOwn(QWidget* parent, const QString& folder) {
    Tell(parent, QStringLiteral("Папка журналов восстановления \"%1\" принадлежит другому "
                                "пользователю, изменения не записываются в журнал. Сохраните "
                                "таблицу, чтобы не потерять их.")
                     .arg(folder));
}

}  // namespace tablitsa
