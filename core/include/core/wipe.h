// Overwriting of secrets before their memory is released.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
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
using SecureString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

}  // namespace core
