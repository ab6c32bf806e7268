#pragma once

#include <QString>
#include <QStringEncoder>

#include <optional>
#include <string>
#include <string_view>

#include "table/format/TableFormat.h"
#include "table/store/CellStore.h"

namespace tablitsa {

// How one table's cell bytes become the text the window shows, and typed text
// becomes cell bytes. One codec per encoding; the window asks CodecFor for the
// one its table uses instead of deciding case by case.
class TextCodec {
public:
    virtual ~TextCodec() = default;

    // The text the bytes show. Bytes that are not valid in the encoding show
    // as the replacement character; the cell keeps them as they are.
    virtual QString Decode(std::string_view bytes) const = 0;
    // The bytes for `text`, or nullopt when the encoding cannot carry one of
    // its characters.
    virtual std::optional<std::string> Encode(const QString& text) const = 0;
    // The encoding's usual name, for messages: «Windows-1251», «UTF-8».
    virtual QString Name() const = 0;
};

// The codec of `encoding`. Lives as long as the program; never throws.
const TextCodec& CodecFor(TextEncoding encoding);

// `text` encoded by `encoder`, which must be fresh (its error flag survives
// resetState()), or nullopt when the encoding cannot carry one of its
// characters. Every codec encodes through this.
std::optional<std::string> EncodeChecked(QStringEncoder encoder, const QString& text);

// A Windows-1251 table's cell texts are its bytes; the window speaks Unicode.
// These cross between the two for that encoding alone.
QString DecodeCp1251(std::string_view bytes);
// nullopt when the text holds a character that Windows-1251 cannot hold.
std::optional<std::string> EncodeCp1251(const QString& text);

// The UTF-8 bytes of the character each Windows-1251 byte stands for (the
// unassigned 0x98 as U+0098), for recoding a table's cells to UTF-8.
CellStore::ByteMap Utf8OfCp1251Bytes();

}  // namespace tablitsa
