/*
 * Loads the disk library from a sealed in-memory copy of its file, checks the copy's CRC, and
 * binds its 17 exports by name, all or none. The wrapper methods then forward each call to the
 * bound export, or return false or 0 while the library is not loaded. Passwords are handed over as
 * zero-terminated Secret copies that live for the length of the call. Crypt callbacks are kept in
 * one process-wide slot guarded by a mutex, and the library is given static trampolines that read
 * that slot. release unhooks those callbacks before it unloads the library and closes the copy.
 */
#include "app/tessarin_library.h"

#include <QFile>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>
#include <string>

#include "app/secret.h"
#include "common/crc.h"
#include "core/stream.h"
#include "platform/qt_path.h"
#include "tessarin/tessarin.h"

namespace sablewarden::app {

namespace {

// The names dlsym looks up. Load binds slot i with kBound[i], so the order here has to match the
// order of the bind calls there; BoundExportNames hands out this same array.
constexpr std::array<const char*, 17> kBound = {
    "TessarinService", "CreateDrive",      "CreateCryptDrive", "MountDrive",     "MountCryptDrive",
    "UnmountDrive",    "UnmountAllDrives", "ChangePassword",   "EncryptFile",    "DecryptFile",
    "EncryptStream",   "DecryptStream",    "GetRandomPswd",    "ShowLastError",  "AddEncryptionInfo",
    "GetFileEncryption", "SetCryptCallback"};

// The library keeps one set of callbacks per process; so does the binding.
std::mutex gCallbackMutex;
// Filled by SetCryptCallback and emptied by release; the three trampolines below read it.
CryptCallbacks gCallbacks;

// Each trampoline copies its function under the lock and calls it after the lock is dropped. A
// callback that calls SetCryptCallback, which takes the same non-recursive mutex, therefore does
// not block on itself.
void onStart(int32_t mode, int64_t total) {
    std::function<void(CryptMode, int64_t)> f;
    {
        std::lock_guard lock(gCallbackMutex);
        f = gCallbacks.onStart;
    }
    if (f) f(static_cast<CryptMode>(mode), total);
}
void onFinish(bool failed) {
    std::function<void(bool)> f;
    {
        std::lock_guard lock(gCallbackMutex);
        f = gCallbacks.onFinish;
    }
    if (f) f(failed);
}
void onProgress(int32_t percent) {
    std::function<void(int32_t)> f;
    {
        std::lock_guard lock(gCallbackMutex);
        f = gCallbacks.onProgress;
    }
    if (f) f(percent);
}

// Owns a descriptor and closes it at scope exit unless release handed it on, so every early return
// in sealedCopy and Load closes what was opened.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

// Copies the file into a new sealed in-memory file; -1 on any failure.
int sealedCopy(const std::filesystem::path& file) {
    Fd src(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (src.fd < 0) return -1;
    // Sealing has to be allowed when the memfd is created, or the F_ADD_SEALS call below fails.
    Fd mem(::memfd_create(kTessarinFileName, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (mem.fd < 0) return -1;
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(src.fd, buf, sizeof buf);
        if (n < 0) {
            // A read cut short by a signal is retried rather than treated as a failure.
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        // write may take fewer bytes than asked, so the rest of the chunk is written in further
        // rounds. For example, 65536 read and 40000 written leaves done at 40000 and another write
        // of 25536.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(mem.fd, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            done += w;
        }
    }
    // Once sealed, the memfd can no longer change size or content, and F_SEAL_SEAL stops the seals
    // from being lifted. The bytes Load checks are therefore the bytes dlopen maps.
    if (::fcntl(mem.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return -1;
    // Hands the descriptor to the caller so that mem's destructor leaves it open; src is closed on
    // return.
    return mem.release();
}

// Zero-terminated copy of a password in wiped memory.
Secret zeroTerminated(std::string_view password) { return Secret(password); }

}  // namespace

// One pointer per export, with its type taken by decltype from the library's own declarations, so
// every call through fn_ is checked against them.
struct TessarinLibrary::Exports {
    decltype(&::TessarinService) TessarinService = nullptr;
    decltype(&::CreateDrive) CreateDrive = nullptr;
    decltype(&::CreateCryptDrive) CreateCryptDrive = nullptr;
    decltype(&::MountDrive) MountDrive = nullptr;
    decltype(&::MountCryptDrive) MountCryptDrive = nullptr;
    decltype(&::UnmountDrive) UnmountDrive = nullptr;
    decltype(&::UnmountAllDrives) UnmountAllDrives = nullptr;
    decltype(&::ChangePassword) ChangePassword = nullptr;
    decltype(&::EncryptFile) EncryptFile = nullptr;
    decltype(&::DecryptFile) DecryptFile = nullptr;
    decltype(&::EncryptStream) EncryptStream = nullptr;
    decltype(&::DecryptStream) DecryptStream = nullptr;
    decltype(&::GetRandomPswd) GetRandomPswd = nullptr;
    decltype(&::ShowLastError) ShowLastError = nullptr;
    decltype(&::AddEncryptionInfo) AddEncryptionInfo = nullptr;
    decltype(&::GetFileEncryption) GetFileEncryption = nullptr;
    decltype(&::SetCryptCallback) SetCryptCallback = nullptr;
};

const std::array<const char*, 17>& BoundExportNames() { return kBound; }

TessarinLibrary::TessarinLibrary() = default;

TessarinLibrary::~TessarinLibrary() { release(); }

// Can be called more than once: each resource is reset after it is freed. The destructor and a
// Load with missing exports both end here.
void TessarinLibrary::release() {
    if (handle_ != nullptr) {
        if (state_ == LibraryState::Loaded) {
            // The library's callbacks are removed while its code is still mapped, before dlclose,
            // and the stored functions are dropped under the lock.
            fn_->SetCryptCallback(nullptr, nullptr, nullptr);
            std::lock_guard lock(gCallbackMutex);
            gCallbacks = {};
        }
        ::dlclose(handle_);
        handle_ = nullptr;
    }
    fn_.reset();
    if (imageFd_ >= 0) {
        ::close(imageFd_);
        imageFd_ = -1;
    }
    // Only Loaded falls back to NotLoaded; CheckFailed stays, so a caller can still tell a failed
    // check apart from a library that is missing.
    if (state_ == LibraryState::Loaded) state_ = LibraryState::NotLoaded;
}

// Always returns an object, and its state tells the outcome. It is CheckFailed on a CRC mismatch.
// It is NotLoaded for a relative path, an unreadable file, a stream error, a failed dlopen or a
// missing export.
std::unique_ptr<TessarinLibrary> TessarinLibrary::Load(const std::filesystem::path& file, uint32_t expectedCrc) {
    std::unique_ptr<TessarinLibrary> lib(new TessarinLibrary());
    // A relative name would make the loader search; only an absolute path is taken.
    if (!file.is_absolute()) return lib;

    Fd image(sealedCopy(file));
    if (image.fd < 0) return lib;  // missing or unreadable: not loaded
    try {
        // The stream gets a duplicate descriptor, so image keeps its own.
        core::FileStream stream(::dup(image.fd), false);
        // The CRC is taken over the sealed copy, not the file on disk. A change to the file after
        // the copy cannot reach what is loaded.
        if (common::StreamCrc(stream) != expectedCrc) {
            lib->state_ = LibraryState::CheckFailed;
            return lib;
        }
    } catch (const std::exception&) {
        return lib;
    }

    // The loader knows an object by the name it was opened under. An object still loaded
    // under this descriptor's name from an earlier load (a module that is never unloaded,
    // as the library's error box is) would be handed back instead of this copy: the copy
    // moves up to a descriptor whose name no loaded object holds.
    const auto nameOf = [](int fd) { return "/proc/self/fd/" + std::to_string(fd); };
    // With RTLD_NOLOAD, dlopen only returns a handle for an object already loaded, and dlclose
    // drops the reference that this probe added. For example, if the name of fd 7 is taken,
    // F_DUPFD_CLOEXEC gives the lowest free descriptor of 8 or more, and the loop probes that name
    // again.
    while (void* taken = ::dlopen(nameOf(image.fd).c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
        ::dlclose(taken);
        const int higher = ::fcntl(image.fd, F_DUPFD_CLOEXEC, image.fd + 1);
        if (higher < 0) return lib;
        ::close(image.fd);
        image.fd = higher;
    }
    const std::string path = nameOf(image.fd);
    // RTLD_NOW resolves every symbol now, so a missing dependency fails here rather than at a
    // later call. RTLD_LOCAL keeps the library's symbols out of later lookups.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return lib;
    // The handle and descriptor are stored before binding so that release can undo them if an
    // export is missing.
    lib->handle_ = handle;
    // The memfd stays open as long as the library is loaded; release closes it after dlclose.
    lib->imageFd_ = image.release();

    // All or nothing: one missing export leaves the library not loaded (and released).
    auto fn = std::make_unique<Exports>();
    bool complete = true;
    // Every name is still bound after a miss, so complete ends false if any one of the 17 is
    // missing.
    auto bind = [&](auto& slot, const char* name) {
        void* p = ::dlsym(handle, name);
        if (p == nullptr) complete = false;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
    };
    bind(fn->TessarinService, kBound[0]);
    bind(fn->CreateDrive, kBound[1]);
    bind(fn->CreateCryptDrive, kBound[2]);
    bind(fn->MountDrive, kBound[3]);
    bind(fn->MountCryptDrive, kBound[4]);
    bind(fn->UnmountDrive, kBound[5]);
    bind(fn->UnmountAllDrives, kBound[6]);
    bind(fn->ChangePassword, kBound[7]);
    bind(fn->EncryptFile, kBound[8]);
    bind(fn->DecryptFile, kBound[9]);
    bind(fn->EncryptStream, kBound[10]);
    bind(fn->DecryptStream, kBound[11]);
    bind(fn->GetRandomPswd, kBound[12]);
    bind(fn->ShowLastError, kBound[13]);
    bind(fn->AddEncryptionInfo, kBound[14]);
    bind(fn->GetFileEncryption, kBound[15]);
    bind(fn->SetCryptCallback, kBound[16]);
    if (!complete) {
        // The state was never set to Loaded, so it stays NotLoaded; the partly filled fn is
        // discarded with the lambda's scope.
        lib->release();
        return lib;
    }
    lib->fn_ = std::move(fn);
    lib->state_ = LibraryState::Loaded;
    return lib;
}

// The library is expected in the program folder under its fixed file name, and the expected CRC
// comes from BuiltTessarinCrc.
std::unique_ptr<DiskLibrary> LoadDiskLibrary(const QString& programFolder) {
    const std::filesystem::path folder = platform::toPath(programFolder);
    return TessarinLibrary::Load(folder / kTessarinFileName, BuiltTessarinCrc());
}

// ---- the exports ----

namespace {
// The result is a temporary that lives until the end of the full expression, so its constData
// stays valid for the whole library call.
QByteArray name(const QString& fileName) { return QFile::encodeName(fileName); }
}  // namespace

bool TessarinLibrary::TessarinService() { return loaded() && fn_->TessarinService(); }

bool TessarinLibrary::CreateDrive(const QString& fileName, char& drive, int64_t size, bool cd, bool readOnly) {
    return loaded() && fn_->CreateDrive(name(fileName).constData(), &drive, size, cd, readOnly);
}

bool TessarinLibrary::CreateCryptDrive(const QString& fileName, char& drive, int64_t size, bool cd, bool readOnly,
                                       AlgorithmId algorithm, std::string_view password) {
    if (!loaded()) return false;
    // pw lives until the function returns, so its c_str stays valid throughout the call.
    const Secret pw = zeroTerminated(password);
    return fn_->CreateCryptDrive(name(fileName).constData(), &drive, size, cd, readOnly, algorithm, pw.c_str());
}

bool TessarinLibrary::MountDrive(const QString& fileName, char& drive, bool cd, bool readOnly) {
    return loaded() && fn_->MountDrive(name(fileName).constData(), &drive, cd, readOnly);
}

bool TessarinLibrary::MountCryptDrive(const QString& fileName, char& drive, bool cd, bool readOnly,
                                      AlgorithmId algorithm, std::string_view password) {
    if (!loaded()) return false;
    const Secret pw = zeroTerminated(password);
    return fn_->MountCryptDrive(name(fileName).constData(), &drive, cd, readOnly, algorithm, pw.c_str());
}

bool TessarinLibrary::UnmountDrive(char letter) { return loaded() && fn_->UnmountDrive(letter); }

bool TessarinLibrary::UnmountAllDrives() { return loaded() && fn_->UnmountAllDrives(); }

bool TessarinLibrary::ChangePassword(const QString& fileName, AlgorithmId algorithm, std::string_view oldPassword,
                                     std::string_view newPassword) {
    if (!loaded()) return false;
    const Secret oldPw = zeroTerminated(oldPassword);
    const Secret newPw = zeroTerminated(newPassword);
    return fn_->ChangePassword(name(fileName).constData(), algorithm, oldPw.c_str(), newPw.c_str());
}

bool TessarinLibrary::EncryptFile(const QString& source, const QString& dest, AlgorithmId algorithm,
                                  std::string_view password) {
    if (!loaded()) return false;
    const Secret pw = zeroTerminated(password);
    return fn_->EncryptFile(name(source).constData(), name(dest).constData(), algorithm, pw.c_str());
}

bool TessarinLibrary::DecryptFile(const QString& source, const QString& dest, AlgorithmId algorithm,
                                  std::string_view password) {
    if (!loaded()) return false;
    const Secret pw = zeroTerminated(password);
    return fn_->DecryptFile(name(source).constData(), name(dest).constData(), algorithm, pw.c_str());
}

bool TessarinLibrary::EncryptStream(core::Stream& source, core::Stream& dest, uint16_t tag, AlgorithmId algorithm,
                                    std::span<const unsigned char> password) {
    // A longer password would be cut by the 16-bit length: refused instead.
    if (!loaded() || password.size() > std::numeric_limits<uint16_t>::max()) return false;
    return fn_->EncryptStream(&source, &dest, tag, algorithm, password.data(),
                              static_cast<uint16_t>(password.size()));
}

bool TessarinLibrary::DecryptStream(core::Stream& source, core::Stream& dest, uint16_t& tag, AlgorithmId algorithm,
                                    std::span<const unsigned char> password) {
    // The same refusal as in EncryptStream: a password longer than 65535 bytes does not fit the
    // 16-bit length.
    if (!loaded() || password.size() > std::numeric_limits<uint16_t>::max()) return false;
    return fn_->DecryptStream(&source, &dest, &tag, algorithm, password.data(),
                              static_cast<uint16_t>(password.size()));
}

bool TessarinLibrary::GetRandomPswd(std::span<unsigned char> buffer) {
    // The library takes an int32 size, so a buffer larger than its maximum is refused instead of
    // cut.
    if (!loaded() || buffer.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    return fn_->GetRandomPswd(buffer.data(), static_cast<int32_t>(buffer.size()));
}

// Returns 0 when nothing is loaded.
int32_t TessarinLibrary::ShowLastError() { return loaded() ? fn_->ShowLastError() : 0; }

bool TessarinLibrary::AddEncryptionInfo(const QString& fileName, uint16_t tag,
                                        std::optional<std::string_view> password) {
    if (!loaded()) return false;
    // A missing password passes a null pointer, which is not the same as an empty password, for
    // that passes a pointer to an empty zero-terminated string.
    if (!password) return fn_->AddEncryptionInfo(name(fileName).constData(), tag, nullptr);
    const Secret pw = zeroTerminated(*password);
    return fn_->AddEncryptionInfo(name(fileName).constData(), tag, pw.c_str());
}

AlgorithmId TessarinLibrary::GetFileEncryption(const QString& fileName, std::optional<std::string_view> password) {
    if (!loaded()) return 0;
    // Both branches assign id before it is read.
    int32_t id;
    if (!password) {
        id = fn_->GetFileEncryption(name(fileName).constData(), nullptr);
    } else {
        const Secret pw = zeroTerminated(*password);
        id = fn_->GetFileEncryption(name(fileName).constData(), pw.c_str());
    }
    // Only ids 1 to 4 pass through. Any other value, negative ones included, becomes 0, the same
    // value returned when nothing is loaded.
    return id >= 1 && id <= 4 ? static_cast<AlgorithmId>(id) : 0;
}

void TessarinLibrary::SetCryptCallback(CryptCallbacks callbacks) {
    if (!loaded()) return;
    // Which functions are set is read before the move, since callbacks is not used after it. A
    // missing function is registered as null, so the library gets no trampoline for it.
    const bool start = static_cast<bool>(callbacks.onStart);
    const bool finish = static_cast<bool>(callbacks.onFinish);
    const bool progress = static_cast<bool>(callbacks.onProgress);
    {
        std::lock_guard lock(gCallbackMutex);
        // The functions are stored before the library is told of the trampolines, so a callback
        // that comes at once already finds them.
        gCallbacks = std::move(callbacks);
    }
    fn_->SetCryptCallback(start ? &onStart : nullptr, finish ? &onFinish : nullptr, progress ? &onProgress : nullptr);
}

}  // namespace sablewarden::app
