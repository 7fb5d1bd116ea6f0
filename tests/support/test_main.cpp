// Every test process runs with SABLEWARDEN_HOME pointing at its own fresh folder, so no
// test reads or writes the real per-user places.
#include <gtest/gtest.h>

#include <cstdlib>

#include "temp_dir.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing_support::TempDir home;
    ::setenv("SABLEWARDEN_HOME", home.path().c_str(), 1);
    return RUN_ALL_TESTS();
}
