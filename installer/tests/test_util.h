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

// A link opener that only records the addresses it is asked to open. With noProgram set
// it stands for a desktop without a browser: the outcomes wait in `pending` until the test
// answers them, as the desktop's opener ends some time later.
class Recorder : public TLinkOpener {
public:
    QList<QUrl> opened;
    bool noProgram = false;
    std::vector<Outcome> pending;
    bool open(const QUrl& u, Outcome outcome = {}) override {
        opened << u;
        if (outcome) {
            if (noProgram) pending.push_back(std::move(outcome));
            else outcome(true);
        }
        return true;
    }
};

}  // namespace installer::test
