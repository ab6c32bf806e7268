#pragma once

#include <QString>
#include <QValidator>

#include <cstddef>
#include <functional>

#include "ui/base/TextCodec.h"

class QLineEdit;

namespace tablitsa {

// Keeps out of a cell or a column name what its table file cannot carry: the
// format's separators (space, comma, both parentheses), control characters
// (U+0000 to U+001F), the byte-order mark U+FEFF (a paste or a file start
// drops it) and characters the table's encoding cannot carry. Typed
// separators are refused; a paste keeps its other characters and drops them.
// A text with a character outside the encoding is refused whole, and so is a
// text whose bytes the table's row has no room for. Each refusal is said
// once, in a tool tip at the field.
//
// Only what the user puts in is checked: text the field already holds, or is
// given by the program through Adopt(), stays as it is.
class CellTextValidator : public QValidator {
    Q_OBJECT
public:
    // Gives the codec of the table the field's text goes into, asked at each
    // check, so that a table loaded meanwhile is followed.
    using CodecSource = std::function<const TextCodec&()>;
    // Whether the field's whole text, of this many bytes encoded, fits in
    // its row; asked at each check.
    using RoomSource = std::function<bool(std::size_t bytes)>;

    // Checks the input of `field`, which owns the validator, against the
    // encoding `codec` gives, and against `room` when given.
    CellTextValidator(QLineEdit* field, CodecSource codec, RoomSource room = {});

    // `text` is about to be set into the field by the program: take it as it
    // is, whatever it holds.
    void Adopt(const QString& text) const { known_ = text; }

    State validate(QString& input, int& pos) const override;

    static bool IsRefusedCharacter(QChar ch);
    // Why a text with no room in its row is refused.
    static QString NoRoomReason();

signals:
    // A refusal, with its reason in Russian, as the tool tip shows it.
    void Refused(const QString& reason);

private:
    void Refuse(const QString& reason) const;

    QLineEdit* field_;
    CodecSource codec_;
    RoomSource room_;
    mutable QString known_;  // the text last let through
};

}  // namespace tablitsa
