#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "core/places.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
namespace places = core::places;

TEST(Places, AllMoveUnderTheHomeVariable) {
    testing_support::TempDir dir;
    ::setenv(places::kHomeVariable, dir.path().c_str(), 1);
    EXPECT_EQ(places::systemFolder(), dir / "system");
    EXPECT_EQ(places::registryStore(), dir / "registry");
    EXPECT_EQ(places::desktopFolder(), dir / "desktop");
    EXPECT_EQ(places::runtimeFolder(), dir / "run");
    EXPECT_EQ(places::userDataFolder(), dir / "data");
    for (auto p : {"system", "registry", "desktop", "run", "data"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / p).c_str(), &st), 0) << p;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
}

TEST(Places, DefaultsFollowXdg) {
    testing_support::TempDir dir;
    ::unsetenv(places::kHomeVariable);
    ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "rt").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
    EXPECT_EQ(places::systemFolder(), dir / "cfg/sablewarden/system");
    EXPECT_EQ(places::userDataFolder(), dir / "share");
    EXPECT_EQ(places::registryStore(), dir / "cfg/sablewarden/registry");
    EXPECT_EQ(places::runtimeFolder(), dir / "rt/tessarin");
}

TEST(Places, TestProcessesRunUnderAFreshHome) {
    const char* home = std::getenv(places::kHomeVariable);
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(fs::is_directory(home));
    EXPECT_EQ(fs::path(home).parent_path(), fs::temp_directory_path());
}

// The folders made for the places, and the missing ones above them, are the owner's alone
// even under the most open umask (the default places lie below ~/.config and ~/.local/share,
// which a fresh account may not have yet).
TEST(Places, FoldersMadeForThePlacesAreTheOwnersAlone) {
    testing_support::TempDir dir;
    const std::string oldHome = std::getenv(places::kHomeVariable) ? std::getenv(places::kHomeVariable) : "";
    struct Restore {
        mode_t mask;
        std::string home;
        ~Restore() {
            ::umask(mask);
            if (!home.empty()) ::setenv(places::kHomeVariable, home.c_str(), 1);
        }
    } restore{::umask(0), oldHome};
    const auto modeOf = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    };
    ::unsetenv(places::kHomeVariable);
    ::setenv("XDG_CONFIG_HOME", (dir / "cfg" / "deep").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "rt").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "share" / "deep").c_str(), 1);
    places::systemFolder();
    places::registryStore();
    places::runtimeFolder();
    places::userDataFolder();
    ::setenv(places::kHomeVariable, (dir / "home" / "inner").c_str(), 1);
    places::desktopFolder();
    for (const char* made : {"cfg", "cfg/deep", "cfg/deep/sablewarden", "cfg/deep/sablewarden/system",
                             "cfg/deep/sablewarden/registry", "rt", "rt/tessarin", "share", "share/deep", "home",
                             "home/inner", "home/inner/desktop"})
        EXPECT_EQ(modeOf(dir / made), 0700u) << made;
}
