/*
 * Registers file types and application launchers with a freedesktop desktop. It writes
 * shared-mime-info package XML, hicolor icons and .desktop entries under the user data folder,
 * then has update-mime-database and update-desktop-database rebuild their caches through the
 * ProcessLauncher. Before RegisterExtension writes anything, associatedType works out which type
 * already owns the extension, first from the package files in the user data folder and then from
 * the globs2 databases. Every file is written through replaceFile, which replaces by rename and
 * then reads the result back. The text builders are free functions, so entries can be built
 * without touching the disk.
 */
#include "platform/file_types.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/file_io.h"
#include "core/places.h"
#include "platform/process_launcher.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// Every type registered here starts with this prefix, which lets isOurs tell these types apart
// from other programs' types.
constexpr const char* kTypePrefix = "application/x-sablewarden-";
constexpr const char* kPackagePrefix = "sablewarden-";

// Lowercases ASCII only; every byte outside A-Z, UTF-8 bytes included, passes through unchanged.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool isOurs(const std::string& mime) { return mime.rfind(kTypePrefix, 0) == 0; }

std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// An extension we can write as a glob: ".x" with letters, digits, '_', '-', '+', '.'.
bool validExtension(const std::string& ext) {
    // At least one character must follow the dot, so "." alone and "txt" are both rejected.
    if (ext.size() < 2 || ext[0] != '.') return false;
    for (size_t i = 1; i < ext.size(); ++i) {
        const char c = ext[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '+' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes a whole file with the core's replace-by-rename (core/file_io.h).
bool replaceFile(const fs::path& target, const std::string& body, mode_t mode) {
    // the desktop's data folders: readable by the desktop's programs, written by the owner
    core::makeFolders(target.parent_path(), 0755);
    try {
        core::replaceFileContents(target, body.data(), body.size(), mode);
    } catch (const std::exception&) {
        return false;  // the old file stays as it was
    }
    // A write that does not throw still fails unless the file reads back byte for byte equal; a
    // file that cannot be opened reads back as empty.
    return readFile(target) == body;  // reads back equal
}

// Keeps only a-z and 0-9 and turns each run of other characters between two kept ones into a
// single dash. Leading and trailing runs vanish. Example: "My Class!" gives "my-class", and a name
// with no letters or digits gives an empty slug, which RegisterExtension rejects.
std::string slug(const std::string& className) {
    std::string out;
    bool dash = false;
    for (char c : lower(className)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (dash && !out.empty()) out += '-';
            out += c;
            dash = false;
        } else {
            dash = true;
        }
    }
    return out;
}

// The type a glob stands for in a globs2 file ("weight:type:glob[:flags]"), empty if none.
std::string typeInGlobs2(const fs::path& file, const std::string& glob) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // For "50:text/plain:*.txt", a is 2 and b is 13, so g is "*.txt" and the type returned is
        // "text/plain". Lines with fewer than two colons are skipped.
        const auto a = line.find(':');
        const auto b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        std::string g = line.substr(b + 1);
        const auto c = g.find(':');
        // A flags field containing "cs" makes the match case-sensitive; otherwise both sides are
        // lowercased, so "*.TXT" matches "*.txt".
        const bool caseSensitive = c != std::string::npos && g.find("cs", c) != std::string::npos;
        if (c != std::string::npos) g = g.substr(0, c);
        if (caseSensitive ? g == glob : lower(g) == lower(glob)) return line.substr(a + 1, b - a - 1);
    }
    return {};
}

// The value of attribute `name` in the tag that starts at `at` (up to its '>').
std::string attribute(const std::string& xml, size_t at, const std::string& name) {
    // A hit on the name that is not followed by '=', such as "type" inside "mime-type", is
    // skipped, and the search resumes one character later. Single or double quotes may delimit the
    // value.
    const size_t close = xml.find('>', at);
    size_t p = xml.find(name, at);
    while (p != std::string::npos && p < close) {
        size_t q = p + name.size();
        while (q < xml.size() && (xml[q] == ' ' || xml[q] == '\t' || xml[q] == '\n')) ++q;
        if (q < xml.size() && xml[q] == '=') {
            ++q;
            while (q < xml.size() && (xml[q] == ' ' || xml[q] == '\t' || xml[q] == '\n')) ++q;
            if (q < xml.size() && (xml[q] == '"' || xml[q] == '\'')) {
                const size_t e = xml.find(xml[q], q + 1);
                if (e != std::string::npos) return xml.substr(q + 1, e - q - 1);
            }
        }
        p = xml.find(name, p + 1);
    }
    return {};
}

