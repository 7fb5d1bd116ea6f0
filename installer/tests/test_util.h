// Helpers of the installer tests: a private folder and archives made with libzip.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace installer::test {

struct ZipItem {
    QString name;
    QByteArray data;          // file content, or the target of a link
    uint32_t mode = 0100644;  // Unix mode (type bits included)
};
// Writes a ZIP archive with these entries; fails the test when libzip refuses.
void makeZip(const QString& path, const std::vector<ZipItem>& items);
void writeFile(const QString& path, const QByteArray& data, int mode = 0644);

}  // namespace installer::test
