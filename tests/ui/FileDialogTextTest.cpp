#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <string>

#include "ScratchFiles.h"
#include "UiTestSupport.h"
#include "ui/dialogs/RussianFileColumns.h"
#include "ui/dialogs/TableFileDialog.h"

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

// At its opening size each dialog shows the detail view's columns whole: every
// section as wide as its title and the widest text it shows, and all of them
// inside the view, whatever the language of the file types.
TEST(FileDialogColumns, OpenWideEnoughForEveryColumn) {
    constexpr qint64 kMebibyteAndMore = 1'200'000;
    constexpr int kColumns = 4;
    constexpr int kLoadMs = 5000;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tablitsa::test::WriteFile(dir.filePath("t.txt").toStdString(), std::string(110, 'x'));
    tablitsa::test::WriteFile(dir.filePath("big.txt").toStdString(),
                              std::string(kMebibyteAndMore, 'x'));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));

    const QLocale before;
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::Russian, QLocale::Russia)}) {
        QLocale::setDefault(locale);
        // The columns as Qt's settings of the last dialog left them, and as
        // narrow as a user can make them.
        for (const bool narrow : {false, true}) {
            for (const auto kind : {TableFileDialog::Kind::Open, TableFileDialog::Kind::Save}) {
                SCOPED_TRACE(locale.name().toStdString() +
                             (kind == TableFileDialog::Kind::Open ? " open" : " save") +
                             (narrow ? ", narrow columns" : ""));
                TableFileDialog dialog(nullptr, kind);
                dialog.setDirectory(dir.path());
                auto* header = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))->header();
                for (int column = 0; narrow && column < kColumns; ++column) {
                    header->resizeSection(column, header->minimumSectionSize());
                }
                const auto check = [&](QWidget* modal) {
                    auto* view = modal->findChild<QTreeView*>(QStringLiteral("treeView"));
                    ASSERT_NE(view, nullptr);
                    ASSERT_TRUE(view->isVisible());
                    QElapsedTimer waited;
                    waited.start();
                    while (view->model()->rowCount(view->rootIndex()) < 3 &&
                           waited.elapsed() < kLoadMs) {
                        QTest::qWait(10);
                    }
                    ASSERT_EQ(view->model()->rowCount(view->rootIndex()), 3);
                    QApplication::processEvents();
                    // The tree view's own measure of its items, public in its base.
                    const QAbstractItemView* items = view;
                    for (int column = 0; column < kColumns; ++column) {
                        EXPECT_FALSE(header->isSectionHidden(column)) << column;
                        const int needed = std::max(items->sizeHintForColumn(column),
                                                    header->sectionSizeHint(column));
                        EXPECT_GE(header->sectionSize(column), needed)
                            << "column " << column << " «"
                            << header->model()
                                   ->headerData(column, Qt::Horizontal)
                                   .toString()
                                   .toStdString()
                            << "»";
                    }
                    EXPECT_LE(header->length(), view->viewport()->width());
                    const QRect available = modal->screen()->availableGeometry();
                    EXPECT_TRUE(available.contains(modal->frameGeometry()));
                };
                tablitsa::test::ModalHandler handler([&](QWidget* modal) {
                    check(modal);
                    static_cast<QDialog*>(modal)->reject();
                });
                EXPECT_FALSE(dialog.Execute().has_value());
                EXPECT_TRUE(handler.Seen());
            }
        }
    }
    QLocale::setDefault(before);
}