// The type an uncompiled package claims a glob for (the type element the glob sits in),
// empty if none.
std::string typeInPackage(const fs::path& file, const std::string& glob) {
    const std::string xml = readFile(file);
    std::string current;
    for (size_t p = xml.find('<'); p != std::string::npos; p = xml.find('<', p + 1)) {
        // current holds the type of the enclosing mime-type element, so a glob counts only between
        // a <mime-type> and its closing tag.
        if (xml.compare(p, 10, "<mime-type") == 0) current = attribute(xml, p, "type");
        else if (xml.compare(p, 11, "</mime-type") == 0) current.clear();
        else if (xml.compare(p, 5, "<glob") == 0 && !current.empty() &&
                 lower(attribute(xml, p, "pattern")) == lower(glob))
            return current;
    }
    return {};
}

std::vector<fs::path> defaultSystemDirs() {
    const char* v = std::getenv("XDG_DATA_DIRS");
    // Uses the freedesktop default folders when XDG_DATA_DIRS is unset or empty; empty entries
    // between colons are dropped.
    std::string dirs = v && *v ? v : "/usr/local/share:/usr/share";
    std::vector<fs::path> out;
    std::stringstream ss(dirs);
    std::string d;
    while (std::getline(ss, d, ':'))
        if (!d.empty()) out.emplace_back(d);
    return out;
}

}  // namespace

std::string mimeTypeForClass(const std::string& className) { return kTypePrefix + slug(className); }

std::string mimePackageXml(const std::string& mimeType, const FileType& type, const std::string& iconName) {
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      << "  <mime-type type=\"" << xmlEscape(mimeType) << "\">\n";
    if (!type.description.empty()) x << "    <comment>" << xmlEscape(type.description) << "</comment>\n";
    if (!iconName.empty()) x << "    <icon name=\"" << xmlEscape(iconName) << "\"/>\n";
    // The glob is always lowercased, so ".TXT" is registered as "*.txt".
    x << "    <glob pattern=\"*" << xmlEscape(lower(type.extension)) << "\"/>\n"
      << "  </mime-type>\n"
      << "</mime-info>\n";
    return x.str();
}

std::string quoteExecArgument(const std::string& argument) {
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
    if (quote) out += '"';
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%';  // a literal percent, not a field code
        out += c;
    }
    if (quote) out += '"';
    return out;
}

namespace {
// The escapes of a desktop-entry string value.
std::string desktopValue(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}
// The id becomes a file name under applications, so only letters, digits, '_', '-' and '.' are
// allowed, which keeps '/' out.
bool validId(const std::string& id) {
    if (id.empty()) return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}
}  // namespace

// Returns an empty string, which callers treat as failure, for a bad id, an empty name, a relative
// program path or a line break in any written field. acceptsFiles appends the %F field code so the
// desktop passes in the selected files.
std::string desktopEntryText(const LauncherEntry& e) {
    if (!validId(e.id) || e.name.empty() || hasLineBreak(e.name) || hasLineBreak(e.comment) ||
        !e.program.is_absolute() || hasLineBreak(e.program.string()) || hasLineBreak(e.icon.string()))
        return {};
    std::string exec = quoteExecArgument(e.program.string());
    for (const std::string& a : e.arguments) {
        if (hasLineBreak(a)) return {};
        exec += ' ' + quoteExecArgument(a);
    }
    if (e.acceptsFiles) exec += " %F";
    std::ostringstream d;
    d << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=" << desktopValue(e.name) << "\n";
    if (!e.comment.empty()) d << "Comment=" << desktopValue(e.comment) << "\n";
    d << "Exec=" << desktopValue(exec) << "\n";
    if (!e.icon.empty()) d << "Icon=" << desktopValue(e.icon.string()) << "\n";
    d << "Terminal=false\n";
    if (!e.mimeTypes.empty()) {
        d << "MimeType=";
        for (const std::string& m : e.mimeTypes) {
            // Each type is ended by ';', so a ';' inside a type would split it into two list
            // entries.
            if (m.find_first_of(";\r\n") != std::string::npos) return {};
            d << m << ';';
        }
        d << "\n";
    }
    d << "Categories=System;Security;\n";
    return d.str();
}

FreedesktopFileTypes::FreedesktopFileTypes(fs::path dataHome, std::vector<fs::path> systemDataDirs,
                                           ProcessLauncher& launcher)
    : dataHome_(std::move(dataHome)), systemDataDirs_(std::move(systemDataDirs)), launcher_(launcher) {}

FreedesktopFileTypes::FreedesktopFileTypes(ProcessLauncher& launcher)
    : FreedesktopFileTypes(core::places::userDataFolder(), defaultSystemDirs(), launcher) {}

fs::path FreedesktopFileTypes::packageFile(const std::string& className) const {
    return dataHome_ / "mime" / "packages" / (kPackagePrefix + slug(className) + ".xml");
}

