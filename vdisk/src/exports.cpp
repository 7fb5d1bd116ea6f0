// The C exports of libTessarin that need no driver.
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "boundary.h"
#include "core/random.h"
#include "core/stream.h"
#include "driver_control.h"
#include "frame.h"
#include "runs.h"
#include "tessarin/tessarin.h"

using namespace tessarin;

namespace {

// Loading sets the callbacks to none and links the file runs to the driver: its letter
// table, so that a bare drive name ("E:") names the mounted volume at that letter, and
// its list of served images, which the runs refuse to convert.
__attribute__((constructor)) void onLoad() {
    setCallbacks({});
    setVolumeResolver(&driver::volumeOfLetter);
    setServedFileCheck(&driver::servesFile);
}

// The caller's stream as the library's runs see it. An exception that the caller's own
// stream raises belongs to the caller and is handed back to it unchanged (it is kept
// here and raised again outside the run); everything else stops at the boundary.
class CallerStream final : public core::Stream {
public:
    CallerStream(core::Stream* stream, std::exception_ptr* raised) : stream_(stream), raised_(raised) {}

    int64_t size() const override { return pass([&] { return stream_->size(); }); }
    int64_t position() const override { return pass([&] { return stream_->position(); }); }
    int64_t seek(int64_t offset, core::SeekOrigin origin) override {
        return pass([&] { return stream_->seek(offset, origin); });
    }
    size_t read(void* buffer, size_t count) override { return pass([&] { return stream_->read(buffer, count); }); }
    size_t write(const void* buffer, size_t count) override {
        return pass([&] { return stream_->write(buffer, count); });
    }
    void setSize(int64_t newSize) override { pass([&] { stream_->setSize(newSize); }); }

private:
    struct Raised {};
    template <class F>
    auto pass(F&& f) const -> decltype(f()) {
        try {
            return f();
        } catch (...) {
            if (!*raised_) *raised_ = std::current_exception();
            throw Raised{};
        }
    }
    core::Stream* stream_;
    std::exception_ptr* raised_;
};

// Runs a stream export on wrapped streams; the caller's own exception, if its stream
// raised one, is raised again to the caller.
template <class F>
bool onCallerStreams(const char* prefix, core::Stream* source, core::Stream* dest, F body) {
    std::exception_ptr raised;
    const bool ok = sealed(prefix, false, [&] {
        CallerStream s(source, &raised), d(dest, &raised);
        core::Stream* from = source != nullptr ? &s : nullptr;
        core::Stream* to = dest == nullptr ? nullptr : dest == source ? from : &d;
        return body(from, to);
    });
    if (raised) std::rethrow_exception(raised);
    return ok;
}

}  // namespace

extern "C" {

void SetCryptCallback(TCryptStartProc onStart, TCryptFinishProc onFinish, TCryptProgressProc onProgress) {
    Callbacks c;
    c.start = onStart;
    c.finish = onFinish;
    c.progress = onProgress;
    setCallbacks(c);
}

int32_t GetFileEncryption(const char* fileName, const char* password) {
    return sealed("Decryption Error :", 0, [&] { return getFileEncryption(fileName, password); });
}

bool AddEncryptionInfo(const char* fileName, uint16_t tag, const char* password) {
    return sealed("Write Error :", false, [&] { return addEncryptionInfo(fileName, tag, password); });
}

bool GetRandomPswd(void* buffer, int32_t length) {
    if (length == 0) return true;
    if (length < 0 || !buffer) return false;
    // The last-error text is not touched here.
    try {
        core::randomBytes(buffer, static_cast<size_t>(length));
    } catch (...) {
        return false;
    }
    return true;
}

bool DecryptStream(core::Stream* source, core::Stream* dest, uint16_t* tag, uint16_t algorithm,
                   const void* password, uint16_t passwordLength) {
    return onCallerStreams("Decryption Error :", source, dest, [&](core::Stream* from, core::Stream* to) {
        return decryptStream(from, to, tag, algorithm, password, passwordLength);
    });
}

bool EncryptStream(core::Stream* source, core::Stream* dest, uint16_t tag, uint16_t algorithm,
                   const void* password, uint16_t passwordLength) {
    return onCallerStreams("Encryption Error :", source, dest, [&](core::Stream* from, core::Stream* to) {
        return encryptStream(from, to, tag, algorithm, password, passwordLength);
    });
}

bool DecryptFile(const char* source, const char* dest, uint16_t algorithm, const char* password) {
    return sealed("Decryption Error :", false, [&] { return cryptFile(false, source, dest, algorithm, password); });
}

bool EncryptFile(const char* source, const char* dest, uint16_t algorithm, const char* password) {
    return sealed("Encryption Error :", false, [&] { return cryptFile(true, source, dest, algorithm, password); });
}

bool ChangePassword(const char* fileName, uint16_t algorithm, const char* oldPassword, const char* newPassword) {
    return sealed("Encryption Error :", false,
                  [&] { return changePassword(fileName, algorithm, oldPassword, newPassword); });
}

}  // extern "C"
