/*
 * Converts between Windows-1251 bytes and Unicode text through Qt's codecs, and builds the
 * byte-to-UTF-8 map by decoding each byte value on its own.
 */
#include "Cp1251.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

#include "TextCodec.h"

namespace tablitsa {

namespace {
constexpr const char* kCodePage = "windows-1251";
}

QString DecodeCp1251(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    QStringDecoder decoder(kCodePage);
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::optional<std::string> EncodeCp1251(const QString& text) {
    return EncodeChecked(QStringEncoder(kCodePage), text);
}

CellStore::ByteMap Utf8OfCp1251Bytes() {
    CellStore::ByteMap map;
    for (std::size_t b = 0; b < map.size(); ++b) {
        const char byte = static_cast<char>(b);
        // A byte is a whole character here: 0xC0 gives U+0410, kept as the two bytes D0 90.
        map[b] = DecodeCp1251(std::string_view(&byte, 1)).toStdString();
    }
    return map;
}

}  // namespace tablitsa
