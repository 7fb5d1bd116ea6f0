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

}  // namespace
