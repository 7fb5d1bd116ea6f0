// libTessarin.so in a process without Qt, as a caller without windows loads it: loading
// it and showing an error load no Qt, and the text goes to stderr. (library_test.cpp
// shows the box in a process that runs Qt.)
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "tessarin/tessarin.h"

namespace {

// The objects loaded into this process whose names start with "libQt".
std::vector<std::string> loadedQt() {
    std::vector<std::string> found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            const std::string base = name.substr(name.rfind('/') + 1);
            if (base.rfind("libQt", 0) == 0) static_cast<std::vector<std::string>*>(out)->push_back(name);
            return 0;
        },
        &found);
    return found;
}

// Runs `call` with stderr captured; returns what it wrote.
template <class F>
std::string stderrOf(const std::filesystem::path& file, F call) {
    std::fflush(stderr);
    const int saved = ::dup(2);
    FILE* f = std::fopen(file.c_str(), "w");
    if (!f) return "(no capture file)";
    ::dup2(::fileno(f), 2);
    call();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(f);
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(LibraryWithoutQt, LoadingAndShowingAnErrorLoadNoQt) {
    ASSERT_TRUE(loadedQt().empty()) << "this test's own process must run without Qt";
    void* lib = dlopen(WARDEN_BIN_DIR "/libTessarin.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_EQ(loadedQt(), std::vector<std::string>{});

    auto decrypt = reinterpret_cast<decltype(&DecryptFile)>(dlsym(lib, "DecryptFile"));
    auto show = reinterpret_cast<decltype(&ShowLastError)>(dlsym(lib, "ShowLastError"));
    ASSERT_TRUE(decrypt && show);
    testing_support::TempDir dir;
    const std::string missing = (dir / "missing.img").string();
    EXPECT_FALSE(decrypt(missing.c_str(), (dir / "out").c_str(), 2, "pw"));
    int32_t result = 0;
    EXPECT_EQ(stderrOf(dir / "stderr.txt", [&] { result = show(); }), missing + " No such file or directory\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(loadedQt(), std::vector<std::string>{});
    dlclose(lib);
}
