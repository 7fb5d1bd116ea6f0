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

namespace sablewarden::app {
class DiskLibrary;
class Prompter;
}  // namespace sablewarden::app

namespace sablewarden::ui {

struct AutoMountDialogHost {
    app::Prompter* prompter = nullptr;
    app::DiskLibrary* library = nullptr;
    QString appsFolder;                       // the "Apps" folder, with a trailing '/'
    std::function<QString(int)> text;         // a language text by id
    std::function<uint16_t()> language;       // the current language id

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

    QString Text(int id) const { return text ? text(id) : QString(); }
    uint16_t Language() const { return language ? language() : 0; }
    std::vector<app::AutoMountDriveRow> DriveRows() const { return driveRows ? driveRows() : std::vector<app::AutoMountDriveRow>{}; }
    std::vector<app::AutoMountCertificate> Certificates() const {
        return certificates ? certificates() : std::vector<app::AutoMountCertificate>{};
    }
};

// Text ids of the auto-mount dialogs (the language files hold the texts).
namespace amtext {
inline constexpr int AnyLetter = 256;
inline constexpr int SelectImageTitle = 134;
inline constexpr int ImageFilter = 146;
inline constexpr int DrivesFrame = 338;
inline constexpr int AddButton = 375;
inline constexpr int EditButton = 376;
inline constexpr int RemoveButton = 377;
inline constexpr int MountButton = 386;
inline constexpr int Caption = 412;
inline constexpr int SelectButton = 432;
inline constexpr int CdRomBox = 443;
inline constexpr int DriveColumn = 484;
inline constexpr int ImageColumn = 485;
inline constexpr int Hint = 498;
inline constexpr int Header = 499;
inline constexpr int OkButton = 500;
inline constexpr int CancelButton = 501;
inline constexpr int AddHeader = 567;
inline constexpr int EditHeader = 568;
inline constexpr int AtStartBox = 569;
inline constexpr int LetterLabel = 570;
inline constexpr int StartProgramFrame = 571;
inline constexpr int DeleteFailed = 573;
inline constexpr int ConfirmDeleteImage = 577;
inline constexpr int ConfirmDeleteCertificate = 588;
inline constexpr int StartPrograms = 629;
inline constexpr int StartFileFilter = 630;
// texts of this program's own
inline constexpr int ListUnreadable = 3200;
inline constexpr int ListDamaged = 3201;
inline constexpr int ListNotSaved = 3202;
inline constexpr int NoKeyFileCopy = 3203;
}  // namespace amtext

}  // namespace sablewarden::ui