fs::path FreedesktopFileTypes::launcherFile(const std::string& id) const {
    return dataHome_ / "applications" / (id + ".desktop");
}

// The first match decides the owner. A type of ours in one of our own package files wins. Next
// comes the first foreign type in any package file, then the first globs2 hit, searching the user
// folder before the system folders. Example: if another package claims *.foo as text/x-foo,
// RegisterExtension for .foo finds that type and writes nothing.
std::string FreedesktopFileTypes::associatedType(const std::string& extension) const {
    if (!validExtension(extension)) return {};
    std::string glob = "*";
    glob += lower(extension);
    std::error_code ec;
    // Our own packages first: an extension we registered stays ours.
    const fs::path packages = dataHome_ / "mime" / "packages";
    std::string other;
    for (const auto& e : fs::directory_iterator(packages, ec)) {
        const std::string t = typeInPackage(e.path(), glob);
        if (t.empty()) continue;
        const bool ourFile = e.path().filename().string().rfind(kPackagePrefix, 0) == 0;
        if (ourFile && isOurs(t)) return t;
        if (!isOurs(t) && other.empty()) other = t;
    }
    if (!other.empty()) return other;
    std::vector<fs::path> dbs{dataHome_};
    dbs.insert(dbs.end(), systemDataDirs_.begin(), systemDataDirs_.end());
    for (const fs::path& d : dbs) {
        const std::string t = typeInGlobs2(d / "mime" / "globs2", glob);
        if (!t.empty()) return t;
    }
    return {};
}

bool FreedesktopFileTypes::RegisterExtension(const FileType& type) {
    bool result = false;
    // result stays false for an invalid extension, an empty slug, a multi-line description or an
    // extension owned by another type; notifyChanged runs on every path.
    if (validExtension(type.extension) && !slug(type.className).empty() && !hasLineBreak(type.description)) {
        const std::string mime = mimeTypeForClass(type.className);
        const std::string existing = associatedType(type.extension);
        // An extension that names another program's type keeps it: nothing is written.
        if (existing.empty() || existing == mime) {
            std::string iconName;
            result = true;
            if (!type.icon.empty()) {
                iconName = mime;
                // Example: "application/x-sablewarden-my-class" gives the icon name
                // "application-x-sablewarden-my-class", which the package's icon element names.
                for (char& c : iconName)
                    if (c == '/') c = '-';
                const std::string ext = lower(type.icon.extension().string());
                const fs::path iconDir = dataHome_ / "icons" / "hicolor" / (ext == ".svg" ? "scalable" : "48x48") /
                                         "mimetypes";
                core::makeFolders(iconDir, 0755);
                const std::string body = readFile(type.icon);
                // Only .svg and .png icons are accepted. A missing, empty or failed icon leaves
                // result false, so the package file is not written either.
                result = !body.empty() && (ext == ".svg" || ext == ".png") &&
                         replaceFile(iconDir / (iconName + ext), body, 0644);
            }
            result = result && replaceFile(packageFile(type.className), mimePackageXml(mime, type, iconName), 0644);
        }
    }
    notifyChanged();
    return result;
}

bool FreedesktopFileTypes::installLauncher(const LauncherEntry& entry) {
    const std::string text = desktopEntryText(entry);
    if (text.empty()) return false;
    const bool ok = replaceFile(launcherFile(entry.id), text, 0644);
    notifyChanged();
    return ok;
}

// Each tool runs only if its folder exists and the tool is found on PATH, and it gets 30 seconds.
// Its outcome is not checked.
void FreedesktopFileTypes::notifyChanged() {
    std::error_code ec;
    const fs::path mime = dataHome_ / "mime";
    if (fs::is_directory(mime / "packages", ec)) {
        const fs::path tool = findExecutable("update-mime-database");
        if (!tool.empty()) launcher_.run({tool, {mime.string()}, {}}, std::chrono::seconds(30));
    }
    const fs::path apps = dataHome_ / "applications";
    if (fs::is_directory(apps, ec)) {
        const fs::path tool = findExecutable("update-desktop-database");
        if (!tool.empty()) launcher_.run({tool, {apps.string()}, {}}, std::chrono::seconds(30));
    }
}

// Only bare names are searched, so a name containing '/' returns empty. PATH falls back to a
// default, relative entries are skipped, and the first regular file the user may execute wins.
fs::path findExecutable(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    const char* path = std::getenv("PATH");
    std::stringstream ss(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty() || dir[0] != '/') continue;  // never a relative folder
        const fs::path p = fs::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0 && fs::is_regular_file(p)) return p;
    }
    return {};
}

}  // namespace platform
