// Helpers of the installer tests: archives made with libzip, files, a link opener that records.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <vector>

#include "installer/runner.h"

namespace installer::test {

struct ZipItem {
    QString name;
    QByteArray data;          // file content, or the target of a link
    uint32_t mode = 0100644;  // Unix mode (type bits included)
};
// Writes a ZIP archive with these entries; fails the test when libzip refuses.
void makeZip(const QString& path, const std::vector<ZipItem>& items);
void writeFile(const QString& path, const QByteArray& data, int mode = 0644);

// A link opener that only records the addresses it is asked to open.
class Recorder : public TLinkOpener {
public:
    QList<QUrl> opened;
    bool open(const QUrl& u) override {
        opened << u;
        return true;
    }
};

}  // namespace installer::test
