// The tray requests leave everything that is not an optical drive alone: an ISO file that
// stands in for a disc, another device, a missing path.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/cdrom.h"
#include "temp_dir.h"

namespace {

TEST(Cdrom, OnlyOpticalDrivesAreAskedToMoveTheirTray) {
    testing_support::TempDir dir;
    const auto iso = dir / "disc.iso";
    std::ofstream(iso) << std::string(2048, 'x');
    for (const std::filesystem::path& p : {iso, std::filesystem::path("/dev/null"), dir / "missing"}) {
        EXPECT_EQ(platform::ejectMedia(p), platform::TrayResult::NotOptical) << p;
        EXPECT_EQ(platform::loadMedia(p), platform::TrayResult::NotOptical) << p;
    }
    std::string back;
    std::getline(std::ifstream(iso), back);
    EXPECT_EQ(back, std::string(2048, 'x'));
}

TEST(Cdrom, MediaIsReportedForDiscsAndTheirStandInsOnly) {
    testing_support::TempDir dir;
    const auto iso = dir / "disc.iso";
    std::ofstream(iso) << std::string(2048, 'x');
    EXPECT_EQ(platform::mediaState(iso), platform::MediaState::Present);
    EXPECT_EQ(platform::mediaState(dir / "missing"), platform::MediaState::NotOptical);
    EXPECT_EQ(platform::mediaState("/dev/null"), platform::MediaState::NotOptical);  // not a block device
    EXPECT_EQ(platform::mediaState(dir.path()), platform::MediaState::NotOptical);   // a folder
    // a block device that is not a CD drive, where one can be opened here
    for (const char* block : {"/dev/loop0", "/dev/ram0"}) {
        if (std::ifstream(block).good()) {
            EXPECT_EQ(platform::mediaState(block), platform::MediaState::NotOptical) << block;
        }
    }
}

}  // namespace
