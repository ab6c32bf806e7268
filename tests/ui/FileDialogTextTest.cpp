#include <QFileSystemModel>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include "RussianFileColumns.h"
#include "ScratchFiles.h"
#include "TableFileDialog.h"

using namespace tablitsa;

// The file dialog's sizes with their Russian plural forms, and its types and
// dates in Russian, whatever the system's locale.
TEST(FileDialogTexts, SizesTypesAndDatesAreRussian) {
    const struct Size {
        qint64 bytes;
        const char* shown;
    } sizes[] = {
        {0, "0 байт"},     {1, "1 байт"},        {2, "2 байта"},     {4, "4 байта"},
        {5, "5 байт"},     {11, "11 байт"},      {12, "12 байт"},    {22, "22 байта"},
        {110, "110 байт"}, {1023, "1023 байта"}, {1178, "1,15 КиБ"},
    };
    for (const Size& s : sizes) {
        EXPECT_EQ(RussianFileColumns::Size(s.bytes), QString::fromUtf8(s.shown)) << s.bytes;
    }

    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tablitsa::test::WriteFile(dir.filePath("t.txt").toStdString(), std::string(110, 'x'));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    TableFileDialog dialog(nullptr, TableFileDialog::Kind::Open);
    auto* files = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
    dialog.setDirectory(dir.path());
    ASSERT_TRUE(loaded.wait(5000) || loaded.count() > 0);
    const auto shown = [&](const QString& name, int column) {
        const QModelIndex at = files->index(dir.filePath(name)).siblingAtColumn(column);
        return dialog.proxyModel()->mapFromSource(at).data().toString();
    };
    EXPECT_EQ(shown("t.txt", 1), QStringLiteral("110 байт"));
    EXPECT_EQ(shown("sub", 2), QStringLiteral("Папка"));
    EXPECT_TRUE(shown("t.txt", 3).contains(QRegularExpression(R"(^\d\d\.\d\d\.\d{4})")))
        << shown("t.txt", 3).toStdString();
    QLocale::setDefault(before);
}
