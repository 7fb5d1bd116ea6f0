// "Preferences.prf" in the data folder: the message flags, the window's place and a few
// choices of the pages, kept between starts. An INI file (Windows rules, platform/ini_file.h).
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>

namespace sablewarden::app {

inline constexpr const char* kPreferencesName = "Preferences.prf";
// The version id stored by programs that wrote no "VID" (1.2.0.0).
inline constexpr uint32_t kDefaultVersionId = 0x1020000;

// Options of one direction of the file page.
struct FileRunOptions {
    bool UseSettings = false;
    bool DeleteOriginal = false;
    bool MarkAsCrypted = false;  // encryption only
    bool UseFolder = false;
    QString DestFolder;
};

enum class WindowState : int { Normal = 0, Minimized = 1, Maximized = 2 };

struct Preferences {
    // section Messages: true = the message is still shown
    bool ShowClipboardHint = true;
    bool ShowStartupHint = true;
    bool ShowKeyMsg = true;
    bool ShowCertMsg = true;
    bool ShowAutoMountMsg = true;
    bool ShowDupMsg = true;
    bool ShowDriverMsg = true;
    // section Common
    int SortColumn = 0;
    int SortDirection = 0;
    bool UseWizard = true;
    int LastIndex = -1;
    int Top = 0, Left = 0, Width = 893, Height = 570;  // the window's design bounds
    WindowState State = WindowState::Normal;
    uint32_t VID = kDefaultVersionId;
    bool ExtRegistered = false;
    // sections Encrypt and Decrypt
    FileRunOptions Encrypt;
    FileRunOptions Decrypt;

    // True when the values came from a file (the window then takes its stored place
    // instead of the screen's centre).
    bool fromFile = false;
};

// Reads the file; a missing or unreadable file gives the defaults. ExtRegistered is
// cleared when the file was written by an older program (VID < programVersionId), so that
// the file types are registered again after an update.
Preferences LoadPreferences(const std::filesystem::path& file, uint32_t programVersionId);

// Writes every value, in the order the program always wrote them, with VID :=
// programVersionId. Other keys of the file stay. False when the file could not be written
// (the old one then stays as it was).
bool SavePreferences(const std::filesystem::path& file, const Preferences& prefs, uint32_t programVersionId);

// Writes one flag of section "Messages" at once (a don't-show-again box was ticked).
bool SaveMessageFlag(const std::filesystem::path& file, const char* key, bool value);

}  // namespace sablewarden::app
