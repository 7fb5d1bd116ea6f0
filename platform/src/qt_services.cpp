// The Qt-facing platform services: processes through QProcess (argument lists, never a
// shell) and opening addresses through QDesktopServices.
#include <QDesktopServices>
#include <QProcess>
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

bool QtShellOpener::openUrl(const std::string& url) {
    if (!isOpenableUrl(url)) return false;
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid()) return false;
    const QString scheme = u.scheme().toLower();
    if (scheme != QLatin1String("file") && scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return QDesktopServices::openUrl(u);
}

bool QtShellOpener::openPath(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(toQString(abs)));
}

}  // namespace platform
