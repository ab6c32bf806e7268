#include "ui/grid/CellTextValidator.h"

#include <QLineEdit>
#include <QToolTip>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "table/store/CellStore.h"

namespace tablitsa {

namespace {

const QString kSeparatorReason = QStringLiteral(
    "Пробелы, запятые, скобки и управляющие знаки разделяют значения в файле таблицы "
    "и не вводятся");
// The byte-order mark: a paste drops it at the start of a text, and a file
// drops it at its start; kept out everywhere alike.
constexpr char16_t kByteOrderMark = u'\uFEFF';
const QString kByteOrderMarkReason = QStringLiteral(
    "Невидимый знак U+FEFF (метка порядка байтов) теряется при вставке и в файле таблицы "
    "и не вводится");
QString CodePageReason(const TextCodec& codec) {
    return QStringLiteral("Этих знаков нет в кодировке %1, в которой хранится таблица")
        .arg(codec.Name());
}

}  // namespace

CellTextValidator::CellTextValidator(QLineEdit* field, CodecSource codec, RoomSource room)
    : QValidator(field), field_(field), codec_(std::move(codec)), room_(std::move(room)) {
    // QLineEdit cuts a text set or pasted past 32,767 characters without a
    // word; a cell holds any length the store does.
    field->setMaxLength(std::numeric_limits<int>::max());
}

QString CellTextValidator::NoRoomReason() {
    return QStringLiteral("Текст не помещается в строку таблицы: в одной строке не более %1 байт")
        .arg(CellStore::kMaxRowBytes);
}

bool CellTextValidator::IsRefusedCharacter(QChar ch) {
    return ch.unicode() < 0x20 || ch == u' ' || ch == u',' || ch == u'(' || ch == u')' ||
           ch == kByteOrderMark;
}

QValidator::State CellTextValidator::validate(QString& input, int& pos) const {
    // The part that differs from the text let through last is what was put in;
    // the rest was checked before or came from the program.
    const qsizetype most = std::min(input.size(), known_.size());
    qsizetype prefix = 0;
    while (prefix < most && input[prefix] == known_[prefix]) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < most - prefix &&
           input[input.size() - 1 - suffix] == known_[known_.size() - 1 - suffix]) {
        ++suffix;
    }
    const qsizetype end = input.size() - suffix;
    if (prefix == end) {
        known_ = input;  // only deleted, or nothing changed
        return Acceptable;
    }

    QString kept;
    qsizetype droppedBeforeCursor = 0;
    bool onlyMarks = true;  // of what was dropped
    for (qsizetype i = prefix; i < end; ++i) {
        if (IsRefusedCharacter(input[i])) {
            droppedBeforeCursor += i < pos ? 1 : 0;
            onlyMarks &= input[i] == kByteOrderMark;
        } else {
            kept += input[i];
        }
    }
    const bool dropped = kept.size() != end - prefix;
    const QString& reason = onlyMarks ? kByteOrderMarkReason : kSeparatorReason;
    if (dropped && kept.isEmpty()) {
        Refuse(reason);
        return Invalid;
    }
    const TextCodec& codec = codec_();
    if (!codec.Encode(kept)) {
        Refuse(CodePageReason(codec));
        return Invalid;
    }
    const QString result = dropped ? input.left(prefix) + kept + input.right(suffix) : input;
    if (room_) {
        const std::optional<std::string> bytes = codec.Encode(result);
        if (bytes && !room_(bytes->size())) {
            Refuse(NoRoomReason());
            return Invalid;
        }
    }
    if (dropped) {
        input = result;
        pos = static_cast<int>(std::max<qsizetype>(0, pos - droppedBeforeCursor));
        Refuse(reason);
    }
    known_ = input;
    return Acceptable;
}

void CellTextValidator::Refuse(const QString& reason) const {
    auto* self = const_cast<CellTextValidator*>(this);
    emit self->Refused(reason);
    if (field_ != nullptr && field_->isVisible()) {
        const QPoint at = field_->mapToGlobal(QPoint(0, field_->height()));
        QToolTip::showText(at, reason, field_);
    }
}

}  // namespace tablitsa
