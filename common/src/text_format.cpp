#include "common/text_format.h"

#include <algorithm>
#include <cctype>

namespace common {

namespace {

// Placeholder fields beyond these bounds are not placeholders: a language text is outside
// input, and neither a huge index nor a huge width may raise or build a huge text.
constexpr size_t kMaxIndex = 99;
constexpr size_t kMaxWidth = 255;

// Reads the digits at f[j...]; the value saturates just above bound. Returns the end.
size_t readBounded(std::string_view f, size_t j, size_t bound, size_t& value) {
    value = 0;
    while (j < f.size() && std::isdigit(static_cast<unsigned char>(f[j]))) {
        value = std::min(bound + 1, value * 10 + static_cast<size_t>(f[j] - '0'));
        ++j;
    }
    return j;
}

}  // namespace

std::string FormatText(std::string_view f, const std::vector<std::string>& args) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            out += f[i];
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        // optional "index:"
        size_t parsedIndex = 0;
        const size_t k = readBounded(f, j, kMaxIndex, parsedIndex);
        size_t index = next;
        bool inRange = true;
        if (k < f.size() && f[k] == ':' && k > j) {
            index = parsedIndex;
            inRange = parsedIndex <= kMaxIndex;
            j = k + 1;
        }
        bool left = false;
        if (j < f.size() && f[j] == '-') {
            left = true;
            ++j;
        }
        size_t width = 0;
        j = readBounded(f, j, kMaxWidth, width);
        inRange = inRange && width <= kMaxWidth;
        const bool conversion =
            j < f.size() && std::string_view("sdux").find(static_cast<char>(
                                std::tolower(static_cast<unsigned char>(f[j])))) != std::string_view::npos;
        if (!conversion) {
            out += f.substr(i, j - i);  // not a placeholder: keep as written
            i = j - 1;
            continue;
        }
        if (!inRange) {
            out += f.substr(i, j + 1 - i);  // a placeholder out of range: shown as written
            i = j;
            continue;
        }
        std::string arg = index < args.size() ? args[index] : std::string();
        next = index + 1;
        if (arg.size() < width) {
            const std::string pad(width - arg.size(), ' ');
            arg = left ? arg + pad : pad + arg;
        }
        out += arg;
        i = j;
    }
    return out;
}

}  // namespace common
