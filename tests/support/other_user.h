// A user whom file modes stop, for tests of what a program does with a folder it may not
// read. Run as an ordinary user that is the test's own user; as root (whom modes do not
// stop) it is "nobody": the test gives its tree to that user and drops to it in a child
// process before the code under test runs there.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace testing_support {

struct OtherUser {
    uid_t uid = 0;
    gid_t gid = 0;
    bool drop = false;  // the test runs as root: a child must become this user

    // As root: "nobody"; otherwise the user itself. Empty when root and there is no
    // "nobody".
    static std::optional<OtherUser> find() {
        if (::geteuid() != 0) return OtherUser{::geteuid(), ::getegid(), false};
        const passwd* pw = ::getpwnam("nobody");
        if (!pw) return std::nullopt;
        return OtherUser{pw->pw_uid, pw->pw_gid, true};
    }

    // Gives everything below root (and root itself) to the user, links as they are.
    void own(const std::filesystem::path& root) const {
        if (!drop) return;
        std::error_code ec;
        if (::lchown(root.c_str(), uid, gid) != 0) throw std::system_error(errno, std::generic_category(), root);
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (::lchown(it->path().c_str(), uid, gid) != 0)
                throw std::system_error(errno, std::generic_category(), it->path());
    }

    // In a child process: becomes the user (as root), for good. False when that failed.
    bool become() const {
        if (!drop) return true;
        return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 && ::geteuid() == uid;
    }
};

}  // namespace testing_support
