#define FUSE_USE_VERSION 312
#include "device_files.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/wipe.h"

namespace tessarind {

namespace {

// Each mount of an image gets inode numbers of its own: the device's index and the
// mount's generation. The kernel keeps pages, sizes and dirty data per inode, so nothing
// of one image (not even a page still waiting to be written back) can reach the next
// image served by the same device. Generations start at 1, so no device inode is the root.
constexpr int kIndexBits = 8;

fuse_ino_t inodeOf(DeviceId id, uint64_t generation) {
    uint64_t index = static_cast<uint64_t>((id.cd ? kDeviceCount : 0) + id.number);
    return static_cast<fuse_ino_t>((generation << kIndexBits) | index);
}

// The handle of a device file opened by one of the daemon's own threads (the read-ahead
// and the early write-back): it carries the mount's generation and this flag.
constexpr uint64_t kOwnHandle = uint64_t(1) << 63;
uint64_t generationOf(const fuse_file_info* fi) { return fi->fh & ~kOwnHandle; }

// Reading ahead: a sequential reader's next bytes are brought into the kernel's cache, in
// requests of kReadSize bytes that the worker threads serve side by side. One page
// half-way is left out: when the reader gets there, its request for that page tells that
// it has gone on, and the next bytes are read ahead while it still finds half the
// distance in the cache. The distance starts at kFirstDistance and doubles each time
// the reader gets there, up to kLongestDistance: a reader that goes on for long (a large
// file copied out of a folder view) has the fill far ahead of it, where it no longer
// competes for the pages the reader is about to take, while one that stops soon leaves
// little read for nothing, at most about twice what it read plus the first distance.
constexpr uint64_t kReadSize = 128 * 1024;
constexpr uint64_t kFirstDistance = 16 * 1024 * 1024;
constexpr uint64_t kLongestDistance = 256 * 1024 * 1024;
constexpr uint64_t kPage = 4096;
constexpr uint64_t kRunStart = 64 * 1024;  // smaller reads in sequence start no reading ahead

struct Node {
    Device* device = nullptr;
    uint64_t generation = 0;
};

DeviceFiles& self(fuse_req_t req) { return *static_cast<DeviceFiles*>(fuse_req_userdata(req)); }

Node nodeOf(fuse_req_t req, fuse_ino_t ino) {
    if (ino == FUSE_ROOT_ID) return {};
    const uint64_t index = ino & ((1u << kIndexBits) - 1);
    if (index >= 2 * static_cast<uint64_t>(kDeviceCount)) return {};
    DeviceId id{index >= static_cast<uint64_t>(kDeviceCount), static_cast<int>(index % kDeviceCount)};
    return Node{&self(req).devices().at(id), ino >> kIndexBits};
}

// The attributes of a device inode; false when that mount has ended.
bool deviceAttributes(const Node& n, fuse_ino_t ino, struct stat* st) {
    Device::Info i = n.device->info();
    if (!i.mounted || i.generation != n.generation) return false;
    std::memset(st, 0, sizeof(*st));
    st->st_ino = ino;
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    st->st_mode = S_IFREG | (i.readOnly ? 0400 : 0600);
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(i.size);
    st->st_blksize = 512;
    st->st_blocks = static_cast<blkcnt_t>(i.size / 512);
    st->st_mtime = st->st_ctime = st->st_atime = i.since;
    return true;
}

void rootAttributes(struct stat* st) {
    std::memset(st, 0, sizeof(*st));
    st->st_ino = FUSE_ROOT_ID;
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    st->st_mode = S_IFDIR | 0700;
    st->st_nlink = 2;
}

// An inode's attributes never change while its mount lasts, so the kernel may keep them;
// names are looked up afresh every time, so a device appears and goes at once.
constexpr double kAttributeTimeout = 3600.0;

void fsInit(void*, fuse_conn_info* conn) {
    // The drivers that make a drive's folder view (ntfs-3g) write the same few metadata
    // blocks after every piece of data; each request that reaches the daemon costs two
    // task switches. With the kernel's write-back cache those writes are gathered in
    // pages and reach the daemon once, in large requests, when the kernel writes them
    // back: at the latest when the writer calls fsync or closes the device, as on a
    // disk with a cache. A refused write-back (a write past the device's end, a full
    // disk under the image) is reported to the writer by fsync and close.
    if (conn->capable & FUSE_CAP_WRITEBACK_CACHE) conn->want |= FUSE_CAP_WRITEBACK_CACHE;
    // Big write requests: fewer round trips for the kernel's write-backs.
    conn->max_write = 1u << 20;
    // Read-ahead as much as the kernel offers: without it every page read is a request of
    // its own. The kernel reads ahead only what a reader takes in sequence, so the small,
    // scattered metadata reads of a driver cost no more than before; a sequential reader
    // finds the next pages decrypted (across cores) while it handles the last ones.
    conn->max_readahead = std::max<unsigned>(conn->max_readahead, conn->max_write);
    // Reads come in requests of 128 KiB, many at a time (the kernel's read-ahead and the
    // daemon's own, see noticeRead), so that the worker threads decrypt them side by side
    // instead of one large request after the other. The kernel's default of 12 requests
    // under way would hold the daemon's read-ahead to 1.5 MiB.
    conn->max_read = kReadSize;
    conn->max_background = 64;
    conn->congestion_threshold = 48;
}

void fsLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    auto id = parent == FUSE_ROOT_ID ? parseDeviceName(name) : std::nullopt;
    if (!id) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    Device& d = self(req).devices().at(*id);
    fuse_entry_param e{};
    e.ino = inodeOf(*id, d.info().generation);
    if (!deviceAttributes(Node{&d, e.ino >> kIndexBits}, e.ino, &e.attr)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    e.attr_timeout = kAttributeTimeout;
    e.entry_timeout = 0;
    fuse_reply_entry(req, &e);
}

void fsGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    struct stat st{};
    if (ino == FUSE_ROOT_ID) {
        rootAttributes(&st);
        fuse_reply_attr(req, &st, 0);
        return;
    }
    Node n = nodeOf(req, ino);
    if (n.device == nullptr || !deviceAttributes(n, ino, &st)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_reply_attr(req, &st, kAttributeTimeout);
}

// A device has the size of its image: only a "change" to that size succeeds. Times are
// taken and forgotten (the kernel's cache sends them along with written data).
void fsSetattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int toSet, fuse_file_info*) {
    Node n = nodeOf(req, ino);
    struct stat st{};
    if (n.device == nullptr || !deviceAttributes(n, ino, &st)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    constexpr int kTimes = FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME_NOW |
                           FUSE_SET_ATTR_MTIME_NOW | FUSE_SET_ATTR_CTIME;
    if ((toSet & ~(kTimes | FUSE_SET_ATTR_SIZE)) != 0) {
        fuse_reply_err(req, EPERM);
        return;
    }
    if (toSet & FUSE_SET_ATTR_SIZE) {
        if ((st.st_mode & S_IWUSR) == 0) {
            fuse_reply_err(req, EROFS);
            return;
        }
        if (attr->st_size != st.st_size) {
            fuse_reply_err(req, EPERM);
            return;
        }
    }
    fuse_reply_attr(req, &st, kAttributeTimeout);
}

void fsReaddir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    if (ino != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    struct Entry {
        std::string name;
        fuse_ino_t ino;
    };
    std::vector<Entry> entries{{".", FUSE_ROOT_ID}, {"..", FUSE_ROOT_ID}};
    for (auto& d : self(req).devices().all()) {
        Device::Info i = d->info();
        if (i.mounted) entries.push_back({deviceName(d->id()), inodeOf(d->id(), i.generation)});
    }
    std::vector<char> buf(size);
    size_t used = 0;
    for (size_t k = static_cast<size_t>(offset); k < entries.size(); ++k) {
        struct stat st{};
        st.st_ino = entries[k].ino;
        st.st_mode = k < 2 ? S_IFDIR : S_IFREG;
        size_t need = fuse_add_direntry(req, buf.data() + used, size - used, entries[k].name.c_str(), &st,
                                        static_cast<off_t>(k + 1));
        if (need > size - used) break;
        used += need;
    }
    fuse_reply_buf(req, buf.data(), used);
}

// The handles of the daemon's own threads (the read-ahead and the early write-back) are
// no open file of the device: they hold off no lock or close, and they are read-only (the
// kernel never writes back through them). Their file handle carries kOwnHandle, so nothing
// of the device takes them for a user's.
void openOwnHandle(fuse_req_t req, const Node& n, fuse_file_info* fi) {
    const Device::Info i = n.device->info();
    if (!i.mounted || i.generation != n.generation) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    if ((fi->flags & O_ACCMODE) != O_RDONLY) {
        fuse_reply_err(req, EACCES);
        return;
    }
    fi->fh = n.generation | kOwnHandle;
    fi->keep_cache = 1;  // the reader's and the writer's pages are what it is opened for
    fuse_reply_open(req, fi);
}

void fsOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Node n = nodeOf(req, ino);
    if (n.device == nullptr) {
        fuse_reply_err(req, ino == FUSE_ROOT_ID ? EISDIR : ENOENT);
        return;
    }
    if (self(req).ownThread(fuse_req_ctx(req)->pid)) {
        openOwnHandle(req, n, fi);
        return;
    }
    const bool write = (fi->flags & O_ACCMODE) != O_RDONLY;
    if (int e = n.device->fileOpen(write, n.generation)) {
        fuse_reply_err(req, e);
        return;
    }
    if (write) self(req).earlyWriteBack().wake();
    fi->fh = n.generation;
    // Every mount has inodes of its own, and within a mount all reads and writes go
    // through this cache (direct ones update it), so an open keeps what is cached, among
    // it what the daemon's read-ahead (which opens a device file of its own) brought in.
    fi->keep_cache = 1;
    if (fuse_reply_open(req, fi) == -ENOENT) n.device->fileRelease(n.generation);  // the opener is gone
}

void fsRelease(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Node n = nodeOf(req, ino);
    if (n.device != nullptr && (fi->fh & kOwnHandle) == 0) n.device->fileRelease(fi->fh);
    fuse_reply_err(req, 0);
}

// One buffer per worker thread, kept between requests (up to the largest request).
std::vector<char>& requestBuffer(size_t size) {
    thread_local std::vector<char> buffer;
    if (buffer.size() < size) buffer.resize(size);
    return buffer;
}

void fsRead(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi) {
    Node n = nodeOf(req, ino);
    if (n.device == nullptr) {
        fuse_reply_err(req, EIO);
        return;
    }
    // The read-ahead's own requests come through its own handles and lead to no further reading ahead.
    if ((fi->fh & kOwnHandle) == 0 && offset >= 0) {
        self(req).noticeRead(n.device->id(), generationOf(fi), static_cast<uint64_t>(offset), size);
    }
    std::vector<char>& buf = requestBuffer(size);
    ssize_t r = n.device->read(generationOf(fi), buf.data(), size, offset);
    if (r < 0) {
        fuse_reply_err(req, static_cast<int>(-r));
        return;
    }
    fuse_reply_buf(req, buf.data(), static_cast<size_t>(r));
    core::secureWipe(buf.data(), static_cast<size_t>(r));  // plain data does not linger
}

void fsWrite(fuse_req_t req, fuse_ino_t ino, const char* data, size_t size, off_t offset, fuse_file_info* fi) {
    Node n = nodeOf(req, ino);
    if (n.device == nullptr) {
        fuse_reply_err(req, EIO);
        return;
    }
    self(req).earlyWriteBack().noteWrite(size);
    ssize_t r = n.device->write(generationOf(fi), data, size, offset);
    if (r < 0) {
        fuse_reply_err(req, static_cast<int>(-r));
        return;
    }
    // The kernel takes no notice of a short write-back, so what it cached past the
    // device's end would be dropped without a word: the part inside is kept and the
    // write-back is refused, which the writer's fsync and close report.
    if (fi->writepage && static_cast<size_t>(r) < size) {
        fuse_reply_err(req, ENOSPC);
        return;
    }
    fuse_reply_write(req, static_cast<size_t>(r));
}

void fsFsync(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info* fi) {
    Node n = nodeOf(req, ino);
    fuse_reply_err(req, n.device == nullptr ? EIO : -n.device->sync(generationOf(fi)));
}

// The kernel holds the dirty pages of every FUSE mount to a strict limit of its own (1 %
// of the dirty memory, some tens of MB): a writer that goes past it is made to sleep
// after each few pages until the write-back catches up. For a drive's folder view that
// writer is the file-system driver, which then spends a good part of a large copy asleep
// while the daemon waits for work. The device files are served by this daemon from local
// image files, so they are let follow the system's dirty limits as a disk does. Only root
// may change the setting; elsewhere, or on a kernel without it, the limit stays.
void followSystemDirtyLimits(const std::filesystem::path& folder) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) return;
    const std::string setting = "/sys/class/bdi/" + std::to_string(major(st.st_dev)) + ":" +
                                std::to_string(minor(st.st_dev)) + "/strict_limit";
    const int fd = ::open(setting.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)core::writeFull(fd, "0", 1);
    ::close(fd);
}

