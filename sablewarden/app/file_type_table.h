// The five file types the main program registers, in registration order, and the
// platform records made from them (descriptions from the language texts, icons from the
// program folder's "Icons/").
#pragma once

#include <QString>
#include <array>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/file_types.h"

namespace sablewarden::app {

struct FileTypeEntry {
    const char* extension;
    const char* className;
    int descriptionId;  // UI string id
    const char* iconFile;  // in "<program folder>/Icons/"
};

const std::array<FileTypeEntry, 5>& RegisteredFileTypes();

std::vector<platform::FileType> FileTypesFor(const std::filesystem::path& programFolder,
                                             const std::function<QString(int)>& text);

}  // namespace sablewarden::app
