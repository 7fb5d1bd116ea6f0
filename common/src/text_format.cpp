#include "common/text_format.h"

#include <cctype>

namespace common {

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
        size_t k = j;
        while (k < f.size() && std::isdigit(static_cast<unsigned char>(f[k]))) ++k;
        size_t index = next;
        if (k < f.size() && f[k] == ':' && k > j) {
            index = std::stoul(std::string(f.substr(j, k - j)));
            j = k + 1;
        }
        bool left = false;
        if (j < f.size() && f[j] == '-') {
            left = true;
            ++j;
        }
        size_t width = 0;
        while (j < f.size() && std::isdigit(static_cast<unsigned char>(f[j])))
            width = width * 10 + static_cast<size_t>(f[j++] - '0');
        if (j >= f.size() || std::string_view("sdux").find(static_cast<char>(std::tolower(
                                 static_cast<unsigned char>(f[j])))) == std::string_view::npos) {
            out += f.substr(i, j - i);  // not a placeholder: keep as written
            i = j - 1;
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
