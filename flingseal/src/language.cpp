/*
 * Picks the language resource file in the program folder that supplies the program's texts, then
 * reads those texts from it. FindLanguageFile first uses a record in the system folder's INI file.
 * Failing that, it scans the program folder for files named like language resources and ranks them
 * by the language id stored inside each. LanguageTextIds lists the text ids the program needs, and
 * ReadLanguageTexts fetches exactly those from the chosen file.
 */
#include "language.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "common/crypt_run.h"
#include "common/drop_run.h"
#include "common/file_wipe.h"
#include "common/system_error_text.h"
#include "common/warden_ini.h"
#include "rsrc/resource.h"
#include "uikit/message_dialog.h"

namespace flingseal {

namespace fs = std::filesystem;

// Language ids of the language files.
constexpr uint16_t kGerman = 1031;
constexpr uint16_t kEnglish = 1033;

namespace {

// Matches twelve-character names, ignoring case, made of "lang_", any two characters and ".rsrc":
// "Lang_EN.rsrc" passes, while "lang_eng.rsrc" (13 characters) does not.
bool isLanguageFileName(const std::string& name) {
    if (name.size() != 12) return false;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.compare(0, 5, "lang_") == 0 && lower.compare(7, 5, ".rsrc") == 0;
}

// The id is string 2 of the resource and must be the whole string, in decimal, up to 65535: "1033"
// gives 1033, but "1033 ", "" or "70000" give nothing. A file that cannot be opened, or that
// throws while being read, also gives nothing, so the scan skips it.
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
    // fs::exists is called with an error code, so an unreadable system folder counts as having no
    // INI file instead of throwing.
    if (!systemFolder.empty() && fs::exists(systemFolder / common::kWardenIniName, ec)) {
        const common::LanguageRecord rec = common::ReadWardenIni(systemFolder);
        // Only a bare name of a file in the program folder: the INI file cannot point elsewhere.
        const bool bare = !rec.resName.empty() && rec.resName.find('/') == std::string::npos &&
                          rec.resName != "." && rec.resName != "..";
        // If the named file is missing or is not a regular file, the search falls through to the
        // folder scan.
        if (bare && fs::is_regular_file(programFolder / rec.resName, ec)) {
            choice.fileName = rec.resName;
            choice.languageId = rec.languageId;
            return choice;
        }
    }

    // From here on the reported id is the user's, even when the file chosen below holds another
    // language.
    choice.languageId = userLanguage;
    std::vector<std::pair<std::string, uint16_t>> found;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(programFolder, ec)) {
        const std::string name = e.path().filename().string();
        if (isLanguageFileName(name) && e.is_regular_file(ec)) names.push_back(name);
    }
    // Sorting makes the choice independent of the order in which the directory lists its files.
    std::sort(names.begin(), names.end());
    for (const auto& n : names)
        if (auto id = languageIdOf(programFolder / n)) found.emplace_back(n, *id);
    // An empty fileName tells the caller that no language file exists.
    if (found.empty()) return choice;
    for (const auto& [name, id] : found)
        if (id == userLanguage) {
            choice.fileName = name;
            return choice;
        }
    // Scanning backwards picks the alphabetically last English file when several files carry that
    // id.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        if (it->second == kEnglish) {
            choice.fileName = it->first;
            return choice;
        }
    // When neither the user's language nor English is present, the first file by name wins.
    choice.fileName = found.front().first;
    return choice;
}

const std::vector<int>& LanguageTextIds() {
    namespace rt = common::run_text;
    namespace dt = common::drop_text;
    namespace wt = common::wipe_text;
    namespace mt = uikit::msgtext;
    // the run's window and its texts, the summary and the log, the password window and the
    // message boxes
    static const std::vector<int> ids = {
        rt::kWrongPassword,    rt::kCaptionEncrypt,      rt::kCaptionDecrypt,     rt::kStatusEncrypt,
        rt::kStatusDecrypt,    rt::kCancelled,           rt::kCopyWord,           dt::kCloseQuestion,
        dt::kCannotEncryptMany, dt::kCannotEncryptOne,   dt::kCannotDecryptMany,  dt::kCannotDecryptOne,
        rt::kOpenLog,          rt::kLogEncrypt,          rt::kLogDecrypt,         rt::kSourceGone,
        rt::kSourceStill,      mt::ButtonOk,             mt::ButtonCancel,        dt::kPasswordLabel,
        mt::HeadingError,      mt::HeadingConfirmation,  mt::HeadingInformation,  mt::HeadingWarning,
        mt::ButtonYes,         mt::ButtonNo,             mt::ButtonRetry,         mt::ButtonAbort,
        mt::ButtonAll,         mt::ButtonIgnore,         mt::ButtonHelp,          mt::ButtonYesToAll,
        mt::ButtonNoToAll,     mt::CheckBox,             rt::kNotWipedEncrypt,    rt::kNotWipedDecrypt,
        wt::kLeftAs,           wt::kNotWiped,            wt::kNotRegular,         wt::kHardLinked,
        dt::kTargetFolderFailed, dt::kNotAFullPath,      dt::kNotWipedMany,       dt::kNotWipedOne,
        dt::kLogNotSaved,      dt::kFailuresHeading,     dt::kMoreFailures,       dt::kLogNotOpened,
        dt::kFolderNotRead,    dt::kFoldersNotReadMany,  dt::kFoldersNotReadOne,  dt::kNotSetUp,
        dt::kProfileOtherVolume, dt::kSwitchedOff,       dt::kProfileUnreadable, rt::kSourceChanged};
    // Built once, on the first call: the fixed ids followed by the system error texts' ids, so
    // every call returns the same reference.
    static const std::vector<int> all = [] {
        std::vector<int> v = ids;
        const auto& reasons = common::SystemErrorTextIds();
        v.insert(v.end(), reasons.begin(), reasons.end());
        return v;
    }();
    return all;
}

std::map<int, std::string> ReadLanguageTexts(const fs::path& languageFile, const std::vector<int>& ids) {
    std::map<int, std::string> texts;
    try {
        rsrc::TResource res;
        res.Open(languageFile);
        if (!res.IsOpen()) return texts;
        // Ids with no entry or no text are left out of the map, so TCryptDlg::text yields an empty
        // string for them. If an exception is thrown, whatever was read up to that point is kept.
        for (int id : ids)
            if (auto cell = res.Find("STR ", static_cast<uint32_t>(id), kGerman); cell && cell->text())
                texts[id] = cell->text();
        res.Close();
    } catch (const std::exception&) {
    }
    return texts;
}

}  // namespace flingseal
