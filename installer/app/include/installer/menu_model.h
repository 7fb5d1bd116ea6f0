// The installer's menu: what "Setup.rsrc" describes in its INI text ('TEXT' 127) and the
// component entries made from it. Window-free; the menu window only shows this.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace installer {

// The texts of "Setup.rsrc": the menu description (INI) and the hints shown beside the
// menu (RTF), both with language 0.
inline constexpr int kMenuDescriptionText = 127;
inline constexpr int kHintsText = 128;

// An integer text in the forms the menu description uses ("12", "-1", "$FF", "0x10"), read
// with the suite's INI rule (platform/ini_file.h); nothing for anything else (empty,
// trailing garbage, out of 32-bit range).
std::optional<int> parseIniInteger(const QString& text);

// One component section "File<n>" whose Icon is not -1.
struct TComponentSpec {
    int section = 0;  // n of "File<n>"
    int icon = -1;
    QString info;
    QString name;     // below the program folder, with a leading backslash
    QString link;
    QString execute;  // for a ZIP component: the program inside it
    QString sha256;   // expected digest of the component file, hexadecimal; empty = none
};

struct TMenuDescription {
    int icon = -1;
    int bitmap = -1;
    int bitmapAttrib = 0;
    uint32_t bitmapColor = 0xFFFFFF;
    uint32_t gradientColor = 0xFFFFFF;
    bool internalStore = false;
    int installInfoId = -1;  // with internalStore
    QString installInfoFile; // without internalStore
    int count = 0;
    QString title = QStringLiteral("Crateassembler Version 1.0");
    QString welcome = QStringLiteral("Willkommen");
    QString hint;
    std::vector<TComponentSpec> components;  // shown sections in order, skipped ones left out
};

TMenuDescription parseMenuDescription(const QString& iniText);

// The picture switches of BitmapAttrib as flags of the gradient panel.
struct TBitmapAttrib {
    bool transparent = false, centerVertical = false, centerHorizontal = false;
    bool stretch = false, keepAspectRatio = false, halftone = false;
    bool gradient = false;
    bool horizontal = false;
};
TBitmapAttrib decodeBitmapAttrib(int bits);

// One component entry of the menu.
struct TInstallEntry {
    enum class State { Available, Unavailable, Done };
    TComponentSpec spec;
    QString path;           // file below the program folder ("./x.zip"), or the link for a download entry
    QString link;
    bool download = false;  // the entry opens its link
    State state = State::Available;
    QString execute;
};

// The path of a component file below the program folder from its Name ("\Setup.zip" ->
// "./Setup.zip"); nothing for a name without the leading backslash or one that leaves the
// folder ("\..\x").
std::optional<QString> componentRelativePath(const QString& name);

// Makes the entries: a present file keeps its path; a missing one becomes a download entry
// when there is a link, otherwise it is unavailable. The program folder is taken as it is
// (never lower-cased). `isFile` tells whether a path names an existing regular file.
std::vector<TInstallEntry> makeEntries(const TMenuDescription& menu, const QString& programFolder,
                                       const std::function<bool(const QString&)>& isFile);

// Whether the hint button is shown: with InternalStore unless InstallInfo is -1; otherwise
// when InstallInfo names a regular file below the program folder.
bool hintButtonVisible(const TMenuDescription& menu, const QString& programFolder,
                       const std::function<bool(const QString&)>& isFile);
// The hint file path (without InternalStore), or empty when it would leave the folder.
QString hintFilePath(const TMenuDescription& menu, const QString& programFolder);

// Fixed texts of the menu.
inline const QString kStatusChoose = QStringLiteral("Wählen Sie bitte die zu installierenden Komponenten");
inline const QString kOpening = QStringLiteral(" wird geöffnet...");

}  // namespace installer
