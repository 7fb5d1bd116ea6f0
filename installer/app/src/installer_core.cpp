/*
 * Carries out one menu entry: it either runs or extracts a file shipped beside the installer, or
 * opens the entry's web address and then handles the file the user picks. An optional SHA-256
 * check runs before any of this. InstallEntry chooses the path and guards the entry's state,
 * RunOrExtract runs non-ZIP files and extracts ZIP archives (running a program from them if one is
 * named), and runProgram turns RunAndWait's result into messages through the TInstallerUi. Link
 * callbacks made by whenNotShown consult the shared alive_ flag, so they stay silent once the core
 * is destroyed.
 */
#include "installer/installer_core.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/file_io.h"
#include "installer/system_texts.h"

namespace installer {

QString runErrorText(const QString& name) {
    return QStringLiteral("Fehler beim ausführen von \"") + name + QLatin1Char('"');
}

QString noBrowserText(const QString& address) {
    return QStringLiteral("Die Adresse \"%1\" kann nicht angezeigt werden: Es ist kein Webbrowser installiert, "
                          "oder er ist nicht gestartet.")
        .arg(address);
}

// After construction the folder always ends with a slash, so InstallEntry can append a relative
// path directly; weak copies of alive_ let late link callbacks see that this core is gone.
TInstallerCore::TInstallerCore(QString programFolder, TInstallerUi& ui, TLinkOpener& opener)
    : programFolder_(std::move(programFolder)), ui_(ui), opener_(opener), alive_(std::make_shared<bool>(true)) {
    if (!programFolder_.endsWith(QLatin1Char('/'))) programFolder_ += QLatin1Char('/');
}

TInstallerCore::~TInstallerCore() = default;

QString TInstallerCore::defaultExtractFolder(const QString& zipFile) {
    // A folder of the user's own that outlives the installer: the archive's name below the
    // user's data place ($XDG_DATA_HOME, by default ~/.local/share).
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // completeBaseName drops only the last suffix, so /x/Tool.v2.zip gives Tool.v2 and the
    // proposed folder is <data place>/Tool.v2.
    const QString name = QFileInfo(zipFile).completeBaseName();
    // With no data place or no name the proposal is empty, but the extract dialog may still set a
    // folder.
    if (data.isEmpty() || name.isEmpty()) return QString();
    return QDir(data).filePath(name);
}

bool TInstallerCore::InstallEntry(TInstallEntry& entry, TInstallMode mode) {
    // Marking the entry Done before any dialog or program runs means any call for the same entry
    // during this one also returns false.
    if (entry.state != TInstallEntry::State::Available) return false;
    entry.state = TInstallEntry::State::Done;
    bool ok = false;
    // imDownload always opens the entry's link, while imDefault opens one only when makeEntries
    // found no local file, in which case entry.path holds that link.
    if (mode == imDownload || (mode == imDefault && entry.download)) {
        const QString address = mode == imDownload ? entry.link : entry.path;
        ui_.ShowStatus(address + kOpening);
        if (openLink(opener_, address, whenNotShown(address)) != TLinkResult::Opened) {
            ui_.ShowRunError(address);
        } else {
            ui_.ShowDownloadHint();
            const QString file = ui_.ChooseDownloadedFile();
            if (!file.isEmpty() && ui_.ConfirmRun(file)) {
                // An empty SHA256 value skips the check, and a mismatch stops before anything is
                // run or extracted.
                if (!entry.spec.sha256.isEmpty() && !sha256Matches(file, entry.spec.sha256))
                    ui_.ShowError(QStringLiteral("Die Prüfsumme von \"%1\" stimmt nicht.").arg(file));
                else
                    ok = RunOrExtract(entry, file, true);
            }
        }
    } else {
        // With programFolder_ /opt/app/ and path ./setup.zip the file is /opt/app/setup.zip; a
        // path without ./ is appended unchanged.
        const QString file = programFolder_ + entry.path.mid(entry.path.startsWith(QLatin1String("./")) ? 2 : 0);
        if (!entry.spec.sha256.isEmpty() && !sha256Matches(file, entry.spec.sha256))
            ui_.ShowError(QStringLiteral("Die Prüfsumme von \"%1\" stimmt nicht.").arg(file));
        else
            ok = RunOrExtract(entry, file, false);
    }
    if (!ok) entry.state = TInstallEntry::State::Available;
    return ok;
}

bool TInstallerCore::runProgram(const QString& path, const QString& shownName) {
    const TRunResult r = RunAndWait(path);
    if (!r.started) {
        // If planRun accepts the file, the start itself failed and RunAndWait's reason is shown;
        // otherwise the file was not runnable and only the plain run error names it.
        if (planRun(path))
            ui_.ShowError(r.error);
        else
            ui_.ShowRunError(shownName);
        return false;
    }
    if (r.exitCode != 0) {
        // The program's own words say why; without any, the plain run error.
        if (r.errorOutput.isEmpty())
            ui_.ShowRunError(shownName);
        else
            ui_.ShowError(runErrorText(shownName) + QStringLiteral(":\r\n") + r.errorOutput);
        return false;
    }
    return true;
}

bool TInstallerCore::RunOrExtract(const TInstallEntry& entry, const QString& fileName, bool fromDialog) {
    if (QFileInfo(fileName).suffix().toUpper() != QLatin1String("ZIP")) return runProgram(fileName, fileName);

    QString error;
    const auto entries = listArchive(fileName, &error);
    if (!entries) {
        ui_.ShowError(error);
        return false;
    }
    std::unique_ptr<TPrivateTempFolder> fresh;  // removed when this call ends
    QString program, target;
    // Only an entry with an Execute value that was not picked in the download dialog is extracted
    // without asking, into a private temporary folder. Every other archive goes through the
    // extract dialog, which may set both the folder and the program.
    if (!entry.execute.isEmpty() && !fromDialog) {
        fresh = std::make_unique<TPrivateTempFolder>();
        if (!fresh->valid()) {
            ui_.ShowRunError(entry.execute);
            return false;
        }
        program = entry.execute;
        target = fresh->path();
    } else {
        target = defaultExtractFolder(fileName);
        if (!ui_.ExtractDialog(fileName, *entries, target, program)) return false;
        if (target.isEmpty()) return false;
    }
    // This is recorded before folders are made, so that on failure only a folder created by this
    // call is removed.
    const bool existed = QFileInfo(target).isDir();
    // The folders made for it (and those above that are missing) are writable by the user
    // alone, whatever the umask, like the folders of the archive.
    if (!core::makeFolders(QFile::encodeName(target).toStdString(), 0755)) {
        ui_.ShowError(QStringLiteral("Der Ordner \"%1\" kann nicht angelegt werden: %2")
                          .arg(target, systemErrorText(errno)));
        return false;
    }
    if (!extractArchive(fileName, target, &error)) {
        // Nothing was extracted: a folder made for it goes again (only while it is empty).
        if (!existed) QDir().rmdir(target);
        ui_.ShowError(error);
        return false;
    }
    if (program.isEmpty()) return true;

    // The program must be one of the regular files just extracted.
    QString rel = program;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // bin\setup.sh becomes bin/setup.sh and a/../run becomes run, and the result must equal the
    // cleaned name of an extracted regular file; names starting with .. or / never match.
    rel = QDir::cleanPath(rel);
    bool named = false;
    for (const TArchiveEntry& e : *entries)
        if (e.regular() && QDir::cleanPath(e.name) == rel && !rel.startsWith(QLatin1String("..")) &&
            !rel.startsWith(QLatin1Char('/')))
            named = true;
    if (!named) {
        ui_.ShowRunError(program);
        return false;
    }
    return runProgram(QDir(target).filePath(rel), program);
}

void TInstallerCore::OpenLink(const QString& address) {
    if (openLink(opener_, address, whenNotShown(address)) != TLinkResult::Opened) ui_.ShowRunError(address);
}

TLinkOpener::Outcome TInstallerCore::whenNotShown(const QString& address) {
    // The answer may come after the window and this core are gone; then nobody is told.
    std::weak_ptr<bool> alive = alive_;
    // The lambda holds a raw this, so it checks the weak copy first: once the core is destroyed,
    // alive_ is released, the weak pointer expires and ui_ is never touched.
    return [this, alive, address](bool shown) {
        if (!shown && !alive.expired()) ui_.ShowError(noBrowserText(address));
    };
}

}  // namespace installer
