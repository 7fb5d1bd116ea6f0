// Secrets are overwritten before their memory is given up, whatever their length: the
// tests put secrets of 1, 8 and 15 characters (which a std::string keeps inside the object,
// where no allocator sees them) and longer ones into SecureStrings, release them, and then
// read the memory where they lay (the object, its characters, the heap, the stack region
// the holding code used) through /proc/self/mem. The secrets are kept masked in the tests'
// own memory, so that a scan never finds the test's copy.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/wipe.h"

namespace {

using core::SecureString;

constexpr uint8_t kMask = 0xA5;

// A secret of n printable characters, masked.
using Masked = std::vector<uint8_t>;
Masked maskedSecret(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Masked m(n);
    for (auto& b : m) b = static_cast<uint8_t>(static_cast<uint8_t>('!' + rng() % 94) ^ kMask);
    return m;
}

// Unmasks straight into s, so that the plain characters exist nowhere else.
void fill(SecureString& s, const Masked& m) {
    s.resize(m.size());
    for (size_t i = 0; i < m.size(); ++i) s[i] = static_cast<char>(m[i] ^ kMask);
}

// Reads memory through /proc/self/mem: also memory that the allocator has taken back or a
// returned function's frame, without a pointer to it (AddressSanitizer would stop that).
// Returns the bytes that could be read (a region may end in a page that cannot).
size_t readMemory(uintptr_t address, uint8_t* out, size_t count) {
    static const core::UniqueFd mem = core::openFd("/proc/self/mem", O_RDONLY);
    size_t done = 0;
    core::preadFull(mem.get(), out, count, static_cast<int64_t>(address), &done);
    return done;
}

// The bytes at address, page by page; a page that cannot be read (the stack below what the
// process has touched) reads as zeros.
std::vector<uint8_t> memoryAt(uintptr_t address, size_t count) {
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    std::vector<uint8_t> out(count, 0);
    for (size_t done = 0; done < count;) {
        const size_t piece = std::min<size_t>(count - done, page - (address + done) % page);
        readMemory(address + done, out.data() + done, piece);
        done += piece;
    }
    return out;
}

// Whether the secret occurs in bytes.
bool holds(const uint8_t* bytes, size_t size, const Masked& secret) {
    if (secret.empty() || size < secret.size()) return false;
    const uint8_t first = secret[0] ^ kMask;
    for (const uint8_t* p = bytes; (p = static_cast<const uint8_t*>(std::memchr(p, first, size_t(bytes + size - p))));
         ++p) {
        if (size_t(bytes + size - p) < secret.size()) return false;
        size_t i = 1;
        while (i < secret.size() && (p[i] ^ kMask) == secret[i]) ++i;
        if (i == secret.size()) return true;
    }
    return false;
}

bool holds(const std::vector<uint8_t>& bytes, const Masked& secret) { return holds(bytes.data(), bytes.size(), secret); }

struct Region {
    uintptr_t start, end;
};

// The memory where the process keeps data of its own: the heap, the anonymous private
// writable mappings (where the allocator's blocks lie; those of a GiB and more are the
// sanitizers' shadow) and the stack.
std::vector<Region> dataRegions() {
    std::vector<Region> out;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms, offset, device, inode, path;
        in >> range >> perms >> offset >> device >> inode;
        std::getline(in >> std::ws, path);
        if (perms.size() < 4 || perms[0] != 'r' || perms[1] != 'w' || perms[3] != 'p') continue;
        if (!path.empty() && path != "[heap]" && path != "[stack]") continue;
        const size_t dash = range.find('-');
        const Region r{std::stoull(range.substr(0, dash), nullptr, 16), std::stoull(range.substr(dash + 1), nullptr, 16)};
        if (r.end - r.start >= (uintptr_t(1) << 30)) continue;
        out.push_back(r);
    }
    return out;
}

