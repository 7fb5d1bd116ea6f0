// Arrival and removal of volumes: the daemon's event stream (letters defined and
// removed) and the mount table (folder views and fixed letters' folders mounted or
// unmounted), both watched on the event loop of the thread that started the watcher.
#include <fcntl.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <set>

#include "core/places.h"
#include "platform/drive_services.h"
#include "tessarind/client.h"

namespace fs = std::filesystem;

namespace platform {

struct DaemonVolumeWatcher::State {
    fs::path runtime;
    Handler handler;
    tessarind::Client events;
    std::unique_ptr<QSocketNotifier> eventNotifier;
    int mountFd = -1;
    std::unique_ptr<QSocketNotifier> mountNotifier;
    std::unique_ptr<QTimer> reconnect;
    std::vector<std::pair<char, fs::path>> fixedFolders;
    uint32_t mountedMask = 0;
    std::set<fs::path> letterless;  // volumes without a letter mounted now

    bool connectEvents() {
        if (events.connect(runtime) != 0) return false;
        std::vector<tessarind::LetterInfo> list;
        tessarind::Client query;
        if (query.connect(runtime) == 0 && query.listLetters(&list) == 0) {
            fixedFolders.clear();
            for (const auto& l : list) {
                if (l.kind == tessarind::kLetterFixed) fixedFolders.emplace_back(l.letter, l.localPath);
            }
        }
        if (events.subscribe() != 0) {
            events.disconnect();
            return false;
        }
        eventNotifier = std::make_unique<QSocketNotifier>(events.fd(), QSocketNotifier::Read);
        QObject::connect(eventNotifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
        return true;
    }

    void readEvents() {
        for (;;) {
            tessarind::EventInfo e;
            int err = events.readEvent(&e, 0);
            if (err == ETIMEDOUT) return;
            if (err != 0) {
                // The daemon ended: wait for the next one. The notifier is inside its own
                // signal here, so it goes once the event loop is back.
                eventNotifier->setEnabled(false);
                eventNotifier.release()->deleteLater();
                events.disconnect();
                reconnect->start();
                return;
            }
            if (handler) {
                handler(e.event == tessarind::Event::Arrival ? VolumeChange::Arrival : VolumeChange::Removal,
                        e.letterMask, fs::path());
            }
        }
    }

    // Letters whose folder view or fixed folder is a mount point now; and the folders of
    // the volumes without a letter.
    uint32_t mountMask(std::set<fs::path>* others = nullptr) const {
        std::set<fs::path> points;
        const auto table = readMountTable();
        const auto media = core::places::removableMediaFolders();
        for (auto& m : table) points.insert(m.mountPoint);
        uint32_t mask = 0;
        std::set<fs::path> views;  // a view may be a link to where udisks mounted the drive
        for (char l = 'A'; l <= 'Z'; ++l) {
            fs::path view = driveFolderPath(runtime, l);
            std::error_code ec;
            if (fs::is_symlink(view, ec)) view = fs::read_symlink(view, ec);
            views.insert(view);
            if (points.count(view) != 0) mask |= 1u << (l - 'A');
        }
        std::set<fs::path> letterFolders = views;
        for (const auto& [l, folder] : fixedFolders) {
            letterFolders.insert(folder);
            if (folder != "/" && points.count(folder) != 0) mask |= 1u << (l - 'A');
        }
        if (others) {
            others->clear();
            for (auto& m : table)
                if (letterFolders.count(m.mountPoint) == 0 && isLetterlessVolume(m, media, runtime)) others->insert(m.mountPoint);
        }
        return mask;
    }

    void mountsChanged() {
        std::set<fs::path> volumes;
        const uint32_t now = mountMask(&volumes);
        const uint32_t arrived = now & ~mountedMask;
        const uint32_t removed = mountedMask & ~now;
        mountedMask = now;
        std::vector<fs::path> gone, come;
        for (const auto& v : letterless)
            if (volumes.count(v) == 0) gone.push_back(v);
        for (const auto& v : volumes)
            if (letterless.count(v) == 0) come.push_back(v);
        letterless = std::move(volumes);
        if (!handler) return;
        if (removed != 0) handler(VolumeChange::Removal, removed, fs::path());
        for (const auto& v : gone) handler(VolumeChange::Removal, 0, v);
        if (arrived != 0) handler(VolumeChange::Arrival, arrived, fs::path());
        for (const auto& v : come) handler(VolumeChange::Arrival, 0, v);
    }
};

DaemonVolumeWatcher::DaemonVolumeWatcher(fs::path runtime) : state_(std::make_unique<State>()) {
    state_->runtime = std::move(runtime);
}

DaemonVolumeWatcher::~DaemonVolumeWatcher() { stop(); }

bool DaemonVolumeWatcher::start(Handler handler) {
    stop();
    State& s = *state_;
    if (s.runtime.empty()) s.runtime = core::places::runtimeFolder();
    s.handler = std::move(handler);
    s.reconnect = std::make_unique<QTimer>();
    s.reconnect->setInterval(2000);
    QObject::connect(s.reconnect.get(), &QTimer::timeout, [&s] {
        if (s.connectEvents()) s.reconnect->stop();
    });
    const bool daemon = s.connectEvents();
    if (!daemon) s.reconnect->start();
    // The mount table signals a change with POLLPRI, which Qt reports as an exception.
    s.mountFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (s.mountFd >= 0) {
        s.mountedMask = s.mountMask(&s.letterless);
        s.mountNotifier = std::make_unique<QSocketNotifier>(s.mountFd, QSocketNotifier::Exception);
        QObject::connect(s.mountNotifier.get(), &QSocketNotifier::activated, [&s] {
            // Reading the file to its end clears the pending change.
            char buf[4096];
            ::lseek(s.mountFd, 0, SEEK_SET);
            while (::read(s.mountFd, buf, sizeof(buf)) > 0) {
            }
            s.mountsChanged();
        });
    }
    return daemon || s.mountFd >= 0;
}

void DaemonVolumeWatcher::stop() {
    State& s = *state_;
    s.reconnect.reset();
    s.eventNotifier.reset();
    s.events.disconnect();
    s.mountNotifier.reset();
    if (s.mountFd >= 0) ::close(s.mountFd);
    s.mountFd = -1;
    s.handler = nullptr;
}

}  // namespace platform
