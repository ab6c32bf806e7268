/*
 * Puts what a load found it would not keep into Russian text and shows it in a box.
 * DescribeLineLosses words the flags of one line, DescribeLoadFinding builds the list of entries
 * from the whole finding, and ShowLoadFinding joins those entries under a heading that names the
 * file.
 */
#include "ui/dialogs/LoadFindingText.h"

#include <QApplication>
#include <QMessageBox>

#include "ui/base/TextCodec.h"

namespace tablitsa {

namespace {

// A line longer than this is shown by its start.
constexpr int kShownCharacters = 200;

// Decodes before cutting, so the limit counts QString units and not bytes: a text of 200 is shown
// whole, one of 201 as its first 200 and «…».
QString Shown(const std::string& bytes, TextEncoding encoding) {
    QString text = CodecFor(encoding).Decode(bytes);
    if (text.size() > kShownCharacters) {
        text = text.left(kShownCharacters) + QStringLiteral("…");
    }
    return QStringLiteral("«%1»").arg(text);
}

}  // namespace

// Each flag is tested on its own, so a line can have several reasons, in the order of the tests.
// kSplitAtSpace with kJoinedValues gives two phrases joined by "; "; no known flag gives an empty
// text.
QString DescribeLineLosses(unsigned losses) {
    QStringList reasons;
    if ((losses & kHiddenValues) != 0) {
        reasons << QStringLiteral(
            "значения за последним столбцом не будут записаны (они скрыты; "
            "«Добавить столбец» покажет их)");
    }
    if ((losses & kSplitAtSpace) != 0) {
        reasons << QStringLiteral("значение разделено по пробелу");
    }
    if ((losses & kJoinedValues) != 0) {
        reasons << QStringLiteral("два значения слиты: после запятой нет пробела");
    }
    if ((losses & kOddLengthDrop) != 0) {
        reasons << QStringLiteral("последний знак строки нечётной длины отброшен");
    }
    if ((losses & kEmptyKey) != 0) {
        reasons << QStringLiteral("пустой ключ при значениях: значения сдвинуты влево");
    }
    if ((losses & kOtherChange) != 0) {
        reasons << QStringLiteral("строка будет записана иначе");
    }
    return reasons.join(QStringLiteral("; "));
}

QStringList DescribeLoadFinding(const LoadFinding& finding, TextEncoding encoding) {
    QStringList entries;
    if (finding.DifferingLines() > 0) {
        entries << QStringLiteral("Строк, которые будут записаны иначе: %1.")
                       .arg(finding.DifferingLines());
        for (const FoundLine& line : finding.FirstLines()) {
            // One arg() call with four texts fills the places in a single pass, so a "%1" inside a
            // line of the file stays as it is. Chained calls would replace it.
            entries << QStringLiteral("Строка %1 (%2):\n    в файле: %3\n    будет: %4")
                           .arg(QString::number(line.number), DescribeLineLosses(line.losses),
                                Shown(line.inFile, encoding), Shown(line.written, encoding));
        }
        if (finding.DifferingLines() > finding.FirstLines().size()) {
            entries << QStringLiteral("и другие строки");
        }
    }
    if (finding.BytesAfterNul() > 0) {
        entries << QStringLiteral("Конец файла после нулевого байта не прочитан (байт: %1).")
                       .arg(finding.BytesAfterNul());
    }
    return entries;
}

// Does not test for an empty finding, which would show the heading alone. Blocks until the box is
// closed.
void ShowLoadFinding(QWidget* parent, const QString& path, const LoadFinding& finding,
                     TextEncoding encoding) {
    const QString text =
        QStringLiteral("Таблица не сохранит всё, что есть в файле \"%1\":\n\n").arg(path) +
        DescribeLoadFinding(finding, encoding).join(QStringLiteral("\n\n"));
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace tablitsa
