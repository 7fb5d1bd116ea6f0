// "Warden.ini" in the system folder: the language the main program uses, for the
// drop-target program to follow. Sections "Common" and "Sablewarden", each with "Lang_ID"
// (the language id) and "Res_Name" (the bare file name of the language file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace common {

inline constexpr const char* kWardenIniName = "Warden.ini";

struct LanguageRecord {
    uint16_t languageId = 0;
    std::string resName;  // e.g. "Lang_EN.rsrc"
};

// Writes both sections of "Warden.ini" in `systemFolder` (other contents of the file
// stay). False when the file could not be written; the old file is then unchanged.
bool WriteWardenIni(const std::filesystem::path& systemFolder, const LanguageRecord& record);
// Reads section "Sablewarden" (Lang_ID default 0, Res_Name default empty).
LanguageRecord ReadWardenIni(const std::filesystem::path& systemFolder);

// The language code of a language file's name: the name without its extension, and when
// it starts with "lang_" (in any case) the rest in upper case; otherwise empty
// ("Lang_en.rsrc" gives "EN").
std::string LanguageCode(const std::string& fileName);

}  // namespace common
