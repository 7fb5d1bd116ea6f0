// What the two auto-mount dialogs use of the rest of the program, as plain functions that
// the main window fills (tests fill them with recorders). A function left empty means
// "nothing there": no drive rows, no certificates, cancel for questions.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/auto_mount.h"
#include "app/text_service.h"
#include "app/texts/automount.h"
#include "app/texts/shared.h"
#include "app/texts/drives.h"

namespace sablewarden::app {
class DiskLibrary;
class Prompter;
}  // namespace sablewarden::app

namespace sablewarden::ui {

struct AutoMountDialogHost {
    app::Prompter* prompter = nullptr;
    app::DiskLibrary* library = nullptr;
    QString appsFolder;                       // the "Apps" folder, with a trailing '/'
    QString programFolder;                    // where "Sablewarden.rsrc" holds the rows' pictures
    const app::TextService* texts = nullptr;  // the captions and messages; none: empty texts

    // the drive list
    std::function<std::vector<app::AutoMountDriveRow>()> driveRows;
    std::function<void(const QString& imagePath, bool checked)> setDriveRowChecked;
    std::function<void(bool)> setTicksSuppressed;
    // nullopt: no drive holds the image; else whether its drive was unmounted
    std::function<std::optional<bool>(const QString& imagePath)> unmountImage;
    std::function<void(const QString& imagePath, const QString& startProgram, uint16_t flags)> mount;
    std::function<void(const QStringList& imagePaths)> addToHistory;

    // the certificates
    std::function<std::vector<app::AutoMountCertificate>()> certificates;
    std::function<bool(const QString& fileName)> keyFileKnown;
    std::function<bool(const QString& fileName)> deleteCertificate;

    // the delete dialog: nullopt = cancelled, true = the file goes too
    std::function<std::optional<bool>(bool keyProtected)> askDelete;

    QString Text(int id) const { return texts ? texts->text(id) : QString(); }
    std::vector<app::AutoMountDriveRow> DriveRows() const { return driveRows ? driveRows() : std::vector<app::AutoMountDriveRow>{}; }
    std::vector<app::AutoMountCertificate> Certificates() const {
        return certificates ? certificates() : std::vector<app::AutoMountCertificate>{};
    }
};

}  // namespace sablewarden::ui
