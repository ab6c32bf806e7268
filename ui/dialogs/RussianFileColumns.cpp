/*
 * Replaces the display text of the size, type and date columns of a QFileSystemModel and lets
 * everything else through unchanged. data() maps the proxy index to the source, reads the file's
 * info there and formats it with the static helpers.
 */
#include "ui/dialogs/RussianFileColumns.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QLocale>
#include <QMimeDatabase>

#include <iterator>

namespace tablitsa {

namespace {

// The columns of Qt's file system model.
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;
constexpr qint64 kKibibyte = 1024;

QLocale Russian() {
    return QLocale(QLocale::Russian, QLocale::Russia);
}

}  // namespace

QString RussianFileColumns::Size(qint64 bytes) {
    if (bytes < kKibibyte) {
        const qint64 tens = bytes % 100;
        const qint64 ones = bytes % 10;
        // «байт» serves both 1 and the many form, so only `few` needs testing: 22 gives «байта»,
        // 112 gives «байт» because its last two digits are 12.
        const bool few = ones >= 2 && ones <= 4 && (tens < 12 || tens > 14);
        return QStringLiteral("%1 %2").arg(bytes).arg(few ? QStringLiteral("байта")
                                                          : QStringLiteral("байт"));
    }
    // Qt gives the units in English whatever the locale.
    static const char16_t* const kUnits[] = {u"КиБ", u"МиБ", u"ГиБ", u"ТиБ", u"ПиБ", u"ЭиБ"};
    double amount = static_cast<double>(bytes) / kKibibyte;
    std::size_t unit = 0;
    // Stops at the last unit so that kUnits is never overrun. 1536 bytes give «1,50 КиБ»; 1048576
    // pass through 1024 КиБ and give «1,00 МиБ».
    while (amount >= kKibibyte && unit + 1 < std::size(kUnits)) {
        amount /= kKibibyte;
        ++unit;
    }
    return Russian().toString(amount, 'f', 2) + u' ' + QString::fromUtf16(kUnits[unit]);
}

QString RussianFileColumns::FolderType() {
    return QStringLiteral("Папка");
}

QString RussianFileColumns::Date(const QDateTime& when) {
    return Russian().toString(when, QLocale::ShortFormat);
}

QVariant RussianFileColumns::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr || index.column() < kSizeColumn ||
        index.column() > kDateColumn) {
        return QIdentityProxyModel::data(index, role);
    }
    // The file system model understands only its own indexes, hence the mapping.
    const QFileInfo info = files->fileInfo(mapToSource(index));
    switch (index.column()) {
        case kSizeColumn:
            return info.isDir() ? QString() : Size(info.size());
        case kTypeColumn:
            return info.isDir() ? FolderType() : QMimeDatabase().mimeTypeForFile(info).comment();
        // Only the date column can get here, as the check above lets through columns 1 to 3.
        default:
            return Date(info.lastModified());
    }
}

}  // namespace tablitsa
