#include "common/warden_ini.h"

#include <cctype>

#include "platform/ini_file.h"

namespace common {

bool WriteWardenIni(const std::filesystem::path& systemFolder, const LanguageRecord& record) {
    const auto path = systemFolder / kWardenIniName;
    platform::IniFile ini;
    ini.load(path);  // unreadable: written anew
    for (const char* section : {"Common", "Sablewarden"}) {
        ini.writeInteger(section, "Lang_ID", record.languageId);
        ini.writeString(section, "Res_Name", record.resName);
    }
    return ini.save(path);
}

LanguageRecord ReadWardenIni(const std::filesystem::path& systemFolder) {
    platform::IniFile ini;
    ini.load(systemFolder / kWardenIniName);
    LanguageRecord r;
    r.languageId = static_cast<uint16_t>(ini.readInteger("Sablewarden", "Lang_ID", 0));
    r.resName = ini.readString("Sablewarden", "Res_Name", "");
    return r;
}

std::string LanguageCode(const std::string& fileName) {
    std::string stem = fileName;
    const auto dot = stem.rfind('.');
    if (dot != std::string::npos) stem.resize(dot);
    if (stem.size() < 5) return {};
    std::string head = stem.substr(0, 5);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head != "lang_") return {};
    std::string code = stem.substr(5);
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return code;
}

}  // namespace common
