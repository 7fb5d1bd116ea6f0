// Format texts of the language files ("%s", "%0:s", "%-8d", "%%"): a text is outside input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text_format.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::vector<std::string> args{"first", "", "third argument"};
    const std::string out = common::FormatText(text, args);
    // Each placeholder adds at most one argument padded to the width bound.
    if (out.size() > size + size / 2 * (255 + 14)) fuzzutil::fail("formatted text larger than its bound");
    return 0;
}
