// The letter table of the disk daemon, with each device letter's folder view.
#include <cctype>

#include "platform/drive_services.h"
#include "platform/places.h"
#include "tessarind/client.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

fs::path runtimeOr(const fs::path& runtime) {
    return runtime.empty() ? places::runtimeFolder() : runtime;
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
