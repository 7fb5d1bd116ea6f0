// The cipher library's text formats (hexadecimal, MIME Base 64, UU, XX): text from outside
// decoded into bytes, and every format's own text decoded back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cipher/string_format.h"
#include "fuzz_util.h"

namespace {

constexpr int kFormats[] = {1, 16, 1016, 4196, 21845, 22616};

// MIME Base 64 gives at most six bits per digit.
void checkMimeSize(std::string_view text, const std::string& bytes) {
    size_t digits = 0;
    for (unsigned char c : text)
        if (std::isalnum(c) || c == '+' || c == '/') ++digits;
    if (bytes.size() > digits * 6 / 8) fuzzutil::fail("MIME Base 64 gave more bytes than its digits hold");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (int id : kFormats) {
        try {
            const std::string bytes = cipher::ConvertFromFormat(input, id);
            if (id == 4196) checkMimeSize(input, bytes);
        } catch (const cipher::EStringFormat&) {
        }
        const std::string text = cipher::ConvertToFormat(input, id);
        if (cipher::ConvertFromFormat(text, id) != input) fuzzutil::fail("a format's own text does not decode back");
    }
    return 0;
}
