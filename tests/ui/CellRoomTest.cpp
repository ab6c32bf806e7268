#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cstddef>

#include "UiTestSupport.h"
#include "ui/base/TextCodec.h"
#include "ui/grid/CellTextValidator.h"

using namespace tablitsa;

namespace {

// A field whose row has room for `room` bytes: what the store's limit looks
// like at input, without a row of 4 GiB behind it.
struct RoomField {
    RoomField(TextEncoding encoding, std::size_t room) {
        validator = new CellTextValidator(
            &edit, [encoding]() -> const TextCodec& { return CodecFor(encoding); },
            [room](std::size_t bytes) { return bytes <= room; });
        edit.setValidator(validator);
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        QApplication::processEvents();
    }
    QLineEdit edit;
    CellTextValidator* validator;
};

TEST(CellRoom, TextPastTheRowsRoomIsRefusedWithATip) {
    struct Case {
        const char* what;
        TextEncoding encoding;
        QString fits;     // typed first: exactly the room
        QString refused;  // then typed or pasted: one byte too many
    } cases[] = {
        {"Windows-1251, a byte a letter", TextEncoding::Windows1251, QStringLiteral("abЖ"),
         QStringLiteral("d")},
        {"UTF-8 counts bytes, not letters", TextEncoding::Utf8, QStringLiteral("aЖ"),
         QStringLiteral("Ж")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoomField field(c.encoding, 3);
        QSignalSpy refusals(field.validator, &CellTextValidator::Refused);
        test::TypeText(c.fits);
        EXPECT_EQ(field.edit.text(), c.fits);
        EXPECT_EQ(refusals.count(), 0);
        test::TypeText(c.refused);
        EXPECT_EQ(field.edit.text(), c.fits);
        ASSERT_EQ(refusals.count(), 1);
        EXPECT_EQ(refusals[0][0].toString(), CellTextValidator::NoRoomReason());
        EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("не помещается в строку")))
            << QToolTip::text().toStdString();
        // A paste that would pass the room goes in not even in part.
        field.edit.end(false);
        field.edit.backspace();
        QApplication::clipboard()->setText(QStringLiteral("xyz"));
        QTest::keyClick(&field.edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field.edit.text(), c.fits.chopped(1));
        EXPECT_EQ(refusals.count(), 2);
    }
}

}  // namespace
