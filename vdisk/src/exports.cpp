// The C exports of libTessarin that need no driver.
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <system_error>

#include "core/random.h"
#include "frame.h"
#include "runs.h"
#include "tessarin/tessarin.h"

using namespace tessarin;

namespace {

// Loading sets the callbacks to none; the texts are emptied (destroyed) with the library.
__attribute__((constructor)) void onLoad() { setCallbacks({}); }

// No exception of ours crosses the C boundary: running out of memory is a failure like
// any other. Exceptions of the caller's own streams pass through to the caller.
template <class F>
auto guarded(const char* prefix, decltype(std::declval<F>()()) failed, F body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        setErrorText(prefix, ENOMEM);
        return failed;
    }
}

template <class F>
auto sealed(const char* prefix, decltype(std::declval<F>()()) failed, F body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        setErrorText(prefix, ENOMEM);
        return failed;
    } catch (...) {
        setErrorText(prefix, EIO);
        return failed;
    }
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
    try {
        core::randomBytes(buffer, static_cast<size_t>(length));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool DecryptStream(core::Stream* source, core::Stream* dest, uint16_t* tag, uint16_t algorithm,
                   const void* password, uint16_t passwordLength) {
    return guarded("Decryption Error :", false,
                   [&] { return decryptStream(source, dest, tag, algorithm, password, passwordLength); });
}

bool EncryptStream(core::Stream* source, core::Stream* dest, uint16_t tag, uint16_t algorithm,
                   const void* password, uint16_t passwordLength) {
    return guarded("Encryption Error :", false,
                   [&] { return encryptStream(source, dest, tag, algorithm, password, passwordLength); });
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
