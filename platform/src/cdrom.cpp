/*
 * Answers optical-drive queries through the Linux CD-ROM ioctls. mediaState reports a regular file
 * (a disc image) as present media and asks a block device for its drive status. ejectMedia and
 * loadMedia share trayRequest, which sends its tray ioctl only to a block device that answers the
 * capability query. A path that cannot be opened, or that is no optical drive, gives NotOptical
 * rather than Failed.
 */
#include "platform/cdrom.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_io.h"

namespace platform {
namespace {

TrayResult trayRequest(const std::filesystem::path& device, unsigned long request) {
    // O_NONBLOCK: the drive opens without a disc in it
    core::UniqueFd fd = core::openFd(device, O_RDONLY | O_NONBLOCK);
    if (!fd) return TrayResult::NotOptical;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISBLK(st.st_mode)) return TrayResult::NotOptical;
    if (::ioctl(fd.get(), CDROM_GET_CAPABILITY, 0) < 0) return TrayResult::NotOptical;
    return ::ioctl(fd.get(), request, 0) < 0 ? TrayResult::Failed : TrayResult::Done;
}

}  // namespace

MediaState mediaState(const std::filesystem::path& device) {
    core::UniqueFd fd = core::openFd(device, O_RDONLY | O_NONBLOCK);
    if (!fd) return MediaState::NotOptical;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return MediaState::NotOptical;
    if (S_ISREG(st.st_mode)) return MediaState::Present;
    if (!S_ISBLK(st.st_mode)) return MediaState::NotOptical;
    // CDSL_CURRENT asks about the current slot; any status other than CDS_DISC_OK, such as an open
    // tray or a drive not ready, reads as Absent.
    const int status = ::ioctl(fd.get(), CDROM_DRIVE_STATUS, CDSL_CURRENT);
    if (status < 0) return MediaState::NotOptical;
    return status == CDS_DISC_OK ? MediaState::Present : MediaState::Absent;
}

TrayResult ejectMedia(const std::filesystem::path& device) { return trayRequest(device, CDROMEJECT); }
TrayResult loadMedia(const std::filesystem::path& device) { return trayRequest(device, CDROMCLOSETRAY); }

}  // namespace platform
