/*
 * Converts cell bytes to Unicode text and back for the two table encodings. CodecFor hands out a
 * shared codec object; the Windows-1251 one forwards to the free functions here, and both encode
 * through EncodeChecked, which turns an encoder error into nullopt.
 */
#include "ui/base/TextCodec.h"

#include <QByteArray>
#include <QStringDecoder>

namespace tablitsa {

namespace {

// Not a member of QStringConverter::Encoding, so the converters are made by name.
constexpr const char* kCodePage = "windows-1251";

class Windows1251Codec final : public TextCodec {
public:
    QString Decode(std::string_view bytes) const override { return DecodeCp1251(bytes); }
    std::optional<std::string> Encode(const QString& text) const override {
        return EncodeCp1251(text);
    }
    QString Name() const override { return QStringLiteral("Windows-1251"); }
};

class Utf8Codec final : public TextCodec {
public:
    QString Decode(std::string_view bytes) const override {
        // A cell may begin with U+FEFF: shown and edited as it is, never
        // skipped as a byte-order mark.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    std::optional<std::string> Encode(const QString& text) const override {
        // Only a lone surrogate half fails.
        return EncodeChecked(QStringEncoder(QStringEncoder::Utf8), text);
    }
    QString Name() const override { return QStringLiteral("UTF-8"); }
};

}  // namespace

// The error flag is read after encode() has run; on error the bytes produced are dropped, so a
// caller never gets a partly replaced text.
std::optional<std::string> EncodeChecked(QStringEncoder encoder, const QString& text) {
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        return std::nullopt;
    }
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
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

// The index is the byte value: 0xC0 decodes to U+0410 and is stored as the two bytes D0 90. The
// explicit length of 1 lets the zero byte through as well.
CellStore::ByteMap Utf8OfCp1251Bytes() {
    CellStore::ByteMap map;
    for (std::size_t b = 0; b < map.size(); ++b) {
        const char byte = static_cast<char>(b);
        map[b] = DecodeCp1251(std::string_view(&byte, 1)).toStdString();
    }
    return map;
}

// Returns a reference to a function-local static, so callers may keep it and must not delete it. A
// value matching neither case gets the Windows-1251 codec.
const TextCodec& CodecFor(TextEncoding encoding) {
    // Stateless, so one of each serves every window.
    static const Windows1251Codec windows1251;
    static const Utf8Codec utf8;
    switch (encoding) {
        case TextEncoding::Utf8:
            return utf8;
        case TextEncoding::Windows1251:
            break;
    }
    return windows1251;
}

}  // namespace tablitsa