// Which of the secrets occur anywhere in the process's data (heap and stack).
std::vector<size_t> foundInMemory(const std::vector<Masked>& secrets) {
    std::vector<size_t> found;
    std::vector<uint8_t> buffer(size_t(1) << 20);
    size_t longest = 0;
    for (const auto& s : secrets) longest = std::max(longest, s.size());
    std::vector<bool> seen(secrets.size(), false);
    for (const Region& r : dataRegions()) {
        // Pieces that overlap by a secret's length, so that none is missed at an edge.
        for (uintptr_t at = r.start; at < r.end;) {
            const size_t want = size_t(std::min<uintptr_t>(buffer.size(), r.end - at));
            const size_t got = readMemory(at, buffer.data(), want);
            if (got == 0) break;
            for (size_t i = 0; i < secrets.size(); ++i)
                if (!seen[i] && holds(buffer.data(), got, secrets[i])) seen[i] = true;
            if (got < want) break;
            at += got > longest ? got - longest : got;
        }
    }
    for (size_t i = 0; i < secrets.size(); ++i)
        if (seen[i]) found.push_back(i);
    return found;
}

// Where a secret lay: its object and its characters.
struct Places {
    uintptr_t object = 0;
    uintptr_t chars = 0;
};

// Whether the secret is still where it lay: at the place of its characters, or (a secret of
// more than one character, which cannot be told from a byte of an address) anywhere in its
// object.
bool stillThere(const Places& at, const Masked& secret) {
    const auto chars = memoryAt(at.chars, secret.size());
    const bool inPlace = std::equal(chars.begin(), chars.end(), secret.begin(),
                                    [](uint8_t a, uint8_t b) { return (a ^ kMask) == b; });
    return inPlace || (secret.size() > 1 && holds(memoryAt(at.object, sizeof(SecureString)), secret));
}

const size_t kLengths[] = {1, 8, 15, 16, 40};

TEST(SecureString, ReleasedSecretsLeaveNothingInTheirObjectOrCharacters) {
    // Destroyed, moved away from (the moved-to one destroyed too), assigned over, cleared.
    for (size_t n : kLengths) {
        SCOPED_TRACE(std::to_string(n) + " characters");
        const Masked secret = maskedSecret(n, uint32_t(n));
        alignas(SecureString) unsigned char slotA[sizeof(SecureString)];
        alignas(SecureString) unsigned char slotB[sizeof(SecureString)];

        auto* a = new (slotA) SecureString;
        fill(*a, secret);
        const Places destroyed{uintptr_t(slotA), uintptr_t(a->data())};
        ASSERT_TRUE(stillThere(destroyed, secret));  // the check sees a secret that is there
        a->~SecureString();
        EXPECT_FALSE(stillThere(destroyed, secret)) << "destroyed";

        a = new (slotA) SecureString;
        fill(*a, secret);
        const Places movedFrom{uintptr_t(slotA), uintptr_t(a->data())};
        auto* b = new (slotB) SecureString(std::move(*a));
        if (n > 1) {
            EXPECT_FALSE(holds(memoryAt(uintptr_t(slotA), sizeof slotA), secret)) << "moved from";
        }
        const Places movedTo{uintptr_t(slotB), uintptr_t(b->data())};
        a->~SecureString();
        b->~SecureString();
        EXPECT_FALSE(stillThere(movedFrom, secret)) << "moved from, then destroyed";
        EXPECT_FALSE(stillThere(movedTo, secret)) << "moved to, then destroyed";

        a = new (slotA) SecureString;
        fill(*a, secret);
        const Places assigned{uintptr_t(slotA), uintptr_t(a->data())};
        *a = "\x01";  // no character of a secret
        EXPECT_FALSE(holds(memoryAt(assigned.chars, n), secret)) << "assigned over";
        a->clear();
        a->~SecureString();
        EXPECT_FALSE(stillThere(assigned, secret)) << "assigned over, then destroyed";
    }
}

// A list of short values (entries as a password list holds them) is copied, shown and
// released: none of its values is anywhere in the heap afterwards.
TEST(SecureString, ReleasedListLeavesNoShortValueInTheHeap) {
    struct Entry {
        SecureString name, value;
    };
    std::vector<Masked> secrets;
    for (size_t i = 0; i < 60; ++i) secrets.push_back(maskedSecret(i % 2 ? 15 : 8, uint32_t(1000 + i)));
    {
        auto list = std::make_unique<std::vector<Entry>>(secrets.size());
        for (size_t i = 0; i < secrets.size(); ++i) fill((*list)[i].value, secrets[i]);
        // What the heap holds now is found: the scan sees secrets that are there.
        EXPECT_EQ(foundInMemory(secrets).size(), secrets.size());
        std::vector<Entry> shown = *list;
        size_t length = 0;
        for (const Entry& e : shown) length += std::string_view(e.value).size();
        EXPECT_EQ(length, 60u / 2 * (8 + 15));
        list.reset();
    }
    EXPECT_EQ(foundInMemory(secrets), std::vector<size_t>{});
}

