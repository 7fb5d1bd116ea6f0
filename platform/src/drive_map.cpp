// The letter table of the disk daemon, with each device letter's folder view.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "core/places.h"
#include "platform/drive_services.h"
#include "tessarind/client.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

fs::path runtimeOr(const fs::path& runtime) {
    return runtime.empty() ? core::places::runtimeFolder() : runtime;
}

// The image file a mounted device serves, from the device's mount record (the disk
// library names images there by their absolute path); empty when it cannot be asked.
fs::path servedImage(tessarind::Client& c, const tessarind::DeviceId& id) {
    const std::string name = std::string(id.cd ? "TessarinCD" : "Tessarin") + std::to_string(id.number);
    uint32_t handle = 0;
    if (c.open(name, tessarind::kAccessRead, &handle) != 0) return {};
    std::vector<uint8_t> answer;
    const int rc = c.ioctl(handle, tessarind::kIoctlQuery, nullptr, 0, &answer, tessarind::record::kQueryBufferSize);
    c.closeHandle(handle);
    namespace record = tessarind::record;
    if (rc != 0 || answer.size() < record::kMinimumSize) return {};
    tessarind::TMountHeader header;
    std::memcpy(&header, answer.data(), sizeof header);
    core::secureWipe(header.Keys, sizeof header.Keys);
    if (header.DriveLetter == 0) return {};
    const size_t length = std::min<size_t>(header.FileNameLength, answer.size() - record::kFileName);
    std::string image(reinterpret_cast<const char*>(answer.data()) + record::kFileName, length);
    // The record keeps the name in the driver's native form: "\\??\\" before the path.
    if (image.starts_with("\\??\\")) image.erase(0, 4);
    return fs::path(image);
}

}  // namespace

fs::path driveFolderPath(const fs::path& runtime, char letter) {
    return runtime / "drives" / std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

DaemonDriveMap::DaemonDriveMap(fs::path runtime) : runtime_(std::move(runtime)) {}

uint32_t DaemonDriveMap::letterMask() {
    tessarind::Client c;
    uint32_t mask = 0;
    if (c.connect(runtimeOr(runtime_)) != 0 || c.letterMask(&mask) != 0) return 0;
    return mask;
}

std::vector<DriveLetter> DaemonDriveMap::letters() {
    std::vector<DriveLetter> out;
    const fs::path runtime = runtimeOr(runtime_);
    tessarind::Client c;
    std::vector<tessarind::LetterInfo> list;
    if (c.connect(runtime) != 0 || c.listLetters(&list) != 0) return out;
    for (const auto& l : list) {
        DriveLetter d;
        d.letter = l.letter;
        d.fixed = l.kind == tessarind::kLetterFixed;
        d.mounted = l.mounted;
        d.readOnly = l.readOnly;
        if (d.fixed) {
            d.folder = l.localPath;
        } else {
            d.device = l.localPath;
            auto id = tessarind::parseDeviceTarget(l.target);
            d.cdRom = id && id->cd;
            if (id && d.mounted) d.image = servedImage(c, *id);
            // The folder view counts only while something is mounted there.
            fs::path view = driveFolderPath(runtime, l.letter);
            std::error_code ec;
            if (fs::is_symlink(view, ec)) view = fs::read_symlink(view, ec);
            if (!ec && mountAt(view)) d.folder = view;
        }
        out.push_back(std::move(d));
    }
    return out;
}

std::optional<DriveLetter> DaemonDriveMap::letter(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (auto& d : letters()) {
        if (d.letter == letter) return d;
    }
    return std::nullopt;
}

}  // namespace platform
