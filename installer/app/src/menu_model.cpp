#include "installer/menu_model.h"

#include <QDir>
#include <QRegularExpression>

namespace installer {

TIniText::TIniText(const QString& text) {
    QHash<QString, QString>* current = nullptr;
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int end = line.indexOf(QLatin1Char(']'));
            if (end < 0) { current = nullptr; continue; }
            const QString name = line.mid(1, end - 1).trimmed().toLower();
            current = &sections_[name];  // a repeated section continues the first one
            continue;
        }
        if (!current) continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed().toLower();
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        if (!current->contains(key)) current->insert(key, value);
    }
}

bool TIniText::hasKey(const QString& section, const QString& key) const {
    const auto s = sections_.constFind(section.toLower());
    return s != sections_.constEnd() && s->contains(key.toLower());
}

QString TIniText::ReadString(const QString& section, const QString& key, const QString& def) const {
    const auto s = sections_.constFind(section.toLower());
    if (s == sections_.constEnd()) return def;
    const auto v = s->constFind(key.toLower());
    return v == s->constEnd() ? def : *v;
}

std::optional<int> parseIniInteger(const QString& text) {
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.front() == QLatin1Char('-');
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty()) return std::nullopt;
    for (QChar c : t) {
        const bool ok = base == 10 ? c.isDigit() : (c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')));
        if (!ok || c.unicode() > 127) return std::nullopt;
    }
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, base);
    if (!ok) return std::nullopt;
    const qlonglong s = negative ? -v : v;
    // Hexadecimal forms cover the whole 32-bit pattern (colours such as $FFFFFFFF).
    if (base == 16 && !negative && v <= 0xFFFFFFFFLL) return int(uint32_t(v));
    if (s < INT32_MIN || s > INT32_MAX) return std::nullopt;
    return int(s);
}

int TIniText::ReadInteger(const QString& section, const QString& key, int def) const {
    return parseIniInteger(ReadString(section, key, QString())).value_or(def);
}

bool TIniText::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

TMenuDescription parseMenuDescription(const QString& iniText) {
    const TIniText ini(iniText);
    const QString in = QStringLiteral("Install");
    TMenuDescription m;
    m.icon = ini.ReadInteger(in, QStringLiteral("Icon"), -1);
    m.bitmap = ini.ReadInteger(in, QStringLiteral("Bitmap"), -1);
    if (m.bitmap != -1) {
        m.bitmapAttrib = ini.ReadInteger(in, QStringLiteral("BitmapAttrib"), 0);
        m.bitmapColor = uint32_t(ini.ReadInteger(in, QStringLiteral("BitmapColor"), 0xFFFFFF));
        m.gradientColor = uint32_t(ini.ReadInteger(in, QStringLiteral("GradientColor"), 0xFFFFFF));
    }
    m.internalStore = ini.ReadBool(in, QStringLiteral("InternalStore"), false);
    if (m.internalStore)
        m.installInfoId = ini.ReadInteger(in, QStringLiteral("InstallInfo"), -1);
    else
        m.installInfoFile = ini.ReadString(in, QStringLiteral("InstallInfo"), QString());
    m.count = ini.ReadInteger(in, QStringLiteral("Count"), 0);
    m.title = ini.ReadString(in, QStringLiteral("Title"), m.title);
    m.welcome = ini.ReadString(in, QStringLiteral("Welcome"), m.welcome);
    m.hint = ini.ReadString(in, QStringLiteral("Hint"), QString());
    for (int i = 1; i <= m.count; ++i) {
        const QString sec = QStringLiteral("File%1").arg(i);
        TComponentSpec c;
        c.section = i;
        c.icon = ini.ReadInteger(sec, QStringLiteral("Icon"), -1);
        if (c.icon == -1) continue;
        c.info = ini.ReadString(sec, QStringLiteral("Info"), QString());
        c.name = ini.ReadString(sec, QStringLiteral("Name"), QString());
        c.link = ini.ReadString(sec, QStringLiteral("Link"), QString());
        c.execute = ini.ReadString(sec, QStringLiteral("Execute"), QString());
        c.sha256 = ini.ReadString(sec, QStringLiteral("SHA256"), QString());
        m.components.push_back(c);
    }
    return m;
}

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
    const QString clean = QDir::cleanPath(rel);
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String("..") ||
        clean.startsWith(QLatin1String("../")) || clean.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return clean;
}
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
    if (menu.internalStore) return menu.installInfoId != -1;
    const QString p = hintFilePath(menu, programFolder);
    return !p.isEmpty() && isFile(p);
}

}  // namespace installer
