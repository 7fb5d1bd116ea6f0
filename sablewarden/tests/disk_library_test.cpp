// The checked load of the disk library: a changed file never runs, an incomplete one is
// not loaded, the library of the build passes. The expected checksums are computed here
// with zlib's CRC-32 (the suite's variant is its complement over the zero-padded file),
// not with the program's own checksum code.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/tessarin_library.h"
#include "core/stream.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using sablewarden::app::CryptMode;
using sablewarden::app::LibraryState;
using sablewarden::app::TessarinLibrary;

namespace {

std::vector<uint8_t> bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void writeBytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The suite's checksum of a file, from zlib: complement of CRC-32 over the data padded
// with zeros to a multiple of 4.
uint32_t oracleCrc(std::vector<uint8_t> data) {
    data.resize((data.size() + 3) / 4 * 4, 0);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size()));
    return ~static_cast<uint32_t>(crc);
}

int mappingsOf(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos) ++n;
    return n;
}

class CheckedLoad : public ::testing::Test {
protected:
    void SetUp() override {
        marker = dir / "marker";
        ::setenv("WARDEN_MARKER_FILE", marker.c_str(), 1);
        lib = dir / "libTessarin.so";
        fs::copy_file(MARKER_LIBRARY, lib);
        original = bytesOf(lib);
    }
    void TearDown() override { ::unsetenv("WARDEN_MARKER_FILE"); }
    bool markerWritten() const { return fs::exists(marker); }

    testing_support::TempDir dir;
    fs::path marker, lib;
    std::vector<uint8_t> original;
};

TEST_F(CheckedLoad, MatchingChecksumLoadsAndBindsTheLibrary) {
    // Positive control: the same test library with its right checksum does run.
    auto l = TessarinLibrary::Load(lib, oracleCrc(original));
    EXPECT_EQ(l->state(), LibraryState::Loaded);
    EXPECT_TRUE(markerWritten());
    EXPECT_EQ(l->GetFileEncryption(QStringLiteral("/x.img"), std::nullopt), 3);  // through the binding
    EXPECT_TRUE(l->TessarinService());
}

TEST_F(CheckedLoad, LibraryWithOneChangedByteNeverRuns) {
    auto patched = original;
    const std::string area = "MARKER-LIBRARY-PATCH-AREA";
    auto at = std::search(patched.begin(), patched.end(), area.begin(), area.end());
    ASSERT_NE(at, patched.end());
    *at = 'N';
    writeBytes(lib, patched);

    auto l = TessarinLibrary::Load(lib, oracleCrc(original));
    EXPECT_EQ(l->state(), LibraryState::CheckFailed);
    EXPECT_FALSE(markerWritten()) << "the changed library's code ran";
    EXPECT_FALSE(l->TessarinService());
    EXPECT_EQ(l->GetFileEncryption(QStringLiteral("/x.img"), std::nullopt), 0);
    EXPECT_EQ(bytesOf(lib), patched);  // only read

    // Control: the changed file is still a working library; only the check kept it out.
    l.reset();
    auto again = TessarinLibrary::Load(lib, oracleCrc(patched));
    EXPECT_EQ(again->state(), LibraryState::Loaded);
    EXPECT_TRUE(markerWritten());
}

TEST_F(CheckedLoad, MissingExportMeansNotLoadedAndNothingIsCalled) {
    fs::remove(lib);
    fs::copy_file(MARKER_LIBRARY_INCOMPLETE, lib);
    const auto bytes = bytesOf(lib);
    const int before = mappingsOf("memfd:libTessarin.so");
    {
        auto l = TessarinLibrary::Load(lib, oracleCrc(bytes));
        EXPECT_EQ(l->state(), LibraryState::NotLoaded);
        EXPECT_FALSE(l->loaded());
        // Every export answers its failure value instead of calling through a gap.
        EXPECT_EQ(l->GetFileEncryption(QStringLiteral("/x.img"), std::nullopt), 0);
        EXPECT_FALSE(l->TessarinService());
        EXPECT_FALSE(l->UnmountAllDrives());
        EXPECT_EQ(l->ShowLastError(), 0);
        l->SetCryptCallback({});
    }
    // The incomplete library was released again.
    EXPECT_EQ(mappingsOf("memfd:libTessarin.so"), before);
}

TEST_F(CheckedLoad, ReleaseUnloadsTheLibrary) {
    const int before = mappingsOf("memfd:libTessarin.so");
    auto l = TessarinLibrary::Load(lib, oracleCrc(original));
    ASSERT_EQ(l->state(), LibraryState::Loaded);
    EXPECT_GT(mappingsOf("memfd:libTessarin.so"), before);
    l.reset();
    EXPECT_EQ(mappingsOf("memfd:libTessarin.so"), before);
}

