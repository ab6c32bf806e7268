// The boxes about recovery journals, each driven alone as a user answers it:
// what they say and what each key and button gives back.

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ui/dialogs/RecoveryQuestions.h"

namespace tablitsa::test {
namespace {

// The hour, minute and second of this time are single digits, so the expected "09:05:07" also
// checks that the boxes pad them with zeros.
const QDateTime kMorning(QDate(2025, 3, 12), QTime(9, 5, 7));
const QDateTime kNoon(QDate(2025, 3, 12), QTime(12, 0, 0));
const QDateTime kEvening(QDate(2025, 3, 12), QTime(21, 30, 45));

// Texts as gtest prints them readably.
std::string S(const QString& text) {
    return text.toStdString();
}
// Joins with line breaks, so that one string comparison checks the number of texts, their wording
// and their order, and a failure prints one text to a line.
std::string S(const QStringList& texts) {
    return texts.join(QLatin1Char('\n')).toStdString();
}

// What the journal choice showed.
struct SeenChoice {
    // Stays false unless the handler met the dialog, which tells a dialog that never came up from
    // one that showed nothing.
    bool seen = false;
    QString title;
    QString text;
    // Starts at a value no test expects, so a check for plain text cannot pass on a format that
    // was never read.
    Qt::TextFormat format = Qt::AutoText;
    QStringList entries;
    // -1 is also what QListWidget gives when no row is current, so 0 proves that the first row was
    // selected.
    int currentRow = -1;
    // QDialogButtonBox orders its buttons by the platform's convention, so they are compared
    // sorted and not as laid out.
    QStringList buttons;  // sorted
    QString defaultButton;
};

// A QMessageBox is a QDialog too; the list inside is what sets the journal choice apart. The
// static_cast in Pick relies on this check.
bool IsJournalChoice(QWidget* modal) {
    return qobject_cast<QDialog*>(modal) != nullptr && modal->findChild<QListWidget*>() != nullptr;
}

// Clicks the dialog's button captioned `text`.
void Click(QDialog* dialog, const QString& text) {
    // Returns right after the click, because the click may close the dialog and there is nothing
    // more to look for.
    for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    // ADD_FAILURE notes the failure but does not stop the run. The reject after it ends the
    // dialog, which would otherwise keep waiting for an answer and hold up the test.
    ADD_FAILURE() << "no button " << text.toStdString();
    dialog->reject();
}

// Asks which of `journals` to restore, notes in `seen` what the dialog shows
// and then hands it to `answer`.
RecoveryPick Pick(const QString& path, const std::vector<JournalChoice>& journals,
                  const std::function<void(QDialog*)>& answer, SeenChoice& seen) {
    // Has to exist before the question is asked: that call comes back with the answer, so the
    // dialog must be read and answered from inside it. The references it captures outlive it,
    // since the handler ends with this function.
    ModalHandler handler(
        [&seen, &answer](QWidget* modal) {
            auto* dialog = static_cast<QDialog*>(modal);
            seen.seen = true;
            seen.title = dialog->windowTitle();
            // Labels without text are passed over, and of several with text the last one found
            // would win, so this counts on the dialog having a single label that says something.
            for (const QLabel* label : dialog->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) {
                    seen.text = label->text();
                    seen.format = label->textFormat();
                }
            }
            const QListWidget* list = dialog->findChild<QListWidget*>();
            for (int row = 0; row < list->count(); ++row) {
                seen.entries << list->item(row)->text();
            }
            seen.currentRow = list->currentRow();
            for (const QAbstractButton* button :
                 dialog->findChild<QDialogButtonBox*>()->buttons()) {
                seen.buttons << button->text();
                // isDefault belongs to QPushButton, while the button box hands out its buttons as
                // QAbstractButton.
                if (qobject_cast<const QPushButton*>(button)->isDefault()) {
                    seen.defaultButton = button->text();
                }
            }
            seen.buttons.sort();
            // Comes last: the answer may close the dialog and moves the selection, so everything
            // above is noted as the user first sees it.
            answer(dialog);
        },
        5000, IsJournalChoice);
    const RecoveryPick pick = AskWhichJournalToRecover(nullptr, path, journals);
    EXPECT_TRUE(seen.seen);
    return pick;
}

// Keys as a user presses them: to whatever has the focus in the dialog.
std::function<void(QDialog*)> Keys(std::vector<Qt::Key> keys) {
    // Keeps its own copy of the keys, since the returned function runs long after the argument is
    // gone.
    return [keys](QDialog* dialog) {
        for (const Qt::Key key : keys) {
            // Asked again before each key, because a key may move the focus. The ASSERT leaves
            // just this lambda, not the test.
            QWidget* focus = dialog->focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, key);
        }
    };
}

