// The tray of an optical drive (a /dev/srN block device): open it for a new disc and
// close it again, through the cdrom ioctls. Anything else (an ISO file standing in for a
// disc in tests, a missing device) is reported as not optical and left alone.
#pragma once

#include <filesystem>

namespace platform {

enum class TrayResult { Done, NotOptical, Failed };

TrayResult ejectMedia(const std::filesystem::path& device);
TrayResult loadMedia(const std::filesystem::path& device);

}  // namespace platform
