// The image history as the pages feed it: images the user made or chose go first, the
// auto-mount dialog's new images go to the end as far as there is room, and the history
// survives the program through its file.
#include <gtest/gtest.h>

#include "app/drives_model.h"
#include "app/image_history.h"
#include "temp_dir.h"
#include "testing/fake_disk_library.h"

// Defining PrintTo inside Qt's namespace lets googletest find it by argument-dependent lookup and
// print QString values, also inside QStringList, as quoted text in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace fs = std::filesystem;
using namespace sablewarden;

namespace {

// The same key string serves every model the fixture makes, including the second model that reads
// the saved history back.
const std::string kKey = "0123456789abcdefghijklmnopqrstuvwxyzABCDE";

class ImageHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "Data");
        model = makeModel();
    }
    std::unique_ptr<app::DrivesModel> makeModel() {
        app::DrivesContext c;
        c.library = &library;
        c.internalKey = [] { return core::SecureString(kKey.begin(), kKey.end()); };
        c.dataFolder = dir / "Data";
        // The lambda reads keep when it is called, so a test can switch history keeping off after
        // the model was made.
        c.saveHistory = [this] { return keep; };
        return std::make_unique<app::DrivesModel>(c);
    }
    app::DrivesImageHistory history(app::DrivesModel* m) {
        // The model pointer may be null; the last test relies on that.
        return app::DrivesImageHistory({m, [this] { return keep; }});
    }
    // Fills the model's history so that it reads `entries`, newest first.
    void fill(const QStringList& entries) {
        model->clearHistory();
        // Adding the entries oldest first gives the list in the given order only because each
        // added entry goes to the front, which the assertion below confirms.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) model->AddToHistory(*it);
        ASSERT_EQ(model->history(), entries);
    }
    static QStringList numbered(int count) {
        QStringList l;
        // For example, count 3 gives /img/0.img, /img/1.img and /img/2.img.
        for (int i = 0; i < count; ++i) l << QStringLiteral("/img/%1.img").arg(i);
        return l;
    }

    testing_support::TempDir dir;
    sablewarden::testing::FakeDiskLibrary library;
    bool keep = true;
    std::unique_ptr<app::DrivesModel> model;
};

TEST_F(ImageHistoryTest, TheAutoMountDialogsImagesGoToTheEndAsFarAsThereIsRoom) {
    struct Case {
        const char* what;
        QStringList before, added, after;
    };
    const QStringList nine = numbered(9);
    // In the second case "/B.IMG" matches "/b.img" regardless of case, "  /c.img  " is trimmed to
    // a new /c.img, so the second "/c.img" is then known. The third and fourth cases take ten as
    // the room: nine entries leave one slot, ten leave none.
    const Case cases[] = {
        {"new ones after the old, in the dialog's order",
         {"/a.img", "/b.img"},
         {"/c.img", "/d.img"},
         {"/a.img", "/b.img", "/c.img", "/d.img"}},
        {"known ones (in any case) and empty lines are left out, blanks trimmed",
         {"/a.img", "/b.img"},
         {"/B.IMG", "  /c.img  ", "", "/a.img", "/c.img"},
         {"/a.img", "/b.img", "/c.img"}},
        {"only the first new one fits beside nine", nine, {"/x.img", "/y.img"}, nine + QStringList{"/x.img"}},
        {"a full history stays as it is", numbered(10), {"/x.img"}, numbered(10)},
        {"into an empty history", {}, {"/a.img", "/b.img"}, {"/a.img", "/b.img"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill(c.before);
        // A fresh history object over the same model for each case; fill has already reset the
        // model's list.
        auto h = history(model.get());
        h.addImages(c.added);
        EXPECT_EQ(model->history(), c.after);
        ASSERT_LE(model->history().size(), app::kHistoryLength);
    }
}

TEST_F(ImageHistoryTest, NothingFromTheDialogWhenTheSettingsKeepNoHistory) {
    fill({"/a.img"});
    keep = false;
    auto h = history(model.get());
    h.addImages({"/b.img"});
    EXPECT_EQ(model->history(), QStringList{"/a.img"});
}

TEST_F(ImageHistoryTest, AnImageMadeOrChosenGoesFirstAndTheHistoryOutlivesTheProgram) {
    fill(numbered(10));
    auto h = history(model.get());
    h.add(QStringLiteral("/img/7.img"));  // known: moved to the front, not doubled
    h.add(QStringLiteral("/new.img"));    // new: first, the oldest drops out
    QStringList expected = numbered(10);
    expected.removeAll(QStringLiteral("/img/7.img"));
    expected.prepend(QStringLiteral("/img/7.img"));
    expected.prepend(QStringLiteral("/new.img"));
    // Ten entries plus the new one make eleven, so the oldest, /img/9.img, drops out.
    expected.removeLast();
    EXPECT_EQ(model->history(), expected);
    h.save();
    ASSERT_TRUE(fs::exists(dir / "Data" / "ImageList.lst"));

    // the next start reads it back
    auto next = makeModel();
    auto h2 = history(next.get());
    EXPECT_EQ(h2.load(), app::ListLoad::Loaded);
    EXPECT_EQ(next->history(), expected);

    // switched off, the save takes the file away
    keep = false;
    h2.save();
    EXPECT_FALSE(fs::exists(dir / "Data" / "ImageList.lst"));
}

TEST_F(ImageHistoryTest, WithoutTheDrivesModelNothingIsReadOrWritten) {
    // With no model, load reports Missing and none of the calls below writes the list file.
    auto h = history(nullptr);
    EXPECT_EQ(h.load(), app::ListLoad::Missing);
    h.add(QStringLiteral("/a.img"));
    h.addImages({"/b.img"});
    h.save();
    EXPECT_FALSE(fs::exists(dir / "Data" / "ImageList.lst"));
}

}  // namespace
