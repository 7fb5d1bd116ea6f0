// Which language file the drop-target program reads its texts from, and those texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace flingseal {

struct LanguageChoice {
    std::string fileName;      // bare name in the program folder; empty when none was found
    uint16_t languageId = 0;   // the language of the texts
};

// The language the main program recorded in "Warden.ini" (when its file is in the program
// folder and is a bare file name), else the scan of "Lang_??.rsrc" in the program folder
// with the user's language: the file of exactly that id, else the last with 1033, else
// the first (in name order). A file whose 'STR ' 2 is not a decimal 16-bit number is left
// out of the scan. systemFolder may be empty (no "Warden.ini").
LanguageChoice FindLanguageFile(const std::filesystem::path& programFolder,
                                const std::filesystem::path& systemFolder, uint16_t userLanguage);

// The ids the program reads from its language file.
const std::vector<int>& LanguageTextIds();

// The texts of the ids from the file (language 1031 first, else the id's first entry);
// missing ones are left out.
std::map<int, std::string> ReadLanguageTexts(const std::filesystem::path& languageFile, const std::vector<int>& ids);

}  // namespace flingseal
