// The Qt-facing platform services: processes through QProcess (argument lists, never a
// shell) and opening addresses through the desktop's opener.
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "platform/process_launcher.h"
#include "platform/qt_path.h"
#include "platform/shell_opener.h"

namespace platform {

namespace {
QStringList argumentsOf(const ProcessRequest& r) {
    QStringList args;
    for (const std::string& a : r.arguments) args << QString::fromStdString(a);
    return args;
}
}  // namespace

std::optional<long long> QtProcessLauncher::startDetached(const ProcessRequest& request) {
    if (!request.program.is_absolute()) return std::nullopt;
    QProcess p;
    p.setProgram(toQString(request.program));
    p.setArguments(argumentsOf(request));
    if (!request.workingFolder.empty()) p.setWorkingDirectory(toQString(request.workingFolder));
    qint64 pid = 0;
    if (!p.startDetached(&pid)) return std::nullopt;
    return static_cast<long long>(pid);
}

ProcessResult QtProcessLauncher::run(const ProcessRequest& request, std::chrono::milliseconds timeout) {
    ProcessResult r;
    if (!request.program.is_absolute()) return r;
    QProcess p;
    p.setProgram(toQString(request.program));
    p.setArguments(argumentsOf(request));
    if (!request.workingFolder.empty()) p.setWorkingDirectory(toQString(request.workingFolder));
    p.start();
    if (!p.waitForStarted()) return r;
    r.started = true;
    if (!p.waitForFinished(static_cast<int>(timeout.count()))) {
        p.kill();
        p.waitForFinished();
        r.timedOut = true;
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.exitCode = p.exitCode();
    }
    r.output = p.readAllStandardOutput().toStdString();
    r.errors = p.readAllStandardError().toStdString();
    return r;
}

namespace {

// Hands an address to the desktop's opener. xdg-open ends with an error when no program
// takes the address (which would otherwise reach only standard error); it may take its
// time to find that out, and a program it runs in the foreground keeps it until that
// program ends. So it is not waited for: its end is reported through the outcome, on this
// thread. Without xdg-open, QDesktopServices decides at once.
bool openWithDesktop(const QUrl& url, ShellOpener::Outcome outcome) {
#if defined(Q_OS_LINUX)
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        auto* p = new QProcess;
        p->setProgram(opener);
        p->setArguments({url.toString(QUrl::FullyEncoded)});
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(p, &QProcess::finished, p, [p, outcome](int code, QProcess::ExitStatus status) {
            if (outcome) outcome(status == QProcess::NormalExit && code == 0);
            p->deleteLater();
        });
        p->start();
        if (!p->waitForStarted()) {
            delete p;
            return false;
        }
        return true;
    }
#endif
    const bool ok = QDesktopServices::openUrl(url);
    if (ok && outcome) outcome(true);
    return ok;
}

}  // namespace

bool QtShellOpener::openUrl(const std::string& url, Outcome outcome) {
    if (!isOpenableUrl(url)) return false;
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid()) return false;
    const QString scheme = u.scheme().toLower();
    if (scheme != QLatin1String("file") && scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return openWithDesktop(u, std::move(outcome));
}

bool QtShellOpener::openPath(const std::filesystem::path& path, Outcome outcome) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) return false;
    return openWithDesktop(QUrl::fromLocalFile(toQString(abs)), std::move(outcome));
}

}  // namespace platform
