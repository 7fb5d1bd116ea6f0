#include "core/wipe.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace core {

void secureWipe(void* data, size_t count) noexcept {
    if (data != nullptr && count != 0) ::explicit_bzero(data, count);
}

void secureWipe(std::string& s) noexcept { secureWipe(s.data(), s.size()); }

// ------------------------------------------------------------------- SecureString

char SecureString::empty_[1] = {'\0'};

namespace {

// The smallest block: a short secret's length is not told by the size of its block.
constexpr size_t kSmallestBlock = 32;

}  // namespace

SecureString& SecureString::operator=(SecureString&& other) noexcept {
    if (this != &other) {
        release();
        p_ = other.p_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.p_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

void SecureString::release() noexcept {
    if (!p_) return;
    secureWipe(p_, capacity_ + 1);
    std::allocator<char>{}.deallocate(p_, capacity_ + 1);
    p_ = nullptr;
    size_ = capacity_ = 0;
}

void SecureString::regrow(size_t capacity) {
    if (capacity > max_size()) throw std::length_error("SecureString");
    const size_t block = std::max(capacity + 1, kSmallestBlock);
    char* fresh = std::allocator<char>{}.allocate(block);
    if (size_ != 0) std::memcpy(fresh, p_, size_);
    fresh[size_] = '\0';
    const size_t keep = size_;
    release();
    p_ = fresh;
    size_ = keep;
    capacity_ = block - 1;
}

void SecureString::shrinkTo(size_t count) noexcept {
    if (count >= size_) return;
    secureWipe(p_ + count, size_ - count);
    size_ = count;
}

void SecureString::reserve(size_t count) {
    if (count > capacity_ || !p_) regrow(std::max(count, capacity_ + capacity_ / 2));
}

void SecureString::shrink_to_fit() {
    if (p_ && capacity_ > std::max(size_, kSmallestBlock - 1)) regrow(size_);
}

void SecureString::resize(size_t count, char c) {
    if (count <= size_) {
        shrinkTo(count);
        return;
    }
    append(count - size_, c);
}

char& SecureString::at(size_t i) {
    if (i >= size_) throw std::out_of_range("SecureString::at");
    return p_[i];
}

const char& SecureString::at(size_t i) const {
    if (i >= size_) throw std::out_of_range("SecureString::at");
    return p_[i];
}

SecureString& SecureString::assign(const char* text) { return assign(text, traits_type::length(text)); }

SecureString& SecureString::assign(const char* text, size_t count) {
    // The text may lie inside this one: it is copied before anything is overwritten.
    if (p_ && text >= p_ && text < p_ + size_) {
        SecureString copy(text, count);
        return *this = std::move(copy);
    }
    clear();
    return append(text, count);
}

SecureString& SecureString::assign(size_t count, char c) {
    clear();
    return append(count, c);
}

SecureString& SecureString::append(const char* text) { return append(text, traits_type::length(text)); }

SecureString& SecureString::append(const char* text, size_t count) {
    if (count == 0) return *this;
    if (count > max_size() - size_) throw std::length_error("SecureString");
    if (size_ + count > capacity_ || !p_) {
        // The text may lie inside this one, whose block is about to go.
        if (p_ && text >= p_ && text < p_ + size_) {
            const size_t offset = static_cast<size_t>(text - p_);
            reserve(size_ + count);
            text = p_ + offset;
        } else {
            reserve(size_ + count);
        }
    }
    std::memmove(p_ + size_, text, count);
    size_ += count;
    p_[size_] = '\0';
    return *this;
}

SecureString& SecureString::append(size_t count, char c) {
    if (count == 0) return *this;
    if (count > max_size() - size_) throw std::length_error("SecureString");
    reserve(size_ + count);
    std::memset(p_ + size_, c, count);
    size_ += count;
    p_[size_] = '\0';
    return *this;
}

SecureString& SecureString::insert(size_t pos, const char* text, size_t count) {
    if (pos > size_) throw std::out_of_range("SecureString::insert");
    SecureString joined;
    joined.reserve(size_ + count);
    joined.append(data(), pos).append(text, count).append(data() + pos, size_ - pos);
    return *this = std::move(joined);
}

SecureString& SecureString::insert(size_t pos, size_t count, char c) {
    if (pos > size_) throw std::out_of_range("SecureString::insert");
    SecureString joined;
    joined.reserve(size_ + count);
    joined.append(data(), pos).append(count, c).append(data() + pos, size_ - pos);
    return *this = std::move(joined);
}

SecureString& SecureString::erase(size_t pos, size_t count) {
    if (pos > size_) throw std::out_of_range("SecureString::erase");
    count = std::min(count, size_ - pos);
    if (count == 0) return *this;
    std::memmove(p_ + pos, p_ + pos + count, size_ - pos - count);
    shrinkTo(size_ - count);
    p_[size_] = '\0';
    return *this;
}

SecureString& SecureString::replace(size_t pos, size_t count, std::string_view text) {
    if (pos > size_) throw std::out_of_range("SecureString::replace");
    count = std::min(count, size_ - pos);
    SecureString joined;
    joined.reserve(size_ - count + text.size());
    joined.append(data(), pos).append(text).append(data() + pos + count, size_ - pos - count);
    return *this = std::move(joined);
}

SecureString SecureString::substr(size_t pos, size_t count) const {
    if (pos > size_) throw std::out_of_range("SecureString::substr");
    return SecureString(data() + pos, std::min(count, size_ - pos));
}

size_t SecureString::copy(char* out, size_t count, size_t pos) const {
    if (pos > size_) throw std::out_of_range("SecureString::copy");
    count = std::min(count, size_ - pos);
    if (count != 0) std::memcpy(out, data() + pos, count);
    return count;
}

namespace {

SecureString joined(std::string_view a, std::string_view b) {
    SecureString out;
    out.reserve(a.size() + b.size());
    out.append(a).append(b);
    return out;
}

}  // namespace

SecureString operator+(const SecureString& a, std::string_view b) { return joined(a, b); }
SecureString operator+(std::string_view a, const SecureString& b) { return joined(a, b); }
SecureString operator+(const SecureString& a, const SecureString& b) { return joined(a, b); }
SecureString operator+(const SecureString& a, const char* b) { return joined(a, b); }
SecureString operator+(const char* a, const SecureString& b) { return joined(a, b); }
SecureString operator+(const SecureString& a, char b) { return joined(a, std::string_view(&b, 1)); }
SecureString operator+(SecureString&& a, std::string_view b) { return std::move(a.append(b)); }
SecureString operator+(SecureString&& a, const SecureString& b) { return std::move(a.append(b)); }
SecureString operator+(SecureString&& a, const char* b) { return std::move(a.append(b)); }
SecureString operator+(SecureString&& a, char b) { return std::move(a.append(1, b)); }

}  // namespace core
