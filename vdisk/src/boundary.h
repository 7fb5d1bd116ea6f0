// The C boundary of the library's exports: nothing the library raises crosses it.
#pragma once

#include <cerrno>
#include <new>

#include "frame.h"

namespace tessarin {

// Runs the body of an export. Any exception ends the call as a failure: the calling
// thread's error text is the prefix with ENOMEM (memory ran out) or EIO (anything else),
// and `failed` is returned.
template <class R, class F>
R sealed(const char* prefix, R failed, F&& body) noexcept {
    int code = EIO;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        code = ENOMEM;
    } catch (...) {
    }
    try {
        setErrorText(prefix, code);
    } catch (...) {
        // Not even the text could be made; the result still says that the call failed.
    }
    return failed;
}

}  // namespace tessarin
