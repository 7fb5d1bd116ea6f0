// The main window against a daemon of the test's own: a program folder with the built
// resource and language files, and a context with a scripted prompter, real processes and
// the daemon's drive table. A test adds what it needs to ctx_ and makes the window.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/disk_library.h"
#include "create_test_support.h"
#include "daemon_fixture.h"
#include "platform/drive_services.h"
#include "platform/process_launcher.h"
#include "program_folder.h"
#include "temp_dir.h"
#include "testing/fake_prompter.h"
#include "ui/app_context.h"
#include "ui/uikit_text_feed.h"

namespace sablewarden::testing {

class DaemonWindowFixture : public ::testing::Test {
protected:
    // Skips where /dev/fuse cannot be opened; a derived SetUp returns when IsSkipped() or
    // HasFatalFailure() after calling this one.
    void SetUp() override {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse cannot be opened here";
        std::string why;
        ASSERT_TRUE(daemon_.start(&why)) << why;
        testprog::copyBuilt(dir_, {"Sablewarden.rsrc", "Lang_DE.rsrc", "Lang_EN.rsrc"});
        std::filesystem::create_directories(dir_ / "Data");
        std::filesystem::create_directories(dir_ / "images");
        driveMap_ = std::make_unique<platform::DaemonDriveMap>(daemon_.runtime());
        ctx_.programFolder = create_test::q(dir_.path()) + QLatin1Char('/');
        ctx_.userLanguage = 1033;
        ctx_.languageList = {QStringLiteral("1033\\Lang_EN.rsrc\\English")};
        ctx_.loadDiskLibrary = [](const QString&) { return app::LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR)); };
        ctx_.prompter = &prompter_;
        ctx_.launcher = &launcher_;
        ctx_.driveMap = driveMap_.get();
    }

    tessarind_testing::DaemonProcess daemon_;
    testing_support::TempDir dir_;
    std::unique_ptr<platform::DaemonDriveMap> driveMap_;
    platform::QtProcessLauncher launcher_;
    ui::AppContext ctx_;
    ui::UikitTextFeed feed_{ctx_.texts};  // the message box and hint windows read the same texts
    FakePrompter prompter_;
};

}  // namespace sablewarden::testing
