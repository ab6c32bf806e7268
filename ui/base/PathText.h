#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

namespace tablitsa {

// A path as the file system takes it (bytes) and as the user reads it.
inline std::string PathBytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

inline QString ShownPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace tablitsa
