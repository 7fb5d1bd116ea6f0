// A program folder for the tests, with copies of the resource files that the build made.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace testprog {

inline std::filesystem::path builtFile(const std::string& name) {
    return std::filesystem::path(WARDEN_BIN_DIR) / name;
}

// Copies the named files of the build's program folder into dir.
inline void copyBuilt(const testing_support::TempDir& dir, const std::vector<std::string>& names) {
    for (const auto& n : names)
        std::filesystem::copy_file(builtFile(n), dir / n, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace testprog
