// What the windows share besides the seams: the program's own state while it runs, and the
// services that cross pages (mounting, auto-mount, certificates, the image history, the
// settings, the password lists). The composition root beside the program's start
// (src/services.h) makes them once, before the main window, wires them to each other and
// hands them to the window; tests make them the same way, with fakes in place of some.
// In the running program no pointer here is null.
//
// A service never calls back into a page: a page passes what it knows as arguments and
// listens to the service's signals.
#pragma once

#include <memory>

#include "app/disk_library.h"
#include "app/list_files.h"
#include "app/preferences.h"

namespace sablewarden::app {

class AutoMountService;
class CertificateService;
class DrivesModel;
class ImageHistory;
class MountService;
class PasswordListHistory;
class PasswordListModel;
class SettingsModel;
class SettingsService;

// What the running program knows of itself, shared by the main window and the services.
struct ProgramState {
    // The disk library, checked and loaded at start; the main window ends the program at
    // its first paint when it is not loaded.
    std::unique_ptr<DiskLibrary> library;
    DiskLibrary* loadedLibrary() const { return library && library->loaded() ? library.get() : nullptr; }
    // Whether the disk service answered at the main window's creation.
    bool driverRunning = false;
    // Set while a mount runs or an image is made: further mount and create requests do
    // nothing.
    bool busy = false;
    // The program was started with "/showmount" and its window is hidden now: a mount
    // waits for the new drive's folder and starts nothing.
    bool waitForDrive = false;
    // "Preferences.prf", read at the main window's creation and written at its end.
    Preferences preferences;
    // How each list file was found at start (a file that could not be read is kept).
    ListFileStates listStates;
};

struct Services {
    ProgramState* program = nullptr;
    // The drive list with "MountList.lst" and the image history's entries.
    DrivesModel* drives = nullptr;
    MountService* mounts = nullptr;
    AutoMountService* autoMounts = nullptr;
    CertificateService* certificates = nullptr;
    ImageHistory* imageHistory = nullptr;
    SettingsService* settings = nullptr;
    // The settings the settings page shows; null without a prompter or InternalKey.
    SettingsModel* settingsModel = nullptr;
    PasswordListHistory* passwordHistory = nullptr;
    // The password lists the password page shows; null without a prompter.
    PasswordListModel* passwordLists = nullptr;
};

}  // namespace sablewarden::app
