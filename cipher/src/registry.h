// The class registry shared by hashes and ciphers: lines Name=Remark with class references.
#pragma once

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/protection.h"

namespace cipher::detail {

inline std::string trimBlanks(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

inline bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
           });
}

template <class Cls, class Line>
class ClassRegistry {
public:
    template <class Fill>
    explicit ClassRegistry(Fill fill) {
        fill(*this);
    }

    bool add(Cls cls, std::string_view name, std::string_view remark) {
        if (!cls) return false;
        std::string n = trimBlanks(name);
        if (n.empty()) {
            std::string_view c = cls->className;
            if (!c.empty() && c.front() == 'T') c.remove_prefix(1);
            n = ShortClassName(c);
        }
        std::lock_guard lock(mutex_);
        for (auto& line : lines_) {
            if (line.cls == cls) {
                line.name = n;
                line.remark = std::string(remark);
                return true;
            }
        }
        lines_.push_back(Line{n, std::string(remark), cls});
        return true;
    }

    std::vector<Line> snapshot() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    Cls lookup(std::string_view name) const {
        const std::string n = ShortClassName(name);
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            if (equalsNoCase(ShortClassName(line.cls->className), n)) return line.cls;
        for (const auto& line : lines_)
            if (equalsNoCase(line.name, n)) return line.cls;
        return nullptr;
    }

    const Line* find(Cls cls, Line& copy) const {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            if (line.cls == cls) {
                copy = line;
                return &copy;
            }
        return nullptr;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace cipher::detail
