/*
 * Reads the installer's INI menu description into a TMenuDescription and turns its components into
 * install entries. MenuIni wraps the suite's INI reader, supplying defaults and an int range
 * check. parseMenuDescription reads the Install section and then File1 to FileN. makeEntries
 * decides for each component whether a local file under the program folder or its download link is
 * used. The path helpers accept only relative paths that stay inside a folder, and the hint
 * functions rely on them too.
 */
#include "installer/menu_model.h"

#include <QDir>

#include "platform/ini_file.h"

namespace installer {

namespace {

// Narrows the value to int: a missing or out-of-range value, such as 3000000000, gives nothing, so
// the readers fall back to their default.
std::optional<int> toInt(std::optional<int64_t> v) {
    if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
    return int(*v);
}

// The menu description's INI text, read with the suite's INI reader; QString in and out.
class MenuIni {
public:
    explicit MenuIni(const QString& text) { ini_.parse(text.toStdString()); }
    QString readString(const QString& section, const QString& key, const QString& def) const {
        const auto v = ini_.value(section.toStdString(), key.toStdString());
        return v ? QString::fromStdString(*v) : def;
    }
    int readInteger(const QString& section, const QString& key, int def) const {
        const auto v = ini_.value(section.toStdString(), key.toStdString());
        // Text that does not parse or does not fit an int gives the default, just as a missing key
        // does.
        return v ? toInt(platform::IniFile::parseInteger(*v)).value_or(def) : def;
    }
    bool readBool(const QString& section, const QString& key, bool def) const {
        // Any nonzero integer is true, and text that is not an integer keeps the default.
        return readInteger(section, key, def ? 1 : 0) != 0;
    }

private:
    platform::IniFile ini_;
};

}  // namespace

std::optional<int> parseIniInteger(const QString& text) {
    return toInt(platform::IniFile::parseInteger(text.toStdString()));
}

TMenuDescription parseMenuDescription(const QString& iniText) {
    const MenuIni ini(iniText);
    const QString in = QStringLiteral("Install");
    TMenuDescription m;
    m.icon = ini.readInteger(in, QStringLiteral("Icon"), -1);
    m.bitmap = ini.readInteger(in, QStringLiteral("Bitmap"), -1);
    // Icon and Bitmap default to -1, and the bitmap's attributes and colours are read only when a
    // Bitmap number is given.
    if (m.bitmap != -1) {
        m.bitmapAttrib = ini.readInteger(in, QStringLiteral("BitmapAttrib"), 0);
        // A colour above 2147483647 does not fit readInteger's int and falls back to 0xFFFFFF.
        m.bitmapColor = uint32_t(ini.readInteger(in, QStringLiteral("BitmapColor"), 0xFFFFFF));
        m.gradientColor = uint32_t(ini.readInteger(in, QStringLiteral("GradientColor"), 0xFFFFFF));
    }
    m.internalStore = ini.readBool(in, QStringLiteral("InternalStore"), false);
    // InstallInfo is a single key read in two ways: as a number when InternalStore is nonzero,
    // otherwise as a file name that hintFilePath later resolves.
    if (m.internalStore)
        m.installInfoId = ini.readInteger(in, QStringLiteral("InstallInfo"), -1);
    else
        m.installInfoFile = ini.readString(in, QStringLiteral("InstallInfo"), QString());
    m.count = ini.readInteger(in, QStringLiteral("Count"), 0);
    m.title = ini.readString(in, QStringLiteral("Title"), m.title);
    m.welcome = ini.readString(in, QStringLiteral("Welcome"), m.welcome);
    m.hint = ini.readString(in, QStringLiteral("Hint"), QString());
    // Count=3 with no Icon in File2 gives two components, with section 1 and 3; a Count of 0 or
    // below gives none.
    for (int i = 1; i <= m.count; ++i) {
        const QString sec = QStringLiteral("File%1").arg(i);
        TComponentSpec c;
        c.section = i;
        c.icon = ini.readInteger(sec, QStringLiteral("Icon"), -1);
        if (c.icon == -1) continue;
        c.info = ini.readString(sec, QStringLiteral("Info"), QString());
        c.name = ini.readString(sec, QStringLiteral("Name"), QString());
        c.link = ini.readString(sec, QStringLiteral("Link"), QString());
        c.execute = ini.readString(sec, QStringLiteral("Execute"), QString());
        c.sha256 = ini.readString(sec, QStringLiteral("SHA256"), QString());
        m.components.push_back(c);
    }
    return m;
}

// Each of the low eight bits sets one flag, so 0x0C sets centerHorizontal and stretch; bits above
// 0x80 are ignored.
TBitmapAttrib decodeBitmapAttrib(int bits) {
    TBitmapAttrib a;
    a.transparent = bits & 0x01;
    a.centerVertical = bits & 0x02;
    a.centerHorizontal = bits & 0x04;
    a.stretch = bits & 0x08;
    a.keepAspectRatio = bits & 0x10;
    a.halftone = bits & 0x20;
    a.gradient = bits & 0x40;
    a.horizontal = bits & 0x80;
    return a;
}

namespace {
// A relative path below a folder, written with either delimiter; nothing when it is
// absolute or climbs out.
std::optional<QString> insideRelative(QString rel) {
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (rel.startsWith(QLatin1Char('/'))) return std::nullopt;
    // cleanPath resolves . and .. first, so a/../../x becomes ../x and is refused, while a/./b
    // becomes a/b.
    const QString clean = QDir::cleanPath(rel);
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String("..") ||
        clean.startsWith(QLatin1String("../")) || clean.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return clean;
}
// Adds a slash only when the folder lacks one, so both /opt/app/ and /opt/app give /opt/app/x.
QString joinFolder(const QString& folder, const QString& rel) {
    return folder.endsWith(QLatin1Char('/')) ? folder + rel : folder + QLatin1Char('/') + rel;
}
}  // namespace

std::optional<QString> componentRelativePath(const QString& name) {
    if (!name.startsWith(QLatin1Char('\\'))) return std::nullopt;
    const auto rel = insideRelative(name.mid(1));
    if (!rel) return std::nullopt;
    return QStringLiteral("./") + *rel;
}

std::vector<TInstallEntry> makeEntries(const TMenuDescription& menu, const QString& programFolder,
                                       const std::function<bool(const QString&)>& isFile) {
    std::vector<TInstallEntry> out;
    for (const TComponentSpec& c : menu.components) {
        TInstallEntry e;
        e.spec = c;
        e.link = c.link;
        e.execute = c.execute;
        const auto rel = componentRelativePath(c.name);
        // mid(2) drops the ./ again so the file can be tested under programFolder. Without such a
        // file the link is used and the entry downloads; with no link either, the entry is
        // Unavailable.
        if (rel && isFile(joinFolder(programFolder, rel->mid(2)))) {
            e.path = *rel;
        } else {
            e.path = c.link;
            if (!c.link.isEmpty())
                e.download = true;
            else
                e.state = TInstallEntry::State::Unavailable;
        }
        out.push_back(e);
    }
    return out;
}

QString hintFilePath(const TMenuDescription& menu, const QString& programFolder) {
    const auto rel = insideRelative(menu.installInfoFile);
    return rel ? joinFolder(programFolder, *rel) : QString();
}

bool hintButtonVisible(const TMenuDescription& menu, const QString& programFolder,
                       const std::function<bool(const QString&)>& isFile) {
    // With an internal store only the id decides; otherwise the resolved file must exist.
    if (menu.internalStore) return menu.installInfoId != -1;
    const QString p = hintFilePath(menu, programFolder);
    return !p.isEmpty() && isFile(p);
}

}  // namespace installer
