// A password or key text that is overwritten before its memory is given back: on
// destruction, on assignment and when it grows. Its characters always lie in a block of
// their own, however short the text (core::SecureString). Copies are explicit (copy()), so
// a secret is not duplicated by accident.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "core/wipe.h"

namespace sablewarden::app {

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string_view text) : text_(text.data(), text.size()) {}
    Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            wipe();
            text_ = std::move(other.text_);
            other.wipe();
        }
        return *this;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { wipe(); }

    Secret copy() const { return Secret(view()); }

    std::string_view view() const { return {text_.data(), text_.size()}; }
    // Zero-terminated (for the disk library's text passwords).
    const char* c_str() const { return text_.c_str(); }
    size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    void append(std::string_view more) { text_.append(more.data(), more.size()); }
    // Overwrites every byte the object holds (also the unused capacity) and empties it.
    void wipe() noexcept {
        core::secureWipe(text_.data(), text_.capacity());
        text_.clear();
    }

    friend bool operator==(const Secret& a, const Secret& b) { return a.view() == b.view(); }

private:
    core::SecureString text_;
};

}  // namespace sablewarden::app
