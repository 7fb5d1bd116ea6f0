// The value types of the seams: a Secret is wiped when it is released, moved or emptied.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <new>

#include "app/disk_library.h"
#include "app/prompter.h"
#include "platform/file_types.h"
#include "platform/help_viewer.h"
#include "platform/process_launcher.h"
#include "platform/registry_store.h"
#include "platform/shell_opener.h"

using sablewarden::app::Secret;

namespace {

// Placement storage so that the bytes a destroyed Secret leaves behind can be inspected.
struct Slot {
    alignas(Secret) unsigned char raw[sizeof(Secret)];
    Secret* make(std::string_view s) { return new (raw) Secret(s); }
};

bool contains(const unsigned char* p, size_t n, std::string_view needle) {
    for (size_t i = 0; i + needle.size() <= n; ++i)
        if (std::memcmp(p + i, needle.data(), needle.size()) == 0) return true;
    return false;
}

// The bytes at address, read through /proc/self/mem: also bytes that the allocator has
// taken back, which the program itself may not read.
std::string memoryAt(const void* address, size_t count) {
    std::string out(count, '\0');
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const ssize_t got = ::pread(fd, out.data(), count, static_cast<off_t>(reinterpret_cast<uintptr_t>(address)));
    ::close(fd);
    out.resize(got > 0 ? size_t(got) : 0);
    return out;
}

TEST(Secret, ShortTextIsWipedWhereverItLayOnDestruction) {
    // A short text is where a plain string would keep it inside the object: it must be gone
    // from the object and from its characters' place once the Secret is destroyed.
    Slot slot;
    Secret* s = slot.make("pw12345");
    const char* characters = s->c_str();
    ASSERT_EQ(memoryAt(characters, 7), "pw12345");
    s->~Secret();
    EXPECT_FALSE(contains(slot.raw, sizeof slot.raw, "pw12345"));
    const std::string after = memoryAt(characters, 7);
    ASSERT_EQ(after.size(), 7u) << "the characters' place can no longer be read";
    EXPECT_NE(after, "pw12345");
}

TEST(Secret, MovedFromObjectKeepsNoCopy) {
    Slot slot;
    Secret* s = slot.make("short!");
    Secret target(std::move(*s));
    EXPECT_EQ(target.view(), "short!");
    EXPECT_TRUE(s->empty());
    EXPECT_FALSE(contains(slot.raw, sizeof slot.raw, "short!"));
    s->~Secret();
}

TEST(Secret, WipeEmptiesAndCopyIsIndependent) {
    Secret a(std::string_view("a much longer password than the small buffer holds"));
    Secret b = a.copy();
    a.wipe();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.view(), "a much longer password than the small buffer holds");
    EXPECT_STREQ(b.c_str(), "a much longer password than the small buffer holds");
}

TEST(Secret, EmbeddedZeroIsKeptInTheViewAndEndsTheCString) {
    Secret a(std::string_view("ab\0cd", 5));
    EXPECT_EQ(a.size(), 5u);
    EXPECT_EQ(std::strlen(a.c_str()), 2u);
}

}  // namespace