// An object that stays loaded under the name of a descriptor since closed (as the
// library's error box does) is not taken for the library when the library's copy later
// gets that descriptor.
TEST_F(CheckedLoad, AnObjectLeftUnderTheCopysDescriptorNameIsNotTakenForTheLibrary) {
    // the two lowest free descriptors: the load reads the file through the first and
    // keeps its copy in the second
    const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // another library loaded under the second descriptor's name, its descriptors closed
    const int other = ::open(MARKER_LIBRARY_INCOMPLETE, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::dup3(other, second, O_CLOEXEC), second);
    ::close(other);
    // never unloaded, as a module that uses Qt is not
    void* squatter =
        ::dlopen(("/proc/self/fd/" + std::to_string(second)).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(squatter, nullptr) << ::dlerror();
    ::close(second);
    ::close(first);

    auto l = TessarinLibrary::Load(lib, oracleCrc(original));
    EXPECT_EQ(l->state(), LibraryState::Loaded);
    EXPECT_EQ(l->GetFileEncryption(QStringLiteral("/x.img"), std::nullopt), 3) << "the library's own export";
}

TEST_F(CheckedLoad, MissingOrRelativeFileIsNotLoaded) {
    auto missing = TessarinLibrary::Load(dir / "nothing.so", oracleCrc(original));
    EXPECT_EQ(missing->state(), LibraryState::NotLoaded);
    auto folder = TessarinLibrary::Load(dir.path(), oracleCrc(original));
    EXPECT_EQ(folder->state(), LibraryState::NotLoaded);
    // A bare name would make the loader search its paths: refused outright.
    auto relative = TessarinLibrary::Load("libTessarin.so", oracleCrc(original));
    EXPECT_EQ(relative->state(), LibraryState::NotLoaded);
    EXPECT_FALSE(markerWritten());
}

TEST_F(CheckedLoad, LengthNotMultipleOfFourIsCheckedAsZeroPadded) {
    for (size_t extra : {1u, 2u, 3u}) {
        SCOPED_TRACE(extra);
        auto bytes = original;
        bytes.resize((bytes.size() + 3) / 4 * 4, 0x5A);  // align, then add `extra` bytes
        bytes.insert(bytes.end(), extra, 0x5A);
        ASSERT_NE(bytes.size() % 4, 0u);
        writeBytes(lib, bytes);
        auto l = TessarinLibrary::Load(lib, oracleCrc(bytes));
        EXPECT_EQ(l->state(), LibraryState::Loaded);
        EXPECT_EQ(bytesOf(lib), bytes);  // not padded on disk
        l.reset();

        // The checksum of the bare, unpadded bytes is a different value and fails.
        const uint32_t unpadded = ~static_cast<uint32_t>(
            crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
        ASSERT_NE(unpadded, oracleCrc(bytes));
        EXPECT_EQ(TessarinLibrary::Load(lib, unpadded)->state(), LibraryState::CheckFailed);
    }
}

TEST(BuiltLibrary, ChecksumOfTheBuildMatchesTheLinkedLibrary) {
    const fs::path built = fs::path(WARDEN_BIN_DIR) / "libTessarin.so";
    EXPECT_EQ(sablewarden::app::BuiltTessarinCrc(), oracleCrc(bytesOf(built)));
}

TEST(BuiltLibrary, PassesTheCheckBindsAndCallsBack) {
    auto l = sablewarden::app::LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR));
    ASSERT_EQ(l->state(), LibraryState::Loaded);

    std::array<unsigned char, 60> key{};
    EXPECT_TRUE(l->GetRandomPswd(key));
    EXPECT_NE(std::count(key.begin(), key.end(), 0), 60);

    // The callbacks reach their std::function through the binding.
    testing_support::TempDir dir;
    const fs::path src = dir / "s", dst = dir / "d";
    std::ofstream(src, std::ios::binary) << std::string(1000, 'x');
    std::vector<std::string> events;
    sablewarden::app::CryptCallbacks cb;
    cb.onStart = [&](CryptMode m, int64_t total) {
        events.push_back("start " + std::to_string(int(m)) + " " + std::to_string(total));
    };
    cb.onFinish = [&](bool failed) { events.push_back(failed ? "failed" : "done"); };
    l->SetCryptCallback(std::move(cb));
    ASSERT_TRUE(l->EncryptFile(QString::fromStdString(src.string()), QString::fromStdString(dst.string()), 2,
                               "pw"));
    EXPECT_EQ(events, (std::vector<std::string>{"start 0 1000", "done"}));

    // A file name with non-ASCII characters arrives as the same file.
    const fs::path uml = dir / "Bild \xC3\xA4.img";
    std::ofstream(uml, std::ios::binary) << std::string(4096, '\0');
    ASSERT_TRUE(l->AddEncryptionInfo(QString::fromUtf8(uml.c_str()), 2, std::string_view("geheim")));
    EXPECT_EQ(l->GetFileEncryption(QString::fromUtf8(uml.c_str()), std::string_view("geheim")), 2);
    EXPECT_EQ(l->GetFileEncryption(QString::fromUtf8(uml.c_str()), std::string_view("falsch")), 0);
}

TEST(BuiltLibrary, StreamPasswordLongerThanItsLengthFieldIsRefused) {
    auto l = sablewarden::app::LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR));
    ASSERT_EQ(l->state(), LibraryState::Loaded);
    core::MemoryStream src(std::vector<uint8_t>{'a', 'b'}), dst;
    std::vector<unsigned char> longPw(65536, 'p');
    EXPECT_FALSE(l->EncryptStream(src, dst, 7, 2, longPw));
    EXPECT_EQ(dst.size(), 0);
    longPw.resize(65535);
    EXPECT_TRUE(l->EncryptStream(src, dst, 7, 2, longPw));
}

}  // namespace
