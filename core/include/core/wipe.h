// Overwriting of secrets before their memory is released.
#pragma once

#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace core {

// Overwrites count bytes with zeros in a way the compiler cannot drop.
void secureWipe(void* data, size_t count) noexcept;

template <class T>
void secureWipe(std::vector<T>& v) noexcept {
    secureWipe(v.data(), v.size() * sizeof(T));
}
void secureWipe(std::string& s) noexcept;

// Allocator that wipes every block before it is freed, so containers holding keys or
// passwords leave nothing behind when they grow or die.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, size_t n) noexcept {
        secureWipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

using SecureBytes = std::vector<unsigned char, WipingAllocator<unsigned char>>;

// A secret text (a password, a key as text). Unlike a std::string, which keeps a short
// text inside the object where no allocator ever sees it, its characters always lie in a
// block of its own on the heap, and every byte that held them is overwritten before it is
// given up: the whole block when it is freed (destruction, assignment, growth), the
// characters cut off when the text gets shorter, and nothing stays behind in a text moved
// away (the block goes with it). The interface is the part of std::string's that secrets
// need; substrings and concatenations are SecureStrings again. The block always ends with
// a zero after the text, so c_str() is free.
class SecureString {
public:
    using value_type = char;
    using traits_type = std::char_traits<char>;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = char&;
    using const_reference = const char&;
    using pointer = char*;
    using const_pointer = const char*;
    using iterator = char*;
    using const_iterator = const char*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    static constexpr size_t npos = static_cast<size_t>(-1);

    SecureString() noexcept = default;
    SecureString(const char* text) { assign(text); }
    SecureString(const char* text, size_t count) { assign(text, count); }
    SecureString(size_t count, char c) { assign(count, c); }
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    SecureString(It first, It last) {
        assign(first, last);
    }
    SecureString(std::initializer_list<char> chars) { assign(chars.begin(), chars.size()); }
    explicit SecureString(std::string_view text) { assign(text.data(), text.size()); }
    SecureString(const SecureString& other) { assign(other.data(), other.size()); }
    SecureString(SecureString&& other) noexcept : p_(other.p_), size_(other.size_), capacity_(other.capacity_) {
        other.p_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    ~SecureString() { release(); }

    SecureString& operator=(const SecureString& other) {
        if (this != &other) assign(other.data(), other.size());
        return *this;
    }
    SecureString& operator=(SecureString&& other) noexcept;
    SecureString& operator=(const char* text) { return assign(text); }
    SecureString& operator=(std::string_view text) { return assign(text.data(), text.size()); }
    SecureString& operator=(char c) { return assign(1, c); }
    SecureString& operator=(std::initializer_list<char> chars) { return assign(chars.begin(), chars.size()); }

    // ---- the text ----
    const char* data() const noexcept { return p_ ? p_ : empty_; }
    char* data() noexcept { return p_ ? p_ : empty_; }
    const char* c_str() const noexcept { return data(); }
    size_t size() const noexcept { return size_; }
    size_t length() const noexcept { return size_; }
    size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    static constexpr size_t max_size() noexcept { return npos / 2 - 1; }
    operator std::string_view() const noexcept { return {data(), size_}; }

    char& operator[](size_t i) noexcept { return data()[i]; }
    const char& operator[](size_t i) const noexcept { return data()[i]; }
    char& at(size_t i);
    const char& at(size_t i) const;
    char& front() noexcept { return p_[0]; }
    const char& front() const noexcept { return p_[0]; }
    char& back() noexcept { return p_[size_ - 1]; }
    const char& back() const noexcept { return p_[size_ - 1]; }

    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size_; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size_; }
    const_iterator cbegin() const noexcept { return data(); }
    const_iterator cend() const noexcept { return data() + size_; }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    // ---- changes ----
    // Overwrites the characters and empties the text; the block is kept.
    void clear() noexcept { shrinkTo(0); }
    void reserve(size_t count);
    // Gives the text a block of exactly its size (a new one; the old is overwritten).
    void shrink_to_fit();
    void resize(size_t count, char c = '\0');
    void push_back(char c) { append(1, c); }
    void pop_back() noexcept {
        if (size_ != 0) shrinkTo(size_ - 1);
    }

    SecureString& assign(const char* text);
    SecureString& assign(const char* text, size_t count);
    SecureString& assign(size_t count, char c);
    SecureString& assign(std::string_view text) { return assign(text.data(), text.size()); }
    SecureString& assign(const SecureString& other) { return *this = other; }
    SecureString& assign(SecureString&& other) noexcept { return *this = std::move(other); }
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    SecureString& assign(It first, It last) {
        clear();
        return append(first, last);
    }

