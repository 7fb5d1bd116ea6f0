/*
 * Loads and saves the program's preferences as keys in an INI file. Every read carries a default,
 * so a missing or unreadable file yields the defaults with fromFile false. Saving and
 * SaveMessageFlag load the existing file first, then write their keys over it and save it.
 */
#include "app/preferences.h"

#include "platform/ini_file.h"

namespace sablewarden::app {

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }
QString fromUtf8(const std::string& s) { return QString::fromStdString(s); }

// Values outside int's range fall back to the default instead of being cut down; a Top of
// 4294967296 yields the design top.
int readInt(const platform::IniFile& ini, const char* section, const char* key, int def) {
    const int64_t v = ini.readInteger(section, key, def);
    return (v < INT32_MIN || v > INT32_MAX) ? def : static_cast<int>(v);
}

}  // namespace

Preferences LoadPreferences(const std::filesystem::path& file, uint32_t programVersionId) {
    Preferences p;
    platform::IniFile ini;
    std::error_code ec;
    // fromFile needs both a regular file and a successful load; the error_code overload keeps
    // is_regular_file from throwing.
    p.fromFile = std::filesystem::is_regular_file(file, ec);
    if (!ini.load(file)) p.fromFile = false;
    p.ShowClipboardHint = ini.readBool("Messages", "ShowClipboardHint", true);
    p.ShowStartupHint = ini.readBool("Messages", "ShowStartupHint", true);
    p.ShowKeyMsg = ini.readBool("Messages", "ShowKeyMsg", true);
    p.ShowCertMsg = ini.readBool("Messages", "ShowCertMsg", true);
    p.ShowAutoMountMsg = ini.readBool("Messages", "ShowAutoMountMsg", true);
    p.ShowDupMsg = ini.readBool("Messages", "ShowDupMsg", true);
    p.ShowDriverMsg = ini.readBool("Messages", "ShowDriverMsg", true);
    p.SortColumn = readInt(ini, "Common", "SortColumn", 0);
    p.SortDirection = readInt(ini, "Common", "SortDirection", 0);
    p.UseWizard = ini.readBool("Common", "UseWizard", true);
    p.LastIndex = readInt(ini, "Common", "LastIndex", -1);
    // A default-constructed Preferences supplies the geometry defaults, so an absent key keeps the
    // struct's own initial value.
    const Preferences design;
    p.Top = readInt(ini, "Common", "Top", design.Top);
    p.Left = readInt(ini, "Common", "Left", design.Left);
    p.Width = readInt(ini, "Common", "Width", design.Width);
    p.Height = readInt(ini, "Common", "Height", design.Height);
    const int state = readInt(ini, "Common", "WindowState", 0);
    // Only stored states 0, 1 and 2 are taken; any other value becomes Normal.
    p.State = (state >= 0 && state <= 2) ? static_cast<WindowState>(state) : WindowState::Normal;
    p.VID = static_cast<uint32_t>(ini.readInteger("Common", "VID", kDefaultVersionId));
    p.Encrypt.UseSettings = ini.readBool("Encrypt", "UseSettings", false);
    p.Encrypt.DeleteOriginal = ini.readBool("Encrypt", "DeleteOriginal", false);
    p.Encrypt.MarkAsCrypted = ini.readBool("Encrypt", "MarkAsCrypted", false);
    p.Encrypt.UseFolder = ini.readBool("Encrypt", "UseFolder", false);
    p.Encrypt.DestFolder = fromUtf8(ini.readString("Encrypt", "DestFolder", ""));
    p.Decrypt.UseSettings = ini.readBool("Decrypt", "UseSettings", false);
    p.Decrypt.DeleteOriginal = ini.readBool("Decrypt", "DeleteOriginal", false);
    p.Decrypt.UseFolder = ini.readBool("Decrypt", "UseFolder", false);
    p.Decrypt.DestFolder = fromUtf8(ini.readString("Decrypt", "DestFolder", ""));
    p.ExtRegistered = ini.readBool("Common", "ExtRegistered", false);
    // A registration stored under an older program id does not carry over: VID 5 read by program 6
    // gives ExtRegistered false, and a missing VID reads as kDefaultVersionId.
    if (p.VID < programVersionId) p.ExtRegistered = false;
    return p;
}

bool SavePreferences(const std::filesystem::path& file, const Preferences& p, uint32_t programVersionId) {
    platform::IniFile ini;
    ini.load(file);
    ini.writeBool("Messages", "ShowClipboardHint", p.ShowClipboardHint);
    ini.writeBool("Messages", "ShowStartupHint", p.ShowStartupHint);
    ini.writeBool("Messages", "ShowKeyMsg", p.ShowKeyMsg);
    ini.writeBool("Messages", "ShowCertMsg", p.ShowCertMsg);
    ini.writeBool("Messages", "ShowAutoMountMsg", p.ShowAutoMountMsg);
    ini.writeBool("Messages", "ShowDupMsg", p.ShowDupMsg);
    ini.writeBool("Messages", "ShowDriverMsg", p.ShowDriverMsg);
    ini.writeBool("Common", "UseWizard", p.UseWizard);
    ini.writeInteger("Common", "SortColumn", p.SortColumn);
    ini.writeInteger("Common", "SortDirection", p.SortDirection);
    ini.writeInteger("Common", "LastIndex", p.LastIndex);
    ini.writeInteger("Common", "Top", p.Top);
    ini.writeInteger("Common", "Left", p.Left);
    ini.writeInteger("Common", "Width", p.Width);
    ini.writeInteger("Common", "Height", p.Height);
    ini.writeInteger("Common", "WindowState", static_cast<int>(p.State));
    // The running program's id is written instead of p.VID, so the next load by this program keeps
    // ExtRegistered.
    ini.writeInteger("Common", "VID", programVersionId);
    ini.writeBool("Encrypt", "UseSettings", p.Encrypt.UseSettings);
    ini.writeBool("Encrypt", "DeleteOriginal", p.Encrypt.DeleteOriginal);
    ini.writeBool("Encrypt", "MarkAsCrypted", p.Encrypt.MarkAsCrypted);
    ini.writeBool("Encrypt", "UseFolder", p.Encrypt.UseFolder);
    ini.writeString("Encrypt", "DestFolder", utf8(p.Encrypt.DestFolder));
    ini.writeBool("Decrypt", "UseSettings", p.Decrypt.UseSettings);
    ini.writeBool("Decrypt", "DeleteOriginal", p.Decrypt.DeleteOriginal);
    ini.writeBool("Decrypt", "UseFolder", p.Decrypt.UseFolder);
    ini.writeString("Decrypt", "DestFolder", utf8(p.Decrypt.DestFolder));
    ini.writeBool("Common", "ExtRegistered", p.ExtRegistered);
    // The result is the INI save's, so a failed write reaches the caller.
    return ini.save(file);
}

// Writes one Messages key over the loaded file without building a whole Preferences.
bool SaveMessageFlag(const std::filesystem::path& file, const char* key, bool value) {
    platform::IniFile ini;
    ini.load(file);
    ini.writeBool("Messages", key, value);
    return ini.save(file);
}

}  // namespace sablewarden::app
