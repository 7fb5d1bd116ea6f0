/*
 * Checks that TextTables fills its UI table (ids 127 to 335), its wizard table (642 to 665) and
 * its named texts from one lookup function, and that a reload replaces them all; then that
 * ListFileStates allows writing a list only after it was loaded or found missing.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/list_files.h"
#include "app/text_tables.h"

using namespace sablewarden::app;

namespace {

TEST(TextTables, BothTablesAndTheNamedTextsByTheirIds) {
    std::set<int> asked;
    TextTables t;
    EXPECT_TRUE(t.LangString(277).isEmpty());  // empty before the first load
    t.load([&](int id) {
        asked.insert(id);
        return QStringLiteral("t%1").arg(id);
    });
    for (int id = 127; id <= 335; ++id) EXPECT_EQ(t.LangString(id), QStringLiteral("t%1").arg(id));
    for (int id = 642; id <= 665; ++id) EXPECT_EQ(t.WizardString(id), QStringLiteral("t%1").arg(id));
    // Each table answers only its own range: 642 lies in the wizard table, so the UI table gives
    // nothing for it.
    for (int id : {126, 336, 0, -1, 642}) EXPECT_TRUE(t.LangString(id).isEmpty()) << id;
    for (int id : {641, 666, 300}) EXPECT_TRUE(t.WizardString(id).isEmpty()) << id;
    for (int id : {572, 578, 582, 583, 596, 629, 630, 631, 671, 673, 2910, 2911, 2912, 2913, 2914, 2915, 2916, 3300,
                   3301, 3302, 3303}) {
        EXPECT_EQ(t.Named(id), QStringLiteral("t%1").arg(id)) << id;
        EXPECT_TRUE(asked.count(id));
    }
    EXPECT_TRUE(t.Named(500).isEmpty());
    // 209 ids from 127 to 335, 24 from 642 to 665 and the 21 named ones make 254, so the lookup
    // was asked for no other id.
    EXPECT_EQ(asked.size(), 209u + 24u + 21u);  // 305 lies in the UI table
    // a reload replaces every text
    t.load([](int) { return QString(); });
    EXPECT_TRUE(t.LangString(200).isEmpty());
    EXPECT_TRUE(t.Named(629).isEmpty());
}

TEST(ListFileStates, OnlyListsThatWereReadOrMissingAreWritten) {
    ListFileStates s;
    // With no state set yet, no list may be written.
    for (size_t i = 0; i < kListFileCount; ++i) EXPECT_FALSE(s.mayWrite(static_cast<ListFile>(i)));
    s.set(ListFile::Index, ListLoad::Failed);
    s.set(ListFile::ImageList, ListLoad::Loaded);
    s.set(ListFile::PasswordList, ListLoad::Missing);
    EXPECT_FALSE(s.mayWrite(ListFile::Index));
    EXPECT_TRUE(s.mayWrite(ListFile::ImageList));
    EXPECT_TRUE(s.mayWrite(ListFile::PasswordList));
    EXPECT_FALSE(s.mayWrite(ListFile::AutoMount));
    EXPECT_STREQ(ListFileName(ListFile::Index), "Index.lst");
    EXPECT_STREQ(ListFileName(ListFile::AutoMount), "Automount.lst");
}

}  // namespace
