// Walks every page of the main window and every dialog of the program, in German and in
// English, as a user would meet them: each label that asks for a value (its text ends in
// ":") has its field as buddy, and the field is visible and stands beside the label (same
// row, to its right, apart from the label's text) or right below it; no two visible
// widgets of one parent overlap.
// A failure names the window, the label and its text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>

#include "app/password_entry_types.h"
#include "app/texts/passwords.h"
#include "main_form_setup.h"
#include "scripted_prompter.h"
#include "temp_dir.h"
#include "testing/fake_disk_library.h"
#include "ui/admin_drive_dialog.h"
#include "ui/benchmark_dialog.h"
#include "ui/cd_insert_dialog.h"
#include "ui/certificate_dialogs.h"
#include "ui/change_password_dialog.h"
#include "ui/create_list_dialog.h"
#include "ui/crypt_dialog.h"
#include "ui/drive_dialogs.h"
#include "ui/en_decrypt_dialog.h"
#include "test_window.h"
#include "ui/main_form.h"
#include "ui/mount_list_dialog.h"
#include "ui/new_password_dialog.h"
#include "ui/password_dialog.h"
#include "ui/password_entry_dialog.h"
#include "ui/splash_screen.h"
#include "ui/uikit_text_feed.h"
#include "uikit/page_box.h"

namespace fs = std::filesystem;
using namespace sablewarden;

namespace {

QRect inWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

QString describe(const QWidget* w) {
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    return name;
}

// The faults of one window as it stands now, one line each.
class Walker {
public:
    // What a walk checks: the labels and places of each window, or its keys.
    enum class Kind { Places, Keys };
    explicit Walker(Kind kind = Kind::Places) : kind_(kind) {}
    QStringList faults;

    void check(QWidget* window, const QString& where) {
        if (kind_ == Kind::Keys) {
            checkKeys(window, where);
            return;
        }
        checkLabels(window, where);
        checkOverlaps(window, where);
        // For people to look at: with WARDEN_WALK_PICTURES set to a folder, each window as
        // the walk saw it.
        const QString folder = qEnvironmentVariable("WARDEN_WALK_PICTURES");
        if (!folder.isEmpty()) {
            QString name = where;
            name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
            window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }

private:
    Kind kind_;
    QSet<QString> seen_;

    // Every push or tool button that Tab reaches answers Return and Enter itself: with the
    // focus on a button, the key presses that button and never the window's default one.
    // What a button does is not run: its signals are held from the moment it is pressed.
    void checkKeys(QWidget* window, const QString& where) {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) {
            add(where + QStringLiteral(": the window never became active"));
            return;
        }
        QList<QAbstractButton*> buttons;
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
            if (b->window() == window && (qobject_cast<QPushButton*>(b) || qobject_cast<QToolButton*>(b)))
                buttons << b;
        QAbstractButton* pressed = nullptr;
        std::vector<QMetaObject::Connection> links;
        for (QAbstractButton* b : buttons)
            links.push_back(QObject::connect(b, &QAbstractButton::pressed, b, [&pressed, b] {
                pressed = b;
                b->blockSignals(true);
            }));
        for (QAbstractButton* b : buttons) {
            if (!b->isVisible() || !b->isEnabled() || !(b->focusPolicy() & Qt::TabFocus)) continue;
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
                b->setFocus(Qt::TabFocusReason);
                if (!b->hasFocus()) {
                    add(QStringLiteral("%1: button %2 \"%3\" cannot take the focus").arg(where, describe(b), textOf(b)));
                    break;
                }
                pressed = nullptr;
                QTest::keyClick(b, key);
                for (QAbstractButton* other : buttons) other->blockSignals(false);
                if (pressed != b)
                    add(QStringLiteral("%1: %2 with the focus on %3 \"%4\" pressed %5")
                            .arg(where, QKeySequence(key).toString(), describe(b), textOf(b),
                                 pressed ? QStringLiteral("%1 \"%2\"").arg(describe(pressed), textOf(pressed))
                                         : QStringLiteral("nothing")));
            }
        }
        for (const auto& l : links) QObject::disconnect(l);
    }

    void add(const QString& fault) {
        if (seen_.contains(fault)) return;
        seen_.insert(fault);
        faults << fault;
    }