void onWake(int) {}

// Removes a mount left behind by a daemon that died ("transport endpoint not connected").
void clearStaleMount(const std::filesystem::path& folder) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) == 0 || errno != ENOTCONN) return;
    if (::umount2(folder.c_str(), MNT_DETACH) == 0) return;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("fusermount3", "fusermount3", "-u", "-z", folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid > 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

}  // namespace

bool DeviceFiles::start(const std::filesystem::path& folder, std::string* error) {
    folder_ = folder;
    clearStaleMount(folder);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);

    static const fuse_lowlevel_ops ops = [] {
        fuse_lowlevel_ops o{};
        o.init = fsInit;
        o.lookup = fsLookup;
        o.getattr = fsGetattr;
        o.setattr = fsSetattr;
        o.readdir = fsReaddir;
        o.open = fsOpen;
        o.release = fsRelease;
        o.read = fsRead;
        o.write = fsWrite;
        o.fsync = fsFsync;
        return o;
    }();
    // The file-system drivers that make a drive's folder view run as root or setuid root
    // (ntfs-3g); allow_root lets them open the device files, and nobody else gets in.
    // An unprivileged mount may use it only when /etc/fuse.conf says user_allow_other;
    // without it the devices are still served to this user, only those drivers fail.
    for (bool allowRoot : {true, false}) {
        const char* argv[] = {"tessarind", "-o",
                              allowRoot ? "fsname=tessarind,subtype=tessarind,allow_root,max_read=131072"
                                        : "fsname=tessarind,subtype=tessarind,max_read=131072"};
        fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
        session_ = fuse_session_new(&args, &ops, sizeof(ops), this);
        fuse_opt_free_args(&args);
        if (session_ == nullptr) {
            *error = "cannot set up the device file system";
            return false;
        }
        if (fuse_session_mount(session_, folder.c_str()) == 0) break;
        fuse_session_destroy(session_);
        session_ = nullptr;
        if (!allowRoot) {
            *error = "cannot mount the device file system on " + folder.string() +
                     " (is FUSE available: /dev/fuse, fusermount3?)";
            return false;
        }
    }
    // The loop thread is woken by SIGUSR1 at shutdown; the handler only interrupts its
    // wait, and the loop then ends its workers.
    struct sigaction sa{};
    sa.sa_handler = onWake;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART
    ::sigaction(SIGUSR1, &sa, nullptr);
    loopDone_ = false;
    // Made before the loop serves its first request; their threads start once it does.
    early_ = std::make_unique<EarlyWriteBack>(devices_, folder);
    aheadStop_ = false;
    thread_ = std::thread([this] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGUSR1);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        // Several workers: a read on one device (a slow disk under its image) never holds
        // up another device. Each device serialises its own requests with its lock.
        fuse_loop_config* config = fuse_loop_cfg_create();
        fuse_session_loop_mt(session_, config);
        fuse_loop_cfg_destroy(config);
        loopDone_ = true;
    });
    // Asks the mount's attributes, so only once the loop serves them.
    followSystemDirtyLimits(folder);
    aheadThread_ = std::thread([this] { readAheadLoop(); });
    early_->start();
    return true;
}

