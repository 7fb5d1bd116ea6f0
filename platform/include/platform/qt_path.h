// File names between Qt's texts and std::filesystem paths: the bytes of a path are the
// system's file-name encoding of the text (QFile::encodeName, UTF-8 here), so a name taken
// from a dialog or a folder listing names the same file both ways.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <filesystem>

namespace platform {

inline std::filesystem::path toPath(const QString& name) {
    return std::filesystem::path(QFile::encodeName(name).toStdString());
}

inline QString toQString(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

}  // namespace platform