    void checkLabels(QWidget* window, const QString& where) {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->window() != window) continue;
            const QString text = label->text().trimmed();
            if (!text.endsWith(QLatin1Char(':'))) continue;
            const QString head = QStringLiteral("%1: label %2 \"%3\"").arg(where, describe(label), text);
            QWidget* buddy = label->buddy();
            if (!buddy) {
                add(head + QStringLiteral(" has no field (buddy)"));
                continue;
            }
            if (!buddy->isVisible()) {
                add(head + QStringLiteral(" has its field %1 hidden").arg(describe(buddy)));
                continue;
            }
            const QRect l = inWindow(label), b = inWindow(buddy);
            const bool rowOverlap = (b.top() <= l.center().y() && l.center().y() <= b.bottom()) ||
                                    (l.top() <= b.center().y() && b.center().y() <= l.bottom());
            const bool beside = b.left() >= l.right() - 1 && rowOverlap;
            const int gap = b.top() - l.bottom();
            const bool columnOverlap = b.left() <= l.right() && b.right() >= l.left();
            const bool below = gap >= -1 && gap <= std::max(2 * l.height(), 24) && columnOverlap;
            if (!beside && !below)
                add(head + QStringLiteral(" at (%1,%2 %3x%4) has its field %5 at (%6,%7 %8x%9), neither beside nor below")
                               .arg(l.x()).arg(l.y()).arg(l.width()).arg(l.height())
                               .arg(describe(buddy))
                               .arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height()));
            // beside it, the field keeps a visible gap from the label's text
            else if (beside && !below && b.left() - (l.x() + textRight(label)) < kMinGap)
                add(head + QStringLiteral(" touches its field %1 (gap %2 pixels)")
                               .arg(describe(buddy))
                               .arg(b.left() - (l.x() + textRight(label))));
        }
    }

    void checkOverlaps(QWidget* parent, const QString& where) {
        QList<QWidget*> shown;
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow() || !w->isVisible()) continue;
            if (w->width() <= 0 || w->height() <= 0) continue;
            shown << w;
        }
        for (int i = 0; i < shown.size(); ++i)
            for (int j = i + 1; j < shown.size(); ++j) {
                const QRect both = shown[i]->geometry().intersected(shown[j]->geometry());
                if (both.width() > 0 && both.height() > 0)
                    add(QStringLiteral("%1: %2 \"%3\" and %4 \"%5\" in %6 overlap by %7x%8")
                            .arg(where, describe(shown[i]), textOf(shown[i]), describe(shown[j]), textOf(shown[j]),
                                 describe(parent))
                            .arg(both.width())
                            .arg(both.height()));
            }
        for (QWidget* w : shown) checkOverlaps(w, where);
    }

    static constexpr int kMinGap = 4;

    // Where the label's text ends, from the label's left edge.
    static int textRight(const QLabel* label) {
        const QRect r = label->contentsRect();
        QString shown = label->text();
        shown.remove(QLatin1Char('&'));  // a mnemonic's mark is not drawn
        const int w = label->fontMetrics().horizontalAdvance(shown);
        if (label->alignment() & Qt::AlignRight) return r.right() + 1;
        if (label->alignment() & Qt::AlignHCenter) return r.left() + (r.width() + w) / 2;
        return r.left() + w;
    }

    static QString textOf(const QWidget* w) {
        if (auto* l = qobject_cast<const QLabel*>(w)) return l->text().left(40);
        return w->property("text").toString().left(40);
    }
};

void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Shows every page of every page box, the boxes that hold it showing it too.
void walkPages(ui::TMainForm& form, Walker& walker, const QString& language) {
    const auto boxes = form.findChildren<uikit::TPageBox*>();
    for (uikit::TPageBox* box : boxes) {
        for (int i = 0; i < box->PageCount(); ++i) {
            uikit::TPagePanel* page = box->Pages(i);
            // the boxes around this one show the way to it
            for (QWidget* w = box->parentWidget(); w && w != &form; w = w->parentWidget()) {
                auto* panel = qobject_cast<uikit::TPagePanel*>(w);
                if (!panel) continue;
                for (QWidget* up = panel->parentWidget(); up && up != &form; up = up->parentWidget())
                    if (auto* outer = qobject_cast<uikit::TPageBox*>(up)) {
                        outer->setActivePage(panel);
                        break;
                    }
            }
            box->setActivePage(page);
            settle();
            walker.check(&form, QStringLiteral("main window (%1), page %2").arg(language, page->objectName()));
        }
    }
}

class WindowWalkTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        testprog::useProgramFolder(dir, ctx, GetParam());
        ctx.loadDiskLibrary = [this](const QString&) {
            auto lib = std::make_unique<sablewarden::testing::FakeDiskLibrary>();
            library = lib.get();
            return std::unique_ptr<app::DiskLibrary>(std::move(lib));
        };
        ctx.prompter = &prompter;
    }

    QString language() const { return GetParam() == 1031 ? QStringLiteral("German") : QStringLiteral("English"); }

    // Shows the dialog with its captions loaded, checks it and closes it.
    template <class D>
    void checkDialog(D& dialog, const char* name) {
        dialog.LoadResources();
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog)) << name;
        settle();
        current_->check(&dialog, QStringLiteral("%1 (%2)").arg(QString::fromLatin1(name), language()));
        dialog.hide();
    }

    testing_support::TempDir dir;
    ui::AppContext ctx;
    ui::UikitTextFeed feed{ctx.texts};
    testprompt::ScriptedPrompter prompter;
    sablewarden::testing::FakeDiskLibrary* library = nullptr;
    Walker* current_ = nullptr;  // the walk under way
    void walkAll(Walker& walker);
};

// The main window's pages and every dialog of the program, each checked by walker.
void WindowWalkTest::walkAll(Walker& walker) {
    current_ = &walker;

    testprog::TestWindow formWindow(ctx);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    settle();
    walkPages(form, walker, language());

    {
        ui::TPasswordDlg d(ctx.texts);
        checkDialog(d, "password dialog");
    }
    {
        ui::TNewPswdDlg d(ctx.texts);
        checkDialog(d, "new password dialog");
    }
    {
        ui::TChangePasswordDlg d(ctx.texts);
        checkDialog(d, "change password dialog");
    }
    {
        ui::TCreatePswdListDlg d(prompter, ctx.texts);
        checkDialog(d, "new password list dialog");
    }
    {
        app::EntryTypeList types;
        types.Load(dir / "Data", ctx.texts.text(183));
        ui::TPasswordEntryDlg d(types, [] {}, [] {}, ctx.texts);
        checkDialog(d, "password entry dialog");
    }
    {
        ui::TCertificateDlg d(&prompter, ctx.texts);
        checkDialog(d, "certificate dialog");
    }
    {
        ui::TCreateDlg d(&prompter, ctx.texts);
        checkDialog(d, "certificate task dialog");
    }
    {
        ui::TPropertiesDlg d(ctx.texts, [](char) { return app::DriveFacts{}; });
        d.prepare('E', 1, 0);
        checkDialog(d, "drive properties dialog");
    }
    {
        ui::TDeleteDlg d(ctx.texts);
        d.prepare(true);
        checkDialog(d, "delete image dialog");
    }
    {
        ui::TEnDecryptDlg d(prompter, ctx.texts);
        checkDialog(d, "image encryption dialog");
    }
    {
        ui::TCDInsertDlg d(ctx.texts);
        checkDialog(d, "insert CD dialog");
    }
    {
        ASSERT_NE(library, nullptr);
        ui::TBenchmarkDlg d(*library, ctx.texts);
        checkDialog(d, "speed test dialog");
    }
    {
        ui::TCryptDlg d(ctx);
        checkDialog(d, "file encryption dialog");
    }
    ui::AutoMountDialogHost host;
    host.prompter = &prompter;
    host.library = library;
    host.texts = &ctx.texts;
    {
        ui::TAdminDriveDlg d(host);
        checkDialog(d, "auto-mount drive dialog");
    }
    {
        ui::TMountListDlg d(host);
        checkDialog(d, "auto-mount list dialog");
    }
    {
        // the about box as the program shows it (modal, in its own layout)
        ui::TAboutDlg d(ctx.programFolder, ctx.texts);
        bool seen = false;
        QTimer::singleShot(0, &d, [&] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
            settle();
            walker.check(&d, QStringLiteral("about window (%1)").arg(language()));
            seen = true;
            d.reject();
        });
        d.ShowAbout();
        EXPECT_TRUE(seen);
    }
}

TEST_P(WindowWalkTest, EveryLabelHasItsFieldBesideOrBelowAndNothingOverlaps) {
    Walker walker;
    walkAll(walker);
    EXPECT_TRUE(walker.faults.isEmpty()) << walker.faults.size() << " faults:\n"
                                         << walker.faults.join(QLatin1Char('\n')).toStdString();
}

TEST_P(WindowWalkTest, ReturnAndEnterPressTheButtonThatHasTheFocus) {
    Walker walker(Walker::Kind::Keys);
    walkAll(walker);
    EXPECT_TRUE(walker.faults.isEmpty()) << walker.faults.size() << " faults:\n"
                                         << walker.faults.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, WindowWalkTest, ::testing::Values(1031, 1033),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == 1031 ? "German" : "English");
                         });

}  // namespace
