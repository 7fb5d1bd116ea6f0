// The tray of an optical drive (a /dev/srN block device): open it for a new disc and
// close it again, through the cdrom ioctls. Anything else (an ISO file standing in for a
// disc in tests, a missing device) is reported as not optical and left alone.
#pragma once

#include <filesystem>

namespace platform {

enum class TrayResult { Done, NotOptical, Failed };

TrayResult ejectMedia(const std::filesystem::path& device);
TrayResult loadMedia(const std::filesystem::path& device);

enum class MediaState {
    Present,     // a disc is in the drive and ready (or an ISO file stands in for one)
    Absent,      // no disc, the tray is open, or the drive is not ready yet
    NotOptical,  // no such device, or not a CD/DVD drive
};
// Whether a disc is in the drive (CDROM_DRIVE_STATUS reports CDS_DISC_OK). An ISO file
// standing in for a disc (a regular file) counts as present.
MediaState mediaState(const std::filesystem::path& device);

}  // namespace platform
