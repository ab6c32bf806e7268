/*
 * Checks the conversion between QString and code page 1251 in both directions: fixed pairs, then
 * each byte but zero, then characters the code page lacks. EncodeCp1251 returns an optional, so
 * comparing it with a string also fails when the text was refused.
 */
#include "ui/base/TextCodec.h"

#include <gtest/gtest.h>

using tablitsa::DecodeCp1251;
using tablitsa::EncodeCp1251;

TEST(Cp1251, CyrillicAndSymbolsRoundTrip) {
    struct Case {
        QString text;
        std::string bytes;
    } cases[] = {
        {QStringLiteral("Жук"), "\xC6\xF3\xEA"},
        {QStringLiteral("АЯая"), "\xC0\xDF\xE0\xFF"},
        {QStringLiteral("Ёё"), "\xA8\xB8"},
        {QStringLiteral("€№"), "\x88\xB9"},
        {QStringLiteral("Name 1,5 (x)"), "Name 1,5 (x)"},
        {QString(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeCp1251(c.text), c.bytes) << c.text.toStdString();
        EXPECT_EQ(DecodeCp1251(c.bytes), c.text) << c.text.toStdString();
    }
}

TEST(Cp1251, EveryByteDecodesAndEncodesBack) {
    // 0x98 is included although the code page assigns it no character, so it too must decode to
    // one unit and come back unchanged.
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const QString text = DecodeCp1251(byte);
        EXPECT_EQ(text.size(), 1) << b;
        EXPECT_EQ(EncodeCp1251(text), byte) << "byte " << b;
    }
}

TEST(Cp1251, CharactersOutsideTheCodePageAreRefused) {
    // In the last text one foreign character among good ones is enough to refuse the whole.
    const QString refused[] = {QStringLiteral("✓"), QStringLiteral("日本"), QStringLiteral("Ωmega"),
                               QStringLiteral("ok \U0001F600")};
    for (const auto& text : refused) {
        EXPECT_FALSE(EncodeCp1251(text).has_value()) << text.toStdString();
    }
    // An earlier refusal does not leak into the next text.
    EXPECT_EQ(EncodeCp1251(QStringLiteral("да")), "\xE4\xE0");
}
