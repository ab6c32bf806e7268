#pragma once

#include <QDateTime>
#include <QIdentityProxyModel>
#include <QString>

namespace tablitsa {

// Qt's file dialog shows sizes, types and dates in the system's language and
// «110 байты» even in Russian: this proxy over its file system model gives
// them in Russian, with the plural forms right, whatever the locale.
class RussianFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override;

    // «1 байт», «2 байта», «110 байт», «1,15 КиБ».
    static QString Size(qint64 bytes);
    // The type shown for a folder.
    static QString FolderType();
    // «17.12.2025 22:07».
    static QString Date(const QDateTime& when);
};

}  // namespace tablitsa
