/*
 * Asks the user before a save whose file would not load back as the same table. ConfirmReadBack
 * runs the check, words each problem through DescribeReadBackProblem, adds what an earlier load
 * found, and returns the options to save with, or nullopt to give up the save. With nothing to
 * report it returns the given options without showing a box.
 */
#include "ui/dialogs/ReadBackWarning.h"

#include <QStringList>

#include "table/store/StringGrid.h"
#include "ui/base/TextCodec.h"
#include "ui/dialogs/LoadFindingText.h"
#include "ui/dialogs/QuestionBox.h"

namespace tablitsa {

namespace {

// So many cells are named; the box says when there are more.
constexpr std::size_t kProblemsShown = 5;

// Relies on there being two encodings; a third would need another way to tell which one the file
// would be read in.
TextEncoding OtherEncoding(TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 ? TextEncoding::Windows1251 : TextEncoding::Utf8;
}

QString Reason(ReadBackReason reason, const TableTextOptions& options) {
    switch (reason) {
        case ReadBackReason::OneColumn:
            return QStringLiteral(
                "В таблице один столбец: при загрузке к нему добавится второй, "
                "пустой");
        case ReadBackReason::NoDataRow:
            return QStringLiteral(
                "В таблице нет строк данных: при загрузке число строк останется прежним");
        case ReadBackReason::LineBreak:
            return QStringLiteral("перевод строки или нулевой знак разорвёт строку файла");
        case ReadBackReason::Separator:
            return QStringLiteral(
                "пробел, запятая или скобка при загрузке разделит значение или пропадёт");
        case ReadBackReason::HyphenInLastName:
            return QStringLiteral("при загрузке название последнего столбца обрежется на дефисе");
        case ReadBackReason::EmptyKey:
            return QStringLiteral(
                "первое значение строки пусто, и при загрузке остальные "
                "значения сдвинутся на столбец влево");
        case ReadBackReason::KeyStartsWithControl:
            return QStringLiteral("управляющий знак в начале значения при загрузке пропадёт");
        case ReadBackReason::EncodingChanges:
            return QStringLiteral("файл прочитается в кодировке %1, и буквы изменятся")
                .arg(CodecFor(OtherEncoding(options.encoding)).Name());
    }
    return {};
}

// These reasons concern the table as a whole, so the problem's row and column are left out of
// their text.
bool IsTableReason(ReadBackReason reason) {
    return reason == ReadBackReason::OneColumn || reason == ReadBackReason::NoDataRow;
}

}  // namespace

// Columns are shown counted from 1, while the row index is shown as it is. With one fixed row, row
// 3 and col 1 under the header " Имя " give «Строка 3, столбец «Имя»: …»; under a blank header the
// column is shown as 2.
QString DescribeReadBackProblem(const ReadBackProblem& problem, const StringGrid& grid,
                                const TableTextOptions& options) {
    const QString reason = Reason(problem.reason, options);
    if (IsTableReason(problem.reason)) {
        return reason;
    }
    const QString number = QString::number(problem.col + 1);
    if (problem.row < grid.FixedRows()) {
        return QStringLiteral("Заголовок, столбец %1: %2").arg(number, reason);
    }
    // Row 0 supplies the column name, decoded in the encoding being saved and trimmed, so a header
    // of spaces alone counts as having no name.
    const QString name = CodecFor(options.encoding).Decode(grid.Cell(problem.col, 0)).trimmed();
    const QString column = name.isEmpty() ? number : QStringLiteral("«%1»").arg(name);
    return QStringLiteral("Строка %1, столбец %2: %3")
        .arg(QString::number(problem.row), column, reason);
}

std::optional<TableTextOptions> ConfirmReadBack(QWidget* parent, const StringGrid& grid,
                                                const TableTextOptions& options,
                                                std::optional<std::uint64_t>* textSize,
                                                const LoadFinding* finding) {
    // One more than is shown, to tell whether there are more.
    std::uint64_t size = 0;
    const std::vector<ReadBackProblem> problems =
        CheckReadBack(grid, options, kProblemsShown + 1, &size);
    // `*textSize` is written when the check found no problem, even if the load finding still leads
    // to a question. Otherwise it keeps the caller's value, so the caller must be able to tell
    // that it was not set.
    if (problems.empty() && textSize != nullptr) {
        *textSize = size;
    }
    const bool found = finding != nullptr && !finding->Empty();
    if (problems.empty() && !found) {
        return options;
    }
    QString text;
    if (!problems.empty()) {
        QStringList lines;
        for (std::size_t i = 0; i < problems.size() && i < kProblemsShown; ++i) {
            lines << QStringLiteral("• ") + DescribeReadBackProblem(problems[i], grid, options);
        }
        // Six problems returned means five are listed and this line follows; exactly five are
        // listed without it.
        if (problems.size() > kProblemsShown) {
            lines << QStringLiteral("• и другие ячейки");
        }
        text = QStringLiteral("Из файла таблица загрузится не такой, как сейчас:\n\n") +
               lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    }
    if (found) {
        // What the load of this file found it would not keep, said once more
        // before the file is written over.
        text += QStringLiteral("Строки файла, которые будут записаны иначе: …\n\n") +
                DescribeLoadFinding(*finding, options.encoding).join(QStringLiteral("\n\n")) +
                QStringLiteral("\n\n");
    }
    text += QStringLiteral("Сохранить всё равно?");

    QuestionBox box(parent, QMessageBox::Warning, text);
    QPushButton* save = box.AddButton(QStringLiteral("Сохранить"), QMessageBox::AcceptRole);
    // Text that only the encoding would change is kept whole in UTF-8.
    const bool onlyEncoding = !found && problems.size() == 1 &&
                              problems[0].reason == ReadBackReason::EncodingChanges &&
                              options.encoding == TextEncoding::Windows1251;
    // Stays null when UTF-8 is not offered: with a load finding, a second problem or a table
    // already in UTF-8, changing the encoding would not settle the question.
    QPushButton* inUtf8 =
        onlyEncoding ? box.AddButton(QStringLiteral("Сохранить в UTF-8"), QMessageBox::AcceptRole)
                     : nullptr;
    QPushButton* cancel = box.AddButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    const QAbstractButton* chosen = box.Ask(save, cancel);
    if (chosen == save) {
        return options;
    }
    // Both pointers can be null, `chosen` when the box closed without an answer and `inUtf8` when
    // it was not offered. Without the null test that pair would compare equal and save in UTF-8
    // instead of cancelling.
    if (chosen != nullptr && chosen == inUtf8) {
        // The caller must save with the returned options, since here they differ from the ones it
        // passed in.
        return TableTextOptions{TextEncoding::Utf8, false};
    }
    return std::nullopt;
}

}  // namespace tablitsa
