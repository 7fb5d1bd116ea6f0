// The disk daemon's request decoding: frames as they arrive on its socket (length and
// payload), the device names and raw targets of open and letter requests, and the mount
// record of an open-image control, served on a device and queried back.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/wipe.h"
#include "device.h"
#include "fuzz_util.h"
#include "tessarind/protocol.h"
#include "tessarind/wire.h"

namespace {

using namespace tessarind;

// A read-only image file: a record asking for a new image of some size is refused, so
// no input can make the target grow a file.
int imageFile() {
    static const int fd = [] {
        const auto path = fuzzutil::scratchFolder() / "image.img";
        const std::vector<uint8_t> zeros(8 * kSector, 0);
        fuzzutil::writeFile(path, zeros.data(), zeros.size());
        return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }();
    if (fd < 0) fuzzutil::fail("image file");
    return fd;
}

void decodeRequest(const core::SecureBytes& in) {
    if (in.size() < 8) return;
    const auto op = static_cast<Op>(core::getLE16(in.data()));
    const uint8_t* body = in.data() + 8;
    const size_t size = in.size() - 8;
    switch (op) {
    case Op::Open:
        if (size >= 4) (void)parseDeviceName(std::string_view(reinterpret_cast<const char*>(body + 4), size - 4));
        break;
    case Op::DefineLetter:
        if (size >= 1) (void)parseDeviceTarget(std::string_view(reinterpret_cast<const char*>(body + 1), size - 1));
        break;
    case Op::Ioctl: {
        if (size < 8 || core::getLE32(body) != kIoctlOpenImage) break;
        Device device(DeviceId{(body[4] & 1) != 0, body[5] % kDeviceCount});
        const int fd = ::fcntl(imageFile(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) fuzzutil::fail("dup");
        const int e = device.openImage(body + 8, size - 8, fd);
        if (e != 0) {
            ::close(fd);  // not taken
            break;
        }
        std::vector<uint8_t> record;
        if (device.query(&record) != 0) fuzzutil::fail("query of an open image");
        // The answer never carries key bytes.
        for (size_t i = record::kKeys; i < record::kKeys + record::kKeySlots * record::kKeySlotSize && i < record.size(); ++i)
            if (record[i] != 0) fuzzutil::fail("key bytes in a query answer");
        // A read through the device file decrypts with the codec the record chose.
        const uint64_t generation = device.info().generation;
        if (device.fileOpen(false, generation) == 0) {
            std::vector<char> sector(2 * kSector);
            (void)device.read(generation, sector.data(), sector.size(), 100);
            device.fileRelease(generation);
        }
        if (device.closeImage(1) != 0) fuzzutil::fail("close of an idle image");
        break;
    }
    default:
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is the byte stream a client sends; its frames are read as the daemon does.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fuzzutil::fail("socketpair");
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) break;  // the socket buffer is full: the rest stays unsent
        sent += size_t(n);
    }
    ::shutdown(pair[1], SHUT_WR);
    core::SecureBytes payload;
    for (int frames = 0; frames < 64; ++frames) {
        int file = -1;
        if (wire::recvFrame(pair[0], payload, &file, 0) != 0) break;
        if (file >= 0) ::close(file);
        decodeRequest(payload);
    }
    ::close(pair[0]);
    ::close(pair[1]);
    return 0;
}