// The stack: a function holds a secret in a local SecureString and hands it on; once it
// has returned, neither the places of its secret nor the stack region it and its callees
// used hold the secret. It runs below a padding frame, so that the calls made afterwards
// (the scan's own) do not reach down to where it ran.
struct StackUse {
    Places places;
    uintptr_t low = 0, high = 0;  // the stack region used by the holder and its callees
};

__attribute__((noinline)) size_t consume(std::string_view secret, uintptr_t* deepest) {
    volatile char here = 0;
    *deepest = uintptr_t(&here);
    size_t sum = 0;
    for (char c : secret) sum += static_cast<unsigned char>(c);
    return sum + here;
}

__attribute__((noinline)) size_t holdSecret(const Masked& masked, StackUse& use) {
    volatile char top = 0;
    SecureString secret;
    fill(secret, masked);
    use.places = {uintptr_t(&secret), uintptr_t(secret.data())};
    uintptr_t deepest = 0;
    const size_t sum = consume(secret, &deepest);
    use.high = uintptr_t(&top) + 256;
    use.low = deepest - 4096;
    return sum + top;
}

__attribute__((noinline)) size_t belowPadding(const Masked& masked, StackUse& use) {
    volatile char pad[32 * 1024];
    pad[0] = 0;
    pad[sizeof pad - 1] = 0;
    const size_t sum = holdSecret(masked, use);
    return sum + pad[0] + pad[sizeof pad - 1];
}

TEST(SecureString, ASecretHeldOnTheStackIsGoneWhenItsHolderReturns) {
    for (size_t n : {size_t(1), size_t(8), size_t(15)}) {
        SCOPED_TRACE(std::to_string(n) + " characters");
        const Masked secret = maskedSecret(n, uint32_t(77 + n));
        StackUse use;
        EXPECT_GT(belowPadding(secret, use), 0u);
        ASSERT_LT(use.low, use.high);
        EXPECT_FALSE(stillThere(use.places, secret));
        if (n > 1) {
            EXPECT_FALSE(holds(memoryAt(use.low, use.high - use.low), secret));
        }
    }
}

TEST(SecureString, BehavesAsAStringOfItsCharacters) {
    SecureString s("abc");
    s += 'd';
    s.append("ef", 2).append(std::string_view("gh"));
    EXPECT_EQ(s, "abcdefgh");
    EXPECT_EQ(std::string_view(s.c_str()), "abcdefgh");  // zero after the text
    EXPECT_EQ(s.substr(2, 3), "cde");
    EXPECT_EQ(s.find('e'), 4u);
    s.insert(0, "__");
    s.erase(s.size() - 2);
    EXPECT_EQ(s, "__abcdef");
    s.resize(3);
    EXPECT_EQ(s, "__a");
    EXPECT_EQ(std::string_view(s.c_str()), "__a");
    s.append(s.data(), s.size());  // from itself, across a new block
    s.append(s.data(), s.size());
    EXPECT_EQ(s, "__a__a__a__a");
    s.assign(s.data() + 2, 4);
    EXPECT_EQ(s, "a__a");
    const SecureString joined = s + "!" + SecureString(3, 'z');
    EXPECT_EQ(joined, "a__a!zzz");
    SecureString moved = std::move(s);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(std::string_view(s.c_str()), "");
    EXPECT_EQ(moved, "a__a");
    EXPECT_LT(moved, joined);
    std::vector<unsigned char> bytes(moved.begin(), moved.end());
    EXPECT_EQ(bytes, (std::vector<unsigned char>{'a', '_', '_', 'a'}));
    SecureString fromRange(bytes.begin(), bytes.end());
    EXPECT_EQ(fromRange, moved);
    const SecureString empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.c_str()[0], '\0');
}

}  // namespace