void DeviceFiles::noticeRead(DeviceId id, uint64_t generation, uint64_t offset, uint64_t size) {
    if (size == 0) return;
    const size_t index = static_cast<size_t>((id.cd ? kDeviceCount : 0) + id.number);
    std::lock_guard g(aheadM_);
    Ahead& a = ahead_[index];
    if (a.generation != generation) a = Ahead{generation};
    const uint64_t end = offset + size;
    Run* run = nullptr;
    for (Run& r : a.runs) {
        // The reader got to the page left out (or past what was read ahead): it goes on.
        if (r.ahead != 0 && offset >= r.ahead - r.distance / 2 && offset <= r.ahead) run = &r;
    }
    if (run == nullptr) {
        for (Run& r : a.runs) {
            if (r.end == offset && offset != 0 && size >= kRunStart && r.ahead == 0) run = &r;
        }
    }
    if (run == nullptr) {
        // Not (yet) a sequential reader: remembered, in case its next read goes on from here.
        a.runs[a.nextRun] = Run{end, 0, 0};
        a.nextRun = (a.nextRun + 1) % a.runs.size();
        return;
    }
    run->end = end;
    const uint64_t from = std::max(run->ahead, end);
    run->distance = run->ahead == 0 ? kFirstDistance : std::min(run->distance * 2, kLongestDistance);
    run->ahead = end + run->distance;
    a.wire = (run->ahead - run->distance / 2) / kPage * kPage;
    if (a.from < a.to && a.to >= from) {
        a.to = run->ahead;  // joins what is still to be read
    } else {
        a.from = from;
        a.to = run->ahead;
    }
    aheadWork_.notify_one();
}

