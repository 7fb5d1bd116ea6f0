// What happens when a component is chosen: running its setup program, extracting its
// archive and running the program inside, or opening its download address and running the
// file the user then picks. Window-free: the questions go through TInstallerUi.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "installer/archive.h"
#include "installer/menu_model.h"
#include "installer/runner.h"

namespace installer {

// "Fehler beim ausführen von "<name>"".
QString runErrorText(const QString& name);
// What the user is told when no program showed an address the installer opened.
QString noBrowserText(const QString& address);

class TInstallerUi {
public:
    virtual ~TInstallerUi() = default;
    virtual void ShowRunError(const QString& name) = 0;
    virtual void ShowError(const QString& text) = 0;
    // The status line shows `text` for a few seconds.
    virtual void ShowStatus(const QString& text) = 0;
    // Tells the user to pick the downloaded file once the download is done.
    virtual void ShowDownloadHint() = 0;
    // The downloaded file, or empty when the user cancels.
    virtual QString ChooseDownloadedFile() = 0;
    // Asks whether the named downloaded file is to be run.
    virtual bool ConfirmRun(const QString& fileName) = 0;
    // The extract dialog: target folder (in/out) and the program to run (empty: extract
    // only). False when cancelled.
    virtual bool ExtractDialog(const QString& zipFile, const std::vector<TArchiveEntry>& entries, QString& folder,
                               QString& program) = 0;
};

// Mode of InstallEntry.
enum TInstallMode { imDefault = 0, imLocal = 1, imDownload = 2 };

class TInstallerCore {
public:
    TInstallerCore(QString programFolder, TInstallerUi& ui, TLinkOpener& opener);
    ~TInstallerCore();

    const QString& programFolder() const { return programFolder_; }
    // The folder the extract dialog offers first for an archive: its name below the user's
    // data place (~/.local/share/<name>), a folder that stays when the installer ends.
    static QString defaultExtractFolder(const QString& zipFile);

    // Installs the entry. On success the entry is done; after a failure (reported to the
    // user) it is available again, so it can be tried once more.
    bool InstallEntry(TInstallEntry& entry, TInstallMode mode);
    // Runs a program file or extracts an archive (".zip", any case) and runs its program.
    bool RunOrExtract(const TInstallEntry& entry, const QString& fileName, bool fromDialog);
    // Opens an address of the hints or the product label; refused and failed ones are
    // reported with the run error, and one that no program showed with noBrowserText.
    void OpenLink(const QString& address);

private:
    bool runProgram(const QString& path, const QString& shownName);
    // Tells the user when the desktop found no program for the address.
    TLinkOpener::Outcome whenNotShown(const QString& address);

    QString programFolder_;
    TInstallerUi& ui_;
    TLinkOpener& opener_;
    std::shared_ptr<bool> alive_;
};

}  // namespace installer
