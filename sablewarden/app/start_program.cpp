/*
 * Turns an auto-mount entry's start-program text into a StartPlan without starting anything.
 * PlanStartProgram chooses between opening the drive folder, opening a document on the drive, and
 * running a program found by appsProgram. appsProgram takes an executable in the Apps folder, or
 * resolves a symbolic link or ".desktop" launcher through ResolveShortcut, whose Exec parsing uses
 * unescapeValue and firstExecWord. isInside keeps any target on the mounted drive from being run.
 */
#include "app/start_program.h"

#include <QProcess>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/qt_path.h"

namespace sablewarden::app {

namespace fs = std::filesystem;

namespace {

// Always searched case-insensitively, so "{drive$}" counts too.
const QString kPlaceholder = QStringLiteral("{Drive$}");

// A string value of a desktop entry with its escapes undone.
std::string unescapeValue(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const char c = v[++i];
        // \s, \n, \t and \r become their characters; any other escaped character stands for
        // itself, so a doubled backslash gives one backslash.
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// The first argument of an Exec value (quoting rules of desktop entries).
std::string firstExecWord(const std::string& exec) {
    size_t i = 0;
    while (i < exec.size() && exec[i] == ' ') ++i;
    std::string word;
    // A quoted word runs to the next double quote, and a backslash takes the following character
    // literally; e.g. "/opt/my app/run" %U gives /opt/my app/run.
    if (i < exec.size() && exec[i] == '"') {
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
            word += exec[i];
        }
    } else {
        for (; i < exec.size() && exec[i] != ' '; ++i) word += exec[i];
    }
    // "%%" stands for one percent sign
    std::string out;
    for (size_t k = 0; k < word.size(); ++k) {
        out += word[k];
        if (word[k] == '%' && k + 1 < word.size() && word[k + 1] == '%') ++k;
    }
    return out;
}

bool isInside(const fs::path& p, const fs::path& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    // Both sides are canonicalised as far as they exist, so ".." segments and links in the
    // existing prefix are resolved before comparing; e.g. /media/d/x/../a.txt counts as inside
    // /media/d.
    const fs::path a = fs::weakly_canonical(p, ec);
    const fs::path b = fs::weakly_canonical(folder, ec);
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;  // a trailing separator
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

bool isExecutableFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// The program of "Apps/" by name; empty when there is none (refused says why).
fs::path appsProgram(const QString& name, const fs::path& appsFolder, const fs::path& driveFolder,
                     QString& refused) {
    // Only a bare name is looked up, so the name cannot reach outside the Apps folder.
    if (name.isEmpty() || name.contains(u'/') || name == QLatin1String(".") || name == QLatin1String("..")) {
        refused = QStringLiteral("not a program name of the Apps folder");
        return {};
    }
    const fs::path base = appsFolder / name.toStdString();
    std::error_code ec;
    fs::path target;
    if (fs::is_symlink(base, ec)) {
        target = ResolveShortcut(base);
    } else if (isExecutableFile(base)) {
        target = base;
    } else {
        fs::path desktop = base;
        desktop += ".desktop";
        if (fs::is_regular_file(desktop, ec)) target = ResolveShortcut(desktop);
    }
    // Nothing fitting gives an empty path with refused left empty, which becomes Kind::None.
    if (target.empty() || !isExecutableFile(target)) return {};
    // The resolved target is compared with the drive, not the Apps entry, so a link or launcher
    // pointing onto the drive is refused.
    if (isInside(target, driveFolder)) {
        refused = QStringLiteral("a program on the mounted drive is never started");
        return {};
    }
    return target;
}

}  // namespace

fs::path ResolveShortcut(const fs::path& fileName) {
    std::error_code ec;
    if (fs::is_symlink(fileName, ec)) {
        const fs::path t = fs::canonical(fileName, ec);
        return ec ? fs::path{} : t;
    }
    if (fileName.extension() != ".desktop") return {};
    std::ifstream in(fileName);
    if (!in) return {};
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Only keys of the [Desktop Entry] group count; an Exec key in any other group is
            // skipped.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.rfind("Exec", 0) != 0) continue;
        size_t eq = line.find('=');
        // Accepts "Exec=" and "Exec =" but not a longer key such as "ExecFoo", since only blanks
        // may stand between the key and '='.
        if (eq == std::string::npos || line.find_first_not_of(' ', 4) != eq) continue;
        const std::string program = firstExecWord(unescapeValue(line.substr(eq + 1)));
        if (program.empty()) return {};
        fs::path p(program);
        if (p.is_absolute()) return p;
        // Only absolute paths and bare names are accepted; a relative path with a folder part
        // gives no target.
        if (program.find('/') != std::string::npos) return {};
        return platform::findExecutable(program);
    }
    return {};
}

StartPlan PlanStartProgram(const QString& startProgram, const fs::path& driveFolder, const fs::path& appsFolder) {
    StartPlan plan;
    if (startProgram.isEmpty() || driveFolder.empty()) return plan;
    if (startProgram == QLatin1String("Explorer")) {
        plan.kind = StartPlan::Kind::OpenFolder;
        plan.path = driveFolder;
        return plan;
    }
    // Appending an empty component adds a trailing '/': with /media/d, "{Drive$}Docs/a b.pdf"
    // becomes /media/d/Docs/a b.pdf, still one word because the split came first.
    const QString root = platform::toQString(driveFolder / "");
    if (startProgram.contains(kPlaceholder, Qt::CaseInsensitive)) {
        // split once, then put the folder in: a folder with blanks stays one argument
        QStringList words = QProcess::splitCommand(startProgram);
        if (words.isEmpty()) return plan;
        bool inProgram = false;
        // Only the first word holding the placeholder is changed, and only its first occurrence;
        // any later placeholder stays literal text.
        for (int i = 0; i < words.size(); ++i) {
            const int at = words[i].indexOf(kPlaceholder, 0, Qt::CaseInsensitive);
            if (at < 0) continue;
            words[i].replace(at, kPlaceholder.size(), root);
            inProgram = i == 0;
            break;
        }
        if (inProgram) {
            const fs::path doc = words[0].toStdString();
            std::error_code ec;
            // A document must be the only word, an existing regular file, not executable, not a
            // launcher and inside the drive; every other case is refused with the same message.
            if (words.size() > 1 || !fs::is_regular_file(doc, ec) || ::access(doc.c_str(), X_OK) == 0 ||
                doc.extension() == ".desktop" || !isInside(doc, driveFolder)) {
                plan.refused = QStringLiteral("a program on the mounted drive is never started");
                return plan;
            }
            plan.kind = StartPlan::Kind::OpenDocument;
            plan.path = doc;
            return plan;
        }
        // The placeholder stood in an argument: e.g. viewer {drive$}notes.txt runs the Apps
        // program viewer with /media/d/notes.txt.
        const fs::path program = appsProgram(words[0], appsFolder, driveFolder, plan.refused);
        if (program.empty()) return plan;
        plan.kind = StartPlan::Kind::Run;
        plan.request.program = program;
        for (int i = 1; i < words.size(); ++i) plan.request.arguments.push_back(words[i].toStdString());
        plan.request.workingFolder = driveFolder;
        return plan;
    }
    // Without a placeholder the whole text is one program name with no arguments.
    const fs::path program = appsProgram(startProgram, appsFolder, driveFolder, plan.refused);
    if (program.empty()) return plan;
    plan.kind = StartPlan::Kind::Run;
    plan.request.program = program;
    plan.request.workingFolder = driveFolder;
    return plan;
}

}  // namespace sablewarden::app
