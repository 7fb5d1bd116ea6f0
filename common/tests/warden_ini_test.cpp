#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/warden_ini.h"
#include "platform/ini_file.h"
#include "temp_dir.h"

namespace {

TEST(WardenIni, BothSectionsWrittenAndOtherContentsKept) {
    testing_support::TempDir dir;
    {
        std::ofstream f(dir / "Warden.ini", std::ios::binary);
        f << "[Other]\r\nKeep=C:\\x\r\n[Common]\r\nLang_ID=1031\r\n";
    }
    ASSERT_TRUE(common::WriteWardenIni(dir.path(), {1033, "Lang_EN.rsrc"}));
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(dir / "Warden.ini"));
    for (const char* section : {"Common", "Sablewarden"}) {
        EXPECT_EQ(ini.readInteger(section, "Lang_ID", 0), 1033) << section;
        EXPECT_EQ(ini.readString(section, "Res_Name", ""), "Lang_EN.rsrc") << section;
    }
    EXPECT_EQ(ini.readString("Other", "Keep", ""), "C:\\x");
    const auto back = common::ReadWardenIni(dir.path());
    EXPECT_EQ(back.languageId, 1033);
    EXPECT_EQ(back.resName, "Lang_EN.rsrc");
    // nothing there: defaults
    testing_support::TempDir empty;
    EXPECT_EQ(common::ReadWardenIni(empty.path()).languageId, 0);
    EXPECT_EQ(common::ReadWardenIni(empty.path()).resName, "");
}

TEST(WardenIni, LanguageCodeFromTheFileName) {
    struct Case { const char* name; const char* code; };
    const Case cases[] = {
        {"Lang_EN.rsrc", "EN"}, {"Lang_de.rsrc", "DE"}, {"LANG_fr.rsrc", "FR"}, {"lang_x.y.rsrc", "X.Y"},
        {"Lang_EN", "EN"}, {"Language.rsrc", ""}, {"Lang.rsrc", ""}, {"", ""}, {"Lang_.rsrc", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(common::LanguageCode(c.name), c.code) << c.name;
}

}  // namespace