    SecureString& append(const char* text);
    SecureString& append(const char* text, size_t count);
    SecureString& append(size_t count, char c);
    SecureString& append(std::string_view text) { return append(text.data(), text.size()); }
    SecureString& append(const SecureString& other) { return append(other.data(), other.size()); }
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    SecureString& append(It first, It last) {
        if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                        typename std::iterator_traits<It>::iterator_category>) {
            const size_t count = static_cast<size_t>(std::distance(first, last));
            reserve(size_ + count);
            for (; first != last; ++first) p_[size_++] = static_cast<char>(*first);
            p_[size_] = '\0';
        } else {
            for (; first != last; ++first) push_back(static_cast<char>(*first));
        }
        return *this;
    }
    SecureString& operator+=(const SecureString& other) { return append(other); }
    SecureString& operator+=(std::string_view text) { return append(text); }
    SecureString& operator+=(const char* text) { return append(text); }
    SecureString& operator+=(char c) { return append(1, c); }

    SecureString& insert(size_t pos, const char* text, size_t count);
    SecureString& insert(size_t pos, std::string_view text) { return insert(pos, text.data(), text.size()); }
    SecureString& insert(size_t pos, size_t count, char c);
    // Removes count characters at pos (the characters after them move up; what they left
    // at the end is overwritten).
    SecureString& erase(size_t pos = 0, size_t count = npos);
    SecureString& replace(size_t pos, size_t count, std::string_view text);

    void swap(SecureString& other) noexcept {
        std::swap(p_, other.p_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    // ---- reading ----
    SecureString substr(size_t pos = 0, size_t count = npos) const;
    size_t copy(char* out, size_t count, size_t pos = 0) const;
    size_t find(std::string_view text, size_t pos = 0) const noexcept { return view().find(text, pos); }
    size_t find(char c, size_t pos = 0) const noexcept { return view().find(c, pos); }
    size_t find(const char* text, size_t pos = 0) const { return view().find(text, pos); }
    size_t rfind(std::string_view text, size_t pos = npos) const noexcept { return view().rfind(text, pos); }
    size_t rfind(char c, size_t pos = npos) const noexcept { return view().rfind(c, pos); }
    size_t find_first_of(std::string_view chars, size_t pos = 0) const noexcept {
        return view().find_first_of(chars, pos);
    }
    size_t find_first_not_of(std::string_view chars, size_t pos = 0) const noexcept {
        return view().find_first_not_of(chars, pos);
    }
    size_t find_last_of(std::string_view chars, size_t pos = npos) const noexcept {
        return view().find_last_of(chars, pos);
    }
    size_t find_last_not_of(std::string_view chars, size_t pos = npos) const noexcept {
        return view().find_last_not_of(chars, pos);
    }
    bool starts_with(std::string_view text) const noexcept { return view().starts_with(text); }
    bool ends_with(std::string_view text) const noexcept { return view().ends_with(text); }
    int compare(std::string_view text) const noexcept { return view().compare(text); }

    friend bool operator==(const SecureString& a, const SecureString& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const SecureString& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const SecureString& a, const char* b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const SecureString& a, const SecureString& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const SecureString& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend std::strong_ordering operator<=>(const SecureString& a, const char* b) noexcept { return a.view() <=> b; }

private:
    std::string_view view() const noexcept { return {data(), size_}; }
    // Moves the text into a block of at least capacity characters (and the zero).
    void regrow(size_t capacity);
    // Cuts the text to count characters, overwriting those cut off.
    void shrinkTo(size_t count) noexcept;
    // Overwrites and frees the block.
    void release() noexcept;

    char* p_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;  // characters the block holds, without the zero after them
    static char empty_[1];
};

inline void swap(SecureString& a, SecureString& b) noexcept { a.swap(b); }

SecureString operator+(const SecureString& a, std::string_view b);
SecureString operator+(std::string_view a, const SecureString& b);
SecureString operator+(const SecureString& a, const SecureString& b);
SecureString operator+(const SecureString& a, const char* b);
SecureString operator+(const char* a, const SecureString& b);
SecureString operator+(const SecureString& a, char b);
SecureString operator+(SecureString&& a, std::string_view b);
SecureString operator+(SecureString&& a, const SecureString& b);
SecureString operator+(SecureString&& a, const char* b);
SecureString operator+(SecureString&& a, char b);

}  // namespace core
