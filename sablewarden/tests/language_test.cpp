/*
 * Tests the language helpers: choosing a language file from a list of numeric ids against the
 * user's id, parsing an entry made of id, file name and display name separated by backslashes, and
 * deriving a language code and help-file name from a file name. Each test walks a table of cases
 * and tags a failure with its input.
 */
#include <gtest/gtest.h>

#include "app/help_topics.h"
#include "app/language.h"

using namespace sablewarden::app;

namespace {

TEST(LanguageChoice, ExactMatchThenFamilyThenEnglishThenFirst) {
    // ids are the files' language ids in list order. expected is the index ChooseLanguage should
    // return, or -1 when the list is empty.
    struct Case { std::vector<uint16_t> ids; uint16_t user; int expected; };
    const Case cases[] = {
        {{1031, 1033}, 2055, 0},         // de-CH: same low byte as German
        {{1031, 1033}, 1036, 1},         // French: English
        {{1031, 1040}, 1036, 0},         // neither: the first
        {{1033, 1031}, 1031, 1},
        // an exact match wins over a family match earlier in the list
        {{2055, 1031, 1033}, 1031, 1},
        {{2057, 1033}, 1033, 1},         // en-GB listed first, en-US asked
        {{1033, 1031, 1033}, 1036, 2},   // the last English file
        {{1031}, 1036, 0},               // one file: that one, whatever the system says
        {{1036}, 1033, 0},
        {{}, 1031, -1},
    };
    for (const auto& c : cases) {
        std::string label;
        // The label lists every id, so a failing case can be told apart from the others in the
        // output.
        for (auto id : c.ids) label += std::to_string(id) + " ";
        EXPECT_EQ(ChooseLanguage(c.ids, c.user), c.expected) << label << "user " << c.user;
    }
}

TEST(LanguageChoice, EntriesWithoutADecimalIdAreLeftOut) {
    // valid says whether ParseLanguageEntry yields a value, and the other fields are checked only
    // when it does. The cases show that the id must be plain decimal in 0..65535, and that exactly
    // three parts are needed with a non-empty id and file name.
    struct Case { const char* text; bool valid; uint16_t id; const char* file; const char* name; };
    const Case cases[] = {
        {"1031\\Lang_DE.rsrc\\Deutsch", true, 1031, "Lang_DE.rsrc", "Deutsch"},
        {"1033\\Lang_EN.rsrc\\English", true, 1033, "Lang_EN.rsrc", "English"},
        {"0\\Lang_XX.rsrc\\X", true, 0, "Lang_XX.rsrc", "X"},
        {"65535\\Lang_XX.rsrc\\X", true, 65535, "Lang_XX.rsrc", "X"},
        {"65536\\Lang_XX.rsrc\\X", false, 0, "", ""},
        {"abc\\Lang_XX.rsrc\\X", false, 0, "", ""},
        {"10 31\\Lang_XX.rsrc\\X", false, 0, "", ""},
        {"-1\\Lang_XX.rsrc\\X", false, 0, "", ""},
        {"\\Lang_XX.rsrc\\X", false, 0, "", ""},
        {"1031\\\\X", false, 0, "", ""},
        {"1031\\Lang_DE.rsrc", false, 0, "", ""},
        {"1031\\Lang_DE.rsrc\\a\\b", false, 0, "", ""},
    };
    for (const auto& c : cases) {
        const auto e = ParseLanguageEntry(QString::fromUtf8(c.text));
        ASSERT_EQ(e.has_value(), c.valid) << c.text;
        if (!e) continue;
        EXPECT_EQ(e->id, c.id);
        EXPECT_EQ(e->fileName, QString::fromUtf8(c.file));
        EXPECT_EQ(e->name, QString::fromUtf8(c.name));
    }
}

TEST(LanguageChoice, CodeAndHelpFileName) {
    struct Case { const char* file; const char* code; const char* help; };
    // The German file and a name without a code both fall back to the unsuffixed help file. The
    // lower-case lang_fr still gives the upper-case code FR.
    const Case cases[] = {
        {"Lang_EN.rsrc", "EN", "Sablewarden_EN.html"},
        {"Lang_DE.rsrc", "DE", "Sablewarden.html"},
        {"lang_fr.rsrc", "FR", "Sablewarden_FR.html"},
        {"Other.rsrc", "", "Sablewarden.html"},
    };
    for (const auto& c : cases) {
        const QString code = LanguageCodeOf(QString::fromUtf8(c.file));
        EXPECT_EQ(code, QString::fromUtf8(c.code)) << c.file;
        EXPECT_EQ(HelpFileName(code), QString::fromUtf8(c.help)) << c.file;
    }
}

}  // namespace
