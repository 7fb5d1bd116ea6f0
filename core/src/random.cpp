#include "core/random.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace core {

void randomBytes(void* buffer, size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        const ssize_t n = ::getrandom(out, count, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        out += n;
        count -= static_cast<size_t>(n);
    }
}

uint32_t randomU32() {
    uint32_t v;
    randomBytes(&v, sizeof v);
    return v;
}

uint32_t randomBelow(uint32_t bound) {
    // Rejection sampling keeps the result unbiased.
    const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
    for (;;) {
        const uint32_t v = randomU32();
        if (v < limit) return v % bound;
    }
}

}  // namespace core