void DeviceFiles::readAheadLoop() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    // The device files it opens are held in a file table of its own (see ownFileTable);
    // without one nothing is read ahead, and the kernel's own read-ahead stays.
    if (!ownFileTable()) return;
    aheadThreadId_ = ::gettid();
    std::unique_lock g(aheadM_);
    size_t last = 0;  // devices take turns, a distance at a time
    for (;;) {
        size_t index = ahead_.size();
        aheadWork_.wait(g, [&] {
            for (size_t k = 1; k <= ahead_.size() && index == ahead_.size(); ++k) {
                const size_t i = (last + k) % ahead_.size();
                if (ahead_[i].from < ahead_[i].to) index = i;
            }
            return aheadStop_ || index < ahead_.size();
        });
        last = index;
        if (aheadStop_) return;
        Ahead& a = ahead_[index];
        const uint64_t generation = a.generation;
        const DeviceId id{index >= static_cast<size_t>(kDeviceCount), static_cast<int>(index % kDeviceCount)};
        g.unlock();
        // A file of the daemon's own: the kernel reads the pages ahead through it, into
        // the cache the reader uses, and it is closed when nothing is left to read. It must
        // be the device of the mount the reads were made on.
        const std::string path = (folder_ / deviceName(id)).string();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st{};
        const bool same = fd >= 0 && ::fstat(fd, &st) == 0 && inodeOf(id, generation) == st.st_ino;
        g.lock();
        // A file is opened for each first distance's worth, so that the thread soon
        // turns to another device's reader and notices a closed image.
        for (uint64_t done = 0; done < kFirstDistance; done += kReadSize) {
            if (aheadStop_ || !same || a.generation != generation || a.from >= a.to) break;
            const uint64_t from = a.from;
            const uint64_t to = std::min(a.to, from + kReadSize);
            a.from = to;
            const uint64_t wire = a.wire;
            g.unlock();
            if (wire >= from && wire < to) {
                if (wire > from) ::readahead(fd, static_cast<off64_t>(from), wire - from);
                if (to > wire + kPage) ::readahead(fd, static_cast<off64_t>(wire + kPage), to - wire - kPage);
            } else {
                ::readahead(fd, static_cast<off64_t>(from), to - from);
            }
            g.lock();
        }
        if (!same || a.generation != generation) a.from = a.to;
        g.unlock();
        if (fd >= 0) ::close(fd);
        g.lock();
    }
}

void DeviceFiles::stopReadAhead() {
    {
        std::lock_guard g(aheadM_);
        aheadStop_ = true;
    }
    aheadWork_.notify_all();
}

void DeviceFiles::writeBack() {
    if (session_ == nullptr || loopDone_) return;
    if (early_) early_->stop();  // its handles close while the daemon still serves them
    for (auto& d : devices_.all()) {
        Device::Info i = d->info();
        if (!i.mounted || i.readOnly) continue;
        // The kernel writes the device's cached pages (through this daemon, which still
        // serves) before it lets them go; an inode it does not know is no error.
        fuse_lowlevel_notify_inval_inode(session_, inodeOf(d->id(), i.generation), 0, 0);
    }
}

void DeviceFiles::stop() {
    if (session_ == nullptr) return;
    // The daemon's own threads end while their requests are still served.
    if (early_) early_->stop();
    stopReadAhead();
    if (aheadThread_.joinable()) aheadThread_.join();
    fuse_session_exit(session_);
    if (thread_.joinable()) {
        while (!loopDone_) {
            ::pthread_kill(thread_.native_handle(), SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        thread_.join();
    }
    fuse_session_unmount(session_);
    fuse_session_destroy(session_);
    session_ = nullptr;
}

}  // namespace tessarind
