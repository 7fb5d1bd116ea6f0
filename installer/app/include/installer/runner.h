// Running component programs, opening links, checking downloads, private temporary folders.
//
// What runs on Linux: a component program is a regular file (not a link) that is either a
// shell script, named "*.sh", which is run as "/bin/sh <file>", or a file with an
// executable mode, run as itself. Either way the process is started from an argument list,
// never through a shell command line, so spaces or ';' in the path are part of the name.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

#include "installer/archive.h"

namespace installer {

struct TRunPlan {
    QString program;
    QStringList arguments;
};

// How the file at `path` is started, or nothing when it is no runnable component program.
std::optional<TRunPlan> planRun(const QString& path);
// Whether an archive entry is a program the extract dialog offers (same rule, by its mode;
// shared libraries, "*.so" and "*.so.<n>", are never offered).
bool isRunnableEntry(const TArchiveEntry& entry);

struct TRunResult {
    bool started = false;
    int exitCode = -1;
    QString error;        // the system's text when it could not be started
    QString errorOutput;  // the end of what the program wrote to its error output
};
// Starts the program at `path` by the rule above and waits for it without a time limit.
// Its standard output and input are the installer's; its error output is kept.
TRunResult RunAndWait(const QString& path);

// Opens addresses in the browser. The real one is the platform's shell opener; tests record.
class TLinkOpener {
public:
    // Whether a program showed the address, once that is known: at once, or later (the
    // desktop's opener may take its time to find that no browser takes it). Called at most
    // once, on the thread that asked.
    using Outcome = std::function<void(bool shown)>;
    virtual ~TLinkOpener() = default;
    // False when nothing could be started to open the address; outcome is then not called.
    virtual bool open(const QUrl& url, Outcome outcome = {}) = 0;
};
class TDesktopLinkOpener : public TLinkOpener {
public:
    bool open(const QUrl& url, Outcome outcome = {}) override;
};

// An address the installer opens: absolute http or https with a host.
std::optional<QUrl> acceptedLink(const QString& text);
enum class TLinkResult { Opened, Refused, Failed };
// Refused links never reach the opener; outcome as TLinkOpener::open.
TLinkResult openLink(TLinkOpener& opener, const QString& text, TLinkOpener::Outcome outcome = {});

// SHA-256 of a file, lower-case hexadecimal; empty when it cannot be read.
QString fileSha256(const QString& path);
// Whether the file matches the expected digest (hexadecimal, any case, blanks ignored).
bool sha256Matches(const QString& path, const QString& expected);

// A fresh private folder (mode 0700) below the system's temporary folder, removed with
// everything in it when the object ends.
class TPrivateTempFolder {
public:
    TPrivateTempFolder();
    ~TPrivateTempFolder();
    TPrivateTempFolder(const TPrivateTempFolder&) = delete;
    TPrivateTempFolder& operator=(const TPrivateTempFolder&) = delete;
    bool valid() const { return !path_.isEmpty(); }
    const QString& path() const { return path_; }

private:
    QString path_;
};

// Removes a folder and everything below it without following links; failures are ignored.
void DeleteFolder(const QString& path);

}  // namespace installer
