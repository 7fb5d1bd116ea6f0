/*
 * Implements the mount service on the drive list's model. Each call forwards to DrivesModel, and
 * does nothing or returns an empty result when no model was given. The first successful load of
 * the mount list also starts the volume watcher. Its handler reloads the list on every change and,
 * when a volume arrives, reports the files of its root folder. Chosen images and auto-mount dialog
 * entries go into the history before they pass through MountImageFile. MountImageFile fills a
 * MountRequest, including the model's focused row and CD-ROM choice, and always emits mounted with
 * the resulting letter.
 */
#include "app/mount_service.h"

#include <utility>

#include "app/drives_model.h"
#include "app/image_history.h"
#include "app/services.h"
#include "common/helpers.h"
#include "platform/drives.h"

namespace sablewarden::app {

namespace fs = std::filesystem;

DrivesMountService::DrivesMountService(MountServiceContext context) : ctx_(std::move(context)) {}

DrivesMountService::~DrivesMountService() {
    // Needed because the watcher's handler captures this. A service that never started the watcher
    // does not stop it.
    if (watching_) ctx_.volumeWatcher->stop();
}

ListLoad DrivesMountService::LoadMountList() {
    DrivesModel* model = ctx_.drives;
    // Without a model the list counts as Missing, which ListFileStates lets the exit write.
    if (!model) return ListLoad::Missing;
    const ListLoad state = model->LoadMountList();
    // watching_ takes start's result. A failed start leaves it false, so the next load tries
    // again, while a running watcher is never started twice.
    if (ctx_.volumeWatcher && !watching_) {
        watching_ = ctx_.volumeWatcher->start(
            [this](platform::VolumeChange change, uint32_t mask, const fs::path& folder) {
                volumeChanged(change, mask, folder);
            });
    }
    return state;
}

void DrivesMountService::volumeChanged(platform::VolumeChange change, uint32_t letterMask, const fs::path& folder) {
    DrivesModel* model = ctx_.drives;
    if (!model) return;
    // Every change, whether arrival or removal, rebuilds the list before an arrival's files are
    // looked at.
    model->LoadMountList();
    if (change != platform::VolumeChange::Arrival) return;
    // a key file works by being in the root folder of a volume that arrives: a letter's, or
    // that of a volume without one (a USB stick the desktop mounted, a volume mounted by hand)
    const char letter = common::FirstDriveLetter(letterMask);
    std::vector<fs::path> files;
    if (letter) files = model->VolumeRootFiles(letter);
    else if (!folder.empty()) files = DrivesModel::FolderFiles(folder);
    // A volume with no files in its root emits nothing.
    if (files.empty()) return;
    QStringList names;
    for (const fs::path& file : files) names << QString::fromStdString(file.string());
    emit volumeArrived(names);
}

void DrivesMountService::MountImageFile(const QString& path, std::optional<std::string_view> password,
                                        uint16_t flags, bool portable, bool noAutoMount,
                                        const QString& startProgram) {
    DrivesModel* model = ctx_.drives;
    if (!model) return;
    MountRequest r;
    r.path = path;
    r.password = password;
    r.flags = flags;
    r.portable = portable;
    r.noAutoMount = noAutoMount;
    r.startProgram = startProgram;
    // A null program state means the mount does not wait.
    r.waitForDrive = ctx_.program && ctx_.program->waitForDrive;
    r.focusedLetter = model->focusedLetter();
    r.cdRomChoice = model->cdRomChoice();
    const char letter = model->MountImageFile(r);
    emit mounted(letter);
}

bool DrivesMountService::IsImageMounted(const QString& path) {
    const DrivesModel* model = ctx_.drives;
    return model && model->IsImageMounted(path);
}

std::vector<QString> DrivesMountService::mountedImagePaths() {
    const DrivesModel* model = ctx_.drives;
    return model ? model->mountedImagePaths() : std::vector<QString>{};
}

void DrivesMountService::setDriveRowChecked(const QString& imagePath, bool checked) {
    if (DrivesModel* model = ctx_.drives) model->setRowChecked(imagePath, checked);
}

std::vector<AutoMountDriveRow> DrivesMountService::driveRows() {
    std::vector<AutoMountDriveRow> rows;
    const DrivesModel* model = ctx_.drives;
    if (!model) return rows;
    for (const QString& p : model->mountedImagePaths()) {
        // Defaults to letter 0, unticked and algorithm 0 when no mounted row has exactly this
        // path.
        AutoMountDriveRow r{p, 0, false, 0};
        for (const DriveRow& d : model->rows()) {
            if (d.record.mounted() && d.record.imagePath() == p) {
                r.letter = d.record.Letter;
                r.checked = d.checked;
                r.algorithm = d.record.Algorithm;
                break;
            }
        }
        rows.push_back(r);
    }
    return rows;
}

std::optional<bool> DrivesMountService::unmountImageDrive(const QString& imagePath) {
    for (const AutoMountDriveRow& r : driveRows()) {
        // Matched by SameImage rather than by spelling. Only the first matching row is tried.
        if (!SameImage(r.imagePath, imagePath)) continue;
        // a drive whose row is not known cannot be unmounted here: its image is not deleted
        return r.letter != 0 && ctx_.drives->UnmountDriveNode(r.letter);
    }
    return std::nullopt;
}

void DrivesMountService::mountFromAutoMountDialog(const QString& imagePath, const QString& startProgram,
                                                  uint16_t flags) {
    // the image goes into the history field and the history; the start program applies to
    // this mount only
    emit imageChosen(imagePath);
    if (DrivesModel* model = ctx_.drives) model->AddToHistory(imagePath);
    // Not portable and not marked noAutoMount. A nullopt password lets the mount road ask the
    // user.
    MountImageFile(imagePath, std::nullopt, flags, false, false, startProgram);
}

void DrivesMountService::mountChosenImage(const QString& path) {
    DrivesModel* model = ctx_.drives;
    if (!model) return;
    model->AddToHistory(path);
    const AutoMountMatch m = model->FindAutoMountEntry(path);
    // The auto-mount entry's letter index goes into the flags, and its start program applies to
    // this mount.
    MountImageFile(path, std::nullopt, mountFlags(0, m.letterIndex, false, false), false, false, m.startProgram);
    // Saved after the mount attempt, whether or not a drive was mounted.
    if (ctx_.imageHistory) ctx_.imageHistory->save();
}

void DrivesMountService::UnmountAll() {
    if (DrivesModel* model = ctx_.drives) model->UnmountAll();
}

}  // namespace sablewarden::app
