// Temporaries that killed runs left may hold plain data: the new file of a decryption, the
// old contents an in-place encryption keeps until it has overwritten them, an image
// decrypted into another file. Every run cleans the folders it works in; at start the
// program cleans those a user comes back to: the folders of the images in the image
// history and the target folders of the file page's runs (its chosen target folders and the
// folders of the files in its two stored lists, beside which a run writes). Only
// temporaries whose process has ended are taken (core's stale rule); each is overwritten
// before it is removed.
#pragma once

#include <QStringList>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/preferences.h"
#include "common/helpers.h"

namespace sablewarden::app {

struct LeftoverPlaces {
    QStringList images;                    // the image history
    const Preferences* preferences = nullptr;  // the file page's target folders
    std::filesystem::path dataFolder;      // the file page's stored lists
    std::string_view listKey;              // InternalKey, to read them
    common::TDriveBinding binding;         // of the program's volume
};

// The folders of places, each once.
std::vector<std::filesystem::path> LeftoverFolders(const LeftoverPlaces& places);

// Overwrites and removes the stale temporaries of the file runs and of the image commands
// in the folders; the paths removed.
std::vector<std::filesystem::path> RemoveLeftoverTemporaries(const std::vector<std::filesystem::path>& folders);

}  // namespace sablewarden::app
