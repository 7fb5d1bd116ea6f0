#define FUSE_USE_VERSION 31
#include "device_files.h"

#include <fuse.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tessarind {

namespace {

// An open device file is its device's index and the generation of the mount it was
// opened on, packed into the file handle (nothing to free when the daemon stops).
constexpr int kIndexBits = 8;

uint64_t packHandle(DeviceId id, uint64_t generation) {
    uint64_t index = static_cast<uint64_t>((id.cd ? kDeviceCount : 0) + id.number);
    return (generation << kIndexBits) | index;
}

struct OpenFile {
    Device* device;
    uint64_t generation;
};

OpenFile unpack(uint64_t fh);

DeviceFiles& self() { return *static_cast<DeviceFiles*>(fuse_get_context()->private_data); }

Device* deviceOf(const char* path) {
    if (path[0] != '/') return nullptr;
    auto id = parseDeviceName(path + 1);
    return id ? &self().devices().at(*id) : nullptr;
}

void* fsInit(fuse_conn_info* conn, fuse_config* cfg) {
    // Reads and writes of a device go through the kernel's page cache: the file-system
    // drivers of the folder views (ntfs-3g) read the same metadata blocks again and
    // again, and each request that reaches the daemon costs two task switches. Writes
    // still reach the device at once (write-through; no writeback cache), so a short or
    // refused write is reported to the writer. The cache is dropped at every open, so a
    // device that holds another image is never read from an earlier image's pages.
    cfg->direct_io = 0;
    cfg->kernel_cache = 0;
    cfg->auto_cache = 0;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    // Big requests: fewer round trips for the drivers' large reads and writes. No
    // read-ahead: a driver's small metadata updates at odd offsets leave partly written
    // pages that are read again, and read-ahead would decrypt far more than those each time.
    conn->max_write = 1u << 20;
    conn->max_readahead = 0;
    return fuse_get_context()->private_data;
}

int fsGetattr(const char* path, struct stat* st, fuse_file_info*) {
    std::memset(st, 0, sizeof(*st));
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0700;
        st->st_nlink = 2;
        return 0;
    }
    Device* d = deviceOf(path);
    if (d == nullptr) return -ENOENT;
    Device::Info i = d->info();
    if (!i.mounted) return -ENOENT;
    st->st_mode = S_IFREG | (i.readOnly ? 0400 : 0600);
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(i.size);
    st->st_blksize = 512;
    st->st_blocks = static_cast<blkcnt_t>(i.size / 512);
    st->st_mtime = st->st_ctime = st->st_atime = i.since;
    return 0;
}

int fsReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOTDIR;
    fill(buf, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buf, "..", nullptr, 0, fuse_fill_dir_flags(0));
    for (auto& d : self().devices().all()) {
        if (d->info().mounted) fill(buf, deviceName(d->id()).c_str(), nullptr, 0, fuse_fill_dir_flags(0));
    }
    return 0;
}

int fsOpen(const char* path, fuse_file_info* fi) {
    Device* d = deviceOf(path);
    if (d == nullptr) return -ENOENT;
    bool write = (fi->flags & O_ACCMODE) != O_RDONLY;
    uint64_t generation = 0;
    if (int e = d->fileOpen(write, &generation)) return -e;
    fi->fh = packHandle(d->id(), generation);
    fi->keep_cache = 0;
    return 0;
}

OpenFile unpack(uint64_t fh) {
    int index = static_cast<int>(fh & ((1u << kIndexBits) - 1));
    DeviceId id{index >= kDeviceCount, index % kDeviceCount};
    return OpenFile{&self().devices().at(id), fh >> kIndexBits};
}

int fsRelease(const char*, fuse_file_info* fi) {
    OpenFile f = unpack(fi->fh);
    f.device->fileRelease(f.generation);
    return 0;
}

int fsRead(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    OpenFile f = unpack(fi->fh);
    return static_cast<int>(f.device->read(f.generation, buf, size, offset));
}

int fsWrite(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    OpenFile f = unpack(fi->fh);
    return static_cast<int>(f.device->write(f.generation, buf, size, offset));
}

int fsFsync(const char*, int, fuse_file_info* fi) {
    OpenFile f = unpack(fi->fh);
    return f.device->sync(f.generation);
}

// A device has the size of its image; only a "change" to that size succeeds.
int fsTruncate(const char* path, off_t size, fuse_file_info*) {
    Device* d = deviceOf(path);
    if (d == nullptr) return -ENOENT;
    Device::Info i = d->info();
    if (!i.mounted) return -ENOENT;
    if (i.readOnly) return -EROFS;
    return static_cast<uint64_t>(size) == i.size ? 0 : -EPERM;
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

    static const fuse_operations ops = [] {
        fuse_operations o{};
        o.init = fsInit;
        o.getattr = fsGetattr;
        o.readdir = fsReaddir;
        o.open = fsOpen;
        o.release = fsRelease;
        o.read = fsRead;
        o.write = fsWrite;
        o.fsync = fsFsync;
        o.truncate = fsTruncate;
        return o;
    }();
    // The file-system drivers that make a drive's folder view run as root or setuid root
    // (ntfs-3g); allow_root lets them open the device files, and nobody else gets in.
    // An unprivileged mount may use it only when /etc/fuse.conf says user_allow_other;
    // without it the devices are still served to this user, only those drivers fail.
    for (bool allowRoot : {true, false}) {
        const char* argv[] = {"tessarind", "-o",
                              allowRoot ? "fsname=tessarind,subtype=tessarind,allow_root"
                                        : "fsname=tessarind,subtype=tessarind"};
        fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
        fuse_ = fuse_new(&args, &ops, sizeof(ops), this);
        fuse_opt_free_args(&args);
        if (fuse_ == nullptr) {
            *error = "cannot set up the device file system";
            return false;
        }
        if (fuse_mount(fuse_, folder.c_str()) == 0) break;
        fuse_destroy(fuse_);
        fuse_ = nullptr;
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
    thread_ = std::thread([this] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGUSR1);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        // Several workers: a read on one device (a slow disk under its image) never holds
        // up another device. Each device serialises its own requests with its lock.
        fuse_loop_mt(fuse_, 0);
        loopDone_ = true;
    });
    return true;
}

void DeviceFiles::stop() {
    if (fuse_ == nullptr) return;
    fuse_exit(fuse_);
    if (thread_.joinable()) {
        while (!loopDone_) {
            ::pthread_kill(thread_.native_handle(), SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        thread_.join();
    }
    fuse_unmount(fuse_);
    fuse_destroy(fuse_);
    fuse_ = nullptr;
}

}  // namespace tessarind
