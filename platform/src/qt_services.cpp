// The Qt-facing platform services: processes through QProcess (argument lists, never a
// shell) and opening addresses through QDesktopServices.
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
    const QUrl url = QUrl::fromLocalFile(toQString(abs));
#if defined(Q_OS_LINUX)
    // The desktop's opener is started and given a moment: when no program takes the folder
    // it ends at once with an error (which would otherwise only reach standard error), so
    // the caller can tell the user. An opener still running after the wait has handed the
    // folder to a program (some run that program in the foreground); it is left to finish.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        auto* p = new QProcess;
        p->setProgram(opener);
        p->setArguments({url.toString(QUrl::FullyEncoded)});
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        p->start();
        if (!p->waitForStarted()) {
            delete p;
            return false;
        }
        if (p->waitForFinished(kOpenerWaitMs)) {
            const bool ok = p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
            delete p;
            return ok;
        }
        QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
        return true;
    }
#endif
    return QDesktopServices::openUrl(url);
}

}  // namespace platform
