// A small tmpfs mounted for one test, so that a run meets a disk that is really full.
// Mounting needs the right to mount (the tests run as root in CI); where that is missing
// ok() is false and the test skips with kSkipReason.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace testing_support {

class SmallFileSystem {
public:
    static constexpr const char* kSkipReason = "a small file system cannot be mounted here (needs root)";

    // Mounts a tmpfs of `size` ("64k", "256k") on `at`, made if missing; read only when
    // asked (nobody, not even root, can write there then).
    SmallFileSystem(std::filesystem::path at, const std::string& size, bool readOnly = false) : at_(std::move(at)) {
        std::filesystem::create_directories(at_);
        ok_ = ::mount("tmpfs", at_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (ok_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool ok() const { return ok_; }
    const std::filesystem::path& path() const { return at_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return at_ / p; }

private:
    std::filesystem::path at_;
    bool ok_ = false;
};

}  // namespace testing_support
