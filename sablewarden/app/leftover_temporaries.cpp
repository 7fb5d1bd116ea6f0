/*
 * Collects the folders to clean, then cleans them. The folders come from the image history, the
 * file page's enabled target folders and the folders of the files in its two stored lists. For
 * each folder, the stale temporaries of file runs and of image commands are removed, and the image
 * commands' ones are overwritten first.
 */
#include "app/leftover_temporaries.h"

#include <QFileInfo>
#include <algorithm>

#include "app/file_list.h"
#include "common/crypt_file.h"
#include "common/file_wipe.h"
#include "core/file_io.h"
#include "platform/qt_path.h"

namespace sablewarden::app {

namespace fs = std::filesystem;

std::vector<fs::path> LeftoverFolders(const LeftoverPlaces& places) {
    std::vector<fs::path> folders;
    auto add = [&](const QString& folder) {
        // Empty or relative folders are skipped. The rest are lexically normalised so that two
        // spellings such as "a/./b" and "a/b" are added once.
        if (folder.isEmpty() || !QFileInfo(folder).isAbsolute()) return;
        const fs::path p = platform::toPath(QFileInfo(folder).absoluteFilePath()).lexically_normal();
        if (std::find(folders.begin(), folders.end(), p) == folders.end()) folders.push_back(p);
    };
    for (const QString& image : places.images) add(QFileInfo(image).absolutePath());
    if (const Preferences* p = places.preferences)
        for (const FileRunOptions* o : {&p->Encrypt, &p->Decrypt})
            if (o->UseFolder) add(o->DestFolder);
    if (!places.dataFolder.empty() && !places.listKey.empty()) {
        for (const FileMode mode : {FileMode::Encrypt, FileMode::Decrypt}) {
            std::vector<FileEntry> list;
            // A list that does not load adds nothing, and the other list is still read.
            if (LoadFileList(places.dataFolder / FileListName(mode), places.listKey, places.binding, list) !=
                FileListLoad::Loaded)
                continue;
            for (FileEntry& e : list) {
                add(QFileInfo(QString::fromStdString(e.fullPath)).absolutePath());
                // Each entry is passed to WipeEntry as soon as its folder has been taken.
                WipeEntry(e);
            }
        }
    }
    return folders;
}

std::vector<fs::path> RemoveLeftoverTemporaries(const std::vector<fs::path>& folders) {
    std::vector<fs::path> removed;
    for (const fs::path& folder : folders) {
        for (const std::string& p : common::RemoveStaleTemporaries(folder.string())) removed.emplace_back(p);
        // The image commands' work files (NewFile's naming, of any image).
        const auto images = core::removeStaleTemporariesOfAnyFile(folder, ".tmp", [](int fd, int64_t size) {
            common::OverwriteOpenFile(fd, size, common::kReleasePasses);
        });
        removed.insert(removed.end(), images.begin(), images.end());
    }
    return removed;
}

}  // namespace sablewarden::app
