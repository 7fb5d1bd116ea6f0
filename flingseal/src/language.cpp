#include "language.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "common/warden_ini.h"
#include "rsrc/resource.h"

namespace flingseal {

namespace fs = std::filesystem;

namespace {

bool isLanguageFileName(const std::string& name) {
    if (name.size() != 12) return false;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.compare(0, 5, "lang_") == 0 && lower.compare(7, 5, ".rsrc") == 0;
}

std::optional<uint16_t> languageIdOf(const fs::path& file) {
    try {
        rsrc::TResource res;
        res.Open(file);
        if (!res.IsOpen()) return std::nullopt;
        const std::string text = res.GetString(2, 0);
        res.Close();
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF)
            return std::nullopt;
        return static_cast<uint16_t>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

LanguageChoice FindLanguageFile(const fs::path& programFolder, const fs::path& systemFolder, uint16_t userLanguage) {
    LanguageChoice choice;
    std::error_code ec;
    if (!systemFolder.empty() && fs::exists(systemFolder / common::kWardenIniName, ec)) {
        const common::LanguageRecord rec = common::ReadWardenIni(systemFolder);
        // Only a bare name of a file in the program folder: the INI file cannot point elsewhere.
        const bool bare = !rec.resName.empty() && rec.resName.find('/') == std::string::npos &&
                          rec.resName != "." && rec.resName != "..";
        if (bare && fs::is_regular_file(programFolder / rec.resName, ec)) {
            choice.fileName = rec.resName;
            choice.languageId = rec.languageId;
            return choice;
        }
    }

    choice.languageId = userLanguage;
    std::vector<std::pair<std::string, uint16_t>> found;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(programFolder, ec)) {
        const std::string name = e.path().filename().string();
        if (isLanguageFileName(name) && e.is_regular_file(ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const auto& n : names)
        if (auto id = languageIdOf(programFolder / n)) found.emplace_back(n, *id);
    if (found.empty()) return choice;
    for (const auto& [name, id] : found)
        if (id == userLanguage) {
            choice.fileName = name;
            return choice;
        }
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        if (it->second == 1033) {
            choice.fileName = it->first;
            return choice;
        }
    choice.fileName = found.front().first;
    return choice;
}

const std::vector<int>& LanguageTextIds() {
    static const std::vector<int> ids = {171,  223,  224,  233,  234,  237,  238,  242,  243,  244,  245,  246,
                                         283,  284,  285,  286,  287,  500,  501,  539,  553,  554,  555,  556,
                                         557,  558,  559,  560,  561,  562,  563,  564,  565,  566,  2902, 2903,
                                         2913, 2914, 2915, 2916, 3500, 3501, 3502, 3503, 3504, 3505, 3506, 3507};
    return ids;
}

std::map<int, std::string> ReadLanguageTexts(const fs::path& languageFile, const std::vector<int>& ids) {
    std::map<int, std::string> texts;
    try {
        rsrc::TResource res;
        res.Open(languageFile);
        if (!res.IsOpen()) return texts;
        for (int id : ids)
            if (auto cell = res.Find("STR ", static_cast<uint32_t>(id), 1031); cell && cell->text())
                texts[id] = cell->text();
        res.Close();
    } catch (const std::exception&) {
    }
    return texts;
}

}  // namespace flingseal
