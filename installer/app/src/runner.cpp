#include "installer/runner.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "installer/system_texts.h"
#include "platform/shell_opener.h"

namespace installer {

namespace {
bool isScriptName(const QString& name) { return name.endsWith(QLatin1String(".sh"), Qt::CaseInsensitive); }
// A shared library ("libx.so", "libx.so.1.2") carries the executable mode too, but it is
// no program to run.
bool isLibraryName(const QString& name) {
    static const QRegularExpression library(QStringLiteral("\\.so(\\.[0-9]+)*$"));
    return library.match(name.section(QLatin1Char('/'), -1)).hasMatch();
}
// How much of a program's error output a message shows: its end, where the reason is.
constexpr qsizetype kErrorTail = 2000;

// QProcess says why a program did not start only as the system's text ("execve: " and
// strerror, in the system's language); the reason is found by that text and said in the
// installer's language.
QString startFailureReason(const QString& qtText) {
    for (int e = 1; e < 256; ++e) {
        const QString t = QString::fromLocal8Bit(std::strerror(e));
        if (!t.isEmpty() && qtText.endsWith(t)) return systemErrorText(e);
    }
    return QStringLiteral("unbekannter Grund");
}
}  // namespace

std::optional<TRunPlan> planRun(const QString& path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const QString abs = QFileInfo(path).absoluteFilePath();
    if (isScriptName(abs)) return TRunPlan{QStringLiteral("/bin/sh"), {abs}};
    if (st.st_mode & S_IXUSR) return TRunPlan{abs, {}};
    return std::nullopt;
}

bool isRunnableEntry(const TArchiveEntry& entry) {
    if (!entry.regular()) return false;
    if (isScriptName(entry.name)) return true;
    return (entry.mode & S_IXUSR) && !isLibraryName(entry.name);
}

TRunResult RunAndWait(const QString& path) {
    TRunResult r;
    QCoreApplication::processEvents();
    const auto plan = planRun(path);
    if (!plan) {
        r.error = QStringLiteral("Die Datei ist kein ausführbares Programm.");
        return r;
    }
    QProcess p;
    // Its output goes where the installer's goes; its error output is kept for the message.
    p.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    p.setInputChannelMode(QProcess::ForwardedInputChannel);
    p.setWorkingDirectory(QFileInfo(path).absolutePath());
    p.start(plan->program, plan->arguments);
    if (!p.waitForStarted(-1)) {
        r.error = QStringLiteral("Das Programm kann nicht gestartet werden: ") + startFailureReason(p.errorString());
        return r;
    }
    r.started = true;
    p.waitForFinished(-1);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.errorOutput = QString::fromLocal8Bit(p.readAllStandardError().right(kErrorTail)).trimmed();
    return r;
}

bool TDesktopLinkOpener::open(const QUrl& url, Outcome outcome) {
    platform::QtShellOpener shell;
    return shell.openUrl(url.toString(QUrl::FullyEncoded).toStdString(), std::move(outcome));
}

std::optional<QUrl> acceptedLink(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    if (url.host().isEmpty()) return std::nullopt;
    return url;
}

TLinkResult openLink(TLinkOpener& opener, const QString& text, TLinkOpener::Outcome outcome) {
    const auto url = acceptedLink(text);
    if (!url) return TLinkResult::Refused;
    return opener.open(*url, std::move(outcome)) ? TLinkResult::Opened : TLinkResult::Failed;
}

QString fileSha256(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f)) return QString();
    return QString::fromLatin1(h.result().toHex());
}

bool sha256Matches(const QString& path, const QString& expected) {
    QString want = expected;
    want.remove(QLatin1Char(' '));
    want = want.toLower();
    const QString got = fileSha256(path);
    return !got.isEmpty() && got == want;
}

TPrivateTempFolder::TPrivateTempFolder() {
    QByteArray tmpl = QFile::encodeName(QDir::tempPath()) + "/installer-XXXXXX";
    if (::mkdtemp(tmpl.data())) path_ = QFile::decodeName(tmpl);
}

TPrivateTempFolder::~TPrivateTempFolder() {
    if (valid()) DeleteFolder(path_);
}

void DeleteFolder(const QString& path) {
    // QDir::removeRecursively does not follow links to folders; it removes the links.
    if (!path.isEmpty()) QDir(path).removeRecursively();
}

}  // namespace installer