TEST(RecoveryQuestions, TheJournalChoiceListsTheJournalsNewestFirstAndGivesTheOnePicked) {
    // Given out of order: the newest is the last.
    const std::vector<JournalChoice> journals = {{kNoon, 3}, {kMorning, 12}, {kEvening, 1}};
    // The index expected is the place in `journals`, not the row in the list. Sorted newest first,
    // row 0 is kEvening (index 2), row 1 is kNoon (index 0) and row 2 is kMorning (index 1), so
    // Down and then Return must give 0. An answer that picks nothing gives -1.
    const struct Case {
        const char* what;
        std::function<void(QDialog*)> answer;
        RecoveryAnswer answerGiven;
        int index;
    } cases[] = {
        {"Return restores the newest", Keys({Qt::Key_Return}), RecoveryAnswer::Restore, 2},
        {"Escape keeps them all", Keys({Qt::Key_Escape}), RecoveryAnswer::Cancel, -1},
        {"arrows pick the second one", Keys({Qt::Key_Down, Qt::Key_Return}),
         RecoveryAnswer::Restore, 0},
        {"arrows pick the oldest", Keys({Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}),
         RecoveryAnswer::Restore, 1},
        {"Удалить deletes the one selected",
         [](QDialog* dialog) {
             // Row 2 is the oldest journal, kMorning, which was given as index 1; a mix-up of row
             // and index would delete another one.
             dialog->findChild<QListWidget*>()->setCurrentRow(2);
             Click(dialog, QStringLiteral("Удалить"));
         },
         RecoveryAnswer::Delete, 1},
        {"Отмена", [](QDialog* dialog) { Click(dialog, QStringLiteral("Отмена")); },
         RecoveryAnswer::Cancel, -1},
        {"closing the dialog", [](QDialog* dialog) { dialog->close(); }, RecoveryAnswer::Cancel,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, because Pick appends to the entries and buttons and would otherwise
        // add to those of the case before.
        SeenChoice seen;
        const RecoveryPick pick = Pick(QStringLiteral("/home/ann/t.txt"), journals, c.answer, seen);
        EXPECT_EQ(pick.answer, c.answerGiven);
        EXPECT_EQ(pick.index, c.index);

        EXPECT_EQ(S(seen.title), "Таблица");
        EXPECT_EQ(S(seen.text),
                  "Для таблицы \"/home/ann/t.txt\" остались несохранённые изменения в 3 журналах "
                  "восстановления. Выберите журнал, изменения из которого нужно вернуть:");
        // The counts 1, 3 and 12 take the three Russian forms: "изменение", "изменения" and
        // "изменений".
        EXPECT_EQ(S(seen.entries),
                  "12.03.2025 21:30:45 — 1 изменение\n"
                  "12.03.2025 12:00:00 — 3 изменения\n"
                  "12.03.2025 09:05:07 — 12 изменений");
        // Noted before the answer is given, so it is 0 even in the cases whose arrows or
        // setCurrentRow go on to another row.
        EXPECT_EQ(seen.currentRow, 0);
        EXPECT_EQ(S(seen.buttons), S((QStringList{"Восстановить", "Отмена", "Удалить"})));
        EXPECT_EQ(S(seen.defaultButton), "Восстановить");
    }
}

TEST(RecoveryQuestions, TheJournalChoiceNamesTheTableAndCountsTheJournalsInRussian) {
    // The two counts need different forms after "в": 2 takes the plural "журналах", 21 the
    // singular "журнале" because it ends in one. The empty path stands for a table that has no
    // file and changes the start of the sentence.
    const struct Case {
        QString path;
        std::size_t journals;
        QString text;
    } cases[] = {
        {"", 2,
         "Для новой таблицы без файла остались несохранённые изменения в 2 журналах "
         "восстановления. Выберите журнал, изменения из которого нужно вернуть:"},
        // A name that looks like markup shows as it is.
        {"/tmp/<b>t</b>.txt", 21,
         "Для таблицы \"/tmp/<b>t</b>.txt\" остались несохранённые изменения в 21 журнале "
         "восстановления. Выберите журнал, изменения из которого нужно вернуть:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.journals);
        SeenChoice seen;
        // All the journals have the same time and count, so the check on the number of entries
        // also shows that equal ones each keep a row of their own.
        const std::vector<JournalChoice> journals(c.journals, JournalChoice{kNoon, 5});
        (void)Pick(c.path, journals, Keys({Qt::Key_Escape}), seen);
        EXPECT_EQ(S(seen.text), S(c.text));
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.entries.size(), static_cast<qsizetype>(c.journals));
    }
}

TEST(RecoveryQuestions, OneBoxListsTheJournalsOfAChangedFileAndDeletesThemOnlyWhenAsked) {
    // The counts 22, 5 and, below, 21 cover the three forms again: "изменения", "изменений" and
    // "изменение". With a single journal the sentences around the list turn singular as well.
    const std::vector<StaleJournal> two = {{"/state/tablitsa/a.journal", kMorning, 22},
                                           {"/state/tablitsa/b.journal", kEvening, 5}};
    const QString twoText = QStringLiteral(
        "Файл \"/home/ann/t.txt\" изменился после того, как были записаны эти журналы "
        "восстановления, поэтому их изменения не возвращаются:\n\n"
        "\"/state/tablitsa/a.journal\" — записан 12.03.2025 09:05:07, 22 изменения\n"
        "\"/state/tablitsa/b.journal\" — записан 12.03.2025 21:30:45, 5 изменений\n\n"
        "Удалить эти журналы?");
    const std::vector<StaleJournal> one = {{"/state/tablitsa/c.journal", kNoon, 21}};
    const QString oneText = QStringLiteral(
        "Файл \"/home/ann/t.txt\" изменился после того, как был записан этот журнал "
        "восстановления, поэтому его изменения не возвращаются:\n\n"
        "\"/state/tablitsa/c.journal\" — записан 12.03.2025 12:00:00, 21 изменение\n\n"
        "Удалить этот журнал?");
    const struct Case {
        const char* what;
        // References, so the journals and texts declared above must outlive the table of cases.
        const std::vector<StaleJournal>& journals;
        const QString& text;
        BoxAnswer answer;
        bool deleted;
    } cases[] = {
        {"Return keeps them", two, twoText, PressKey(Qt::Key_Return), false},
        {"Escape keeps them", two, twoText, PressKey(Qt::Key_Escape), false},
        {"Оставить", two, twoText, ClickButton("Оставить"), false},
        {"Удалить", two, twoText, ClickButton("Удалить"), true},
        {"one journal, Удалить", one, oneText, ClickButton("Удалить"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeenMessageBox seen;
        // Kept in a variable through the call below, which shows the box and comes back only once
        // it is answered.
        auto handler = AnswerBox(QMessageBox::Warning, c.answer, seen);
        EXPECT_EQ(AskToDeleteStaleJournals(nullptr, QStringLiteral("/home/ann/t.txt"), c.journals),
                  c.deleted);
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(S(seen.title), "Таблица");
        EXPECT_EQ(S(seen.text), S(c.text));
        EXPECT_EQ(S(seen.buttons), S((QStringList{"Оставить", "Удалить"})));
        // Return and Escape both land on the button that keeps the journals, so deleting takes a
        // deliberate choice of the other one.
        EXPECT_EQ(S(seen.defaultButton), "Оставить");
        EXPECT_EQ(S(seen.escapeButton), "Оставить");
    }
}

TEST(RecoveryQuestions, WarningsAboutJournalsSayWhatHappensAndCloseWithReturn) {
    const struct Case {
        const char* what;
        // The three warnings take different arguments; wrapping each in a call without any lets
        // one loop show them all.
        std::function<void()> tell;
        QString text;
    } cases[] = {
        {"unknown version",
         [] { TellUnknownJournalVersion(nullptr, QStringLiteral("/state/tablitsa/<b>.journal")); },
         "Журнал восстановления \"/state/tablitsa/<b>.journal\" записан другой версией "
         "программы и не может быть прочитан. Он оставлен как есть."},
        {"not written",
         [] {
             TellJournalNotWritten(nullptr, QStringLiteral("/state/tablitsa"),
                                   QStringLiteral("На устройстве не осталось места"));
         },
         "Изменения таблицы не записываются в журнал восстановления \"/state/tablitsa\": На "
         "устройстве не осталось места. Сохраните таблицу, чтобы не потерять их."},
        {"folder of another user",
         [] { TellJournalFolderNotOwn(nullptr, QStringLiteral("/state/tablitsa")); },
         "Папка журналов восстановления \"/state/tablitsa\" принадлежит другому пользователю, "
         "изменения не записываются в журнал. Сохраните таблицу, чтобы не потерять их."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeenMessageBox seen;
        Qt::TextFormat format = Qt::AutoText;
        // Everything about the box is read before Return is given, because Return closes it.
        ModalHandler handler(
            [&seen, &format](QWidget* modal) {
                auto* box = static_cast<QMessageBox*>(modal);
                RecordBox(box, seen);
                format = box->textFormat();
                Give(PressKey(Qt::Key_Return), box);
            },
            5000, IsBoxWithIcon(QMessageBox::Warning));
        c.tell();
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(S(seen.title), "Таблица");
        EXPECT_EQ(S(seen.text), S(c.text));
        // With plain text the "<b>" in the journal's path appears as typed instead of turning the
        // rest bold.
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(S(seen.buttons), S(QStringList{"ОК"}));
        EXPECT_EQ(S(seen.defaultButton), "ОК");
    }
}

}  // namespace
}  // namespace tablitsa::test
