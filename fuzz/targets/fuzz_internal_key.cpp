// The picture reading behind InternalKey: a BMP (with or without its file header) from
// a resource container.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "common/internal_key.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bmp(data, data + size);
    try {
        const common::BmpRedPlane plane(bmp);
        // Every pixel the plane states is readable.
        unsigned sum = 0;
        for (int y = 0; y < plane.height(); ++y)
            for (int x = 0; x < plane.width(); ++x) sum += plane.red(x, y);
        (void)sum;
    } catch (const std::runtime_error&) {
    }
    const auto key = common::BuildInternalKey(bmp);
    if (!key.empty() && key.size() != common::kInternalKeyLength) fuzzutil::fail("key of the wrong length");
    return 0;
}
