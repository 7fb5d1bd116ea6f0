#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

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
