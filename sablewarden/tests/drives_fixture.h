// The fakes a drive list's model works with in tests, and a context that hands them over:
// shared by the model's own tests and those of the services built on it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/auto_mount.h"
#include "app/drives_model.h"
#include "common/crypt_cipher.h"
#include "platform/fakes.h"
#include "temp_dir.h"
#include "testing/fake_disk_library.h"
#include "testing/fake_prompter.h"
#include "testing/library_drive_map.h"

namespace sablewarden::testing {

// Stands for the internal key (41 bytes like it) that enciphers the drive list's files.
inline const std::string kDrivesTestKey = "0123456789abcdefghijklmnopqrstuvwxyzABCDE";

class DrivesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"Data", "Apps", "img"}) std::filesystem::create_directories(dir / d);
        cipher->initKey(kDrivesTestKey);
        library.setTakenLetters("CD");
        library.setLetterFallback(true);
        folders.root = dir / "drives";
    }
    // The context on these fakes, with texts "T<id>", a running driver that is never busy,
    // a history that saves and no waiting; a test changes what it needs before making the model.
    app::DrivesContext drivesContext() {
        app::DrivesContext c;
        c.library = &library;
        c.prompter = &prompter;
        c.driveMap = &map;
        c.driveFolders = &folders;
        c.launcher = &launcher;
        c.shell = &shell;
        c.listCipher = cipher.get();
        c.internalKey = [] { return core::SecureString(kDrivesTestKey.begin(), kDrivesTestKey.end()); };
        c.dataFolder = dir / "Data";
        c.appsFolder = dir / "Apps";
        c.text = [](int id) { return QStringLiteral("T%1").arg(id); };
        c.autoMount = &autoMount;
        c.driverRunning = [] { return true; };
        c.busy = [] { return false; };
        c.setBusy = [](bool) {};
        c.saveHistory = [] { return true; };
        c.sleep = [](int) {};
        return c;
    }

    testing_support::TempDir dir;
    FakeDiskLibrary library;
    FakePrompter prompter;
    LibraryDriveMap map{library, "CD"};
    platform::RecordingDriveFolders folders;
    platform::RecordingProcessLauncher launcher;
    platform::RecordingShellOpener shell;
    std::unique_ptr<common::CryptCipher> cipher = common::makeCryptCipher();
    app::AutoMountList autoMount;
};

}  // namespace sablewarden::testing
