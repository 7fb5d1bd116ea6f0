// The five file types: registered in the real MIME store of a test data place, with the
// icons the build put into the program folder; the system's own ".img" and ".iso" stay.
#include <gtest/gtest.h>

#include "app/file_type_table.h"
#include "core/places.h"
#include "platform/fakes.h"

namespace fs = std::filesystem;

TEST(FileTypeTable, EveryIconIsInTheProgramFolderAndTextsComeById) {
    const auto types = sablewarden::app::FileTypesFor(WARDEN_BIN_DIR, [](int id) { return QString::number(id); });
    ASSERT_EQ(types.size(), 5u);
    const char* ids[] = {"269", "270", "271", "272", "298"};
    for (size_t i = 0; i < types.size(); ++i) {
        EXPECT_TRUE(fs::is_regular_file(types[i].icon)) << types[i].icon;
        EXPECT_EQ(types[i].description, ids[i]);
    }
}

TEST(FileTypeTable, RegisteringAllKeepsTheSystemsTypes) {
    platform::RecordingProcessLauncher launcher;
    platform::FreedesktopFileTypes store(core::places::userDataFolder(), {"/usr/share"}, launcher);
    std::vector<bool> results;
    for (const auto& t : sablewarden::app::FileTypesFor(WARDEN_BIN_DIR, [](int) { return QStringLiteral("d"); }))
        results.push_back(store.RegisterExtension(t));
    // ".img" and ".iso" belong to shared-mime-info's types on Debian; ours take the rest.
    EXPECT_EQ(results, (std::vector<bool>{false, false, true, true, true}));
    EXPECT_EQ(store.associatedType(".sxx"), "application/x-sablewarden-crypted-file");
    EXPECT_EQ(store.associatedType(".img"), "application/x-raw-disk-image");
    EXPECT_FALSE(launcher.started.empty());  // the MIME cache was rebuilt through the launcher
}
