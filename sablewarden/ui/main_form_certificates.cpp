// The main window's certificates: the index in the certificate tree, the key-trailer check
// of arriving volumes, the key certificates of the creation road, and the key tab with its
// four tasks. The rules live in app::CertificateStore; this file connects it to the
// window's widgets, dialogs and mount road.
#include <QAction>
#include <QBoxLayout>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <cstring>

#include "app/preferences.h"
#include "app/text_service.h"
#include "common/helpers.h"
#include "ui/certificate_dialogs.h"
#include "app/texts/shared.h"
#include "app/texts/keys.h"
#include "ui/main_form.h"
#include "uikit/gradient_panel.h"
#include "uikit/page_box.h"
#include "uikit/win_tab.h"

namespace sablewarden::ui {

namespace {

namespace fs = std::filesystem;

constexpr int kGuidRole = Qt::UserRole;
constexpr int kSortRole = Qt::UserRole + 1;

// A tree row that sorts its kind and date columns by value.
class CertificateItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column == 0) return text(0) < other.text(0);  // ordinal, case-sensitive
        return data(column, kSortRole).toDouble() < other.data(column, kSortRole).toDouble();
    }
};

QDateTime fromDateTimeValue(double value) {
    const qint64 ms = qint64((value - 25569.0) * 86400000.0);
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return QDateTime(utc.date(), utc.time());  // the wall time it was stored as
}

}  // namespace

// ---- the store and its dialogs ----

common::TDriveBinding TMainForm::volumeIdentity(const fs::path& path) {
    std::error_code ec;
    const fs::path p = fs::exists(path, ec) ? path : path.parent_path();
    common::TDriveBinding b;
    common::GetDriveId(p, b.serial, b.totalBytes);
    return b;
}

app::CertificateDialogs& TMainForm::certificateDialogs() {
    if (!certificateDialogs_) {
        certificateDialog();
        if (!createDlg_) createDlg_ = new TCreateDlg(ctx_.prompter, ctx_.texts, this);
        certificateDialogs_ = std::make_unique<WidgetCertificateDialogs>(*certificateDlg_, *createDlg_);
    }
    return *certificateDialogs_;
}

TCertificateDlg* TMainForm::certificateDialog() {
    if (!certificateDlg_) certificateDlg_ = new TCertificateDlg(ctx_.prompter, ctx_.texts, this);
    return certificateDlg_;
}

void TMainForm::makeCertificateStore() {
    if (certificates_ || !libraryLoaded()) return;
    app::CertificateContext c;
    c.library = library_.get();
    c.prompter = ctx_.prompter;
    c.dialogs = &certificateDialogs();
    c.texts = ctx_.texts.lookup();
    c.dataFolder = fs::path(QFile::encodeName(dataFolder()).toStdString());
    c.internalKey = ctx_.internalKey;
    c.volumeOf = [this](const fs::path& p) { return volumeIdentity(p); };
    c.programBinding = [this] { return volumeIdentity(fs::path(QFile::encodeName(ctx_.programFolder).toStdString())); };
    c.autoMountList = &autoMountList_;
    c.saveAutoMountList = [this] { SaveAutoMountList(); };
    c.isMounted = [this](const QString& p) { return IsImageMounted(p); };
    c.mount = [this](const QString& path, std::string_view password, uint16_t flags, bool portable) {
        MountImageFile(path, password, flags, portable, true);
    };
    c.showDupMsg = &prefs_.ShowDupMsg;
    c.savePreferences = [this] {
        app::SaveMessageFlag((dataFolder() + QString::fromLatin1(app::kPreferencesName)).toStdString(), "ShowDupMsg",
                             prefs_.ShowDupMsg);
    };
    certificates_ = std::make_unique<app::CertificateStore>(std::move(c));
}

// ---- the hooks ----

app::ListLoad TMainForm::loadCertificateIndex() {
    makeCertificateStore();
    setupKeyPage();
    if (!certificates_) return app::ListLoad::NotTried;
    const app::ListLoad load = certificates_->LoadIndex();
    fillCertificateTree();
    return load;
}

void TMainForm::saveCertificateIndex() {
    if (certificates_) certificates_->SaveIndex();
}

void TMainForm::clearCertificateTree() {
    if (certificates_) certificates_->ClearIndex();
    if (auto* tree = findChild<QTreeWidget*>(QStringLiteral("vtCertificates"))) tree->clear();
}

bool TMainForm::CheckKeyTrailer(const QString& fileName) {
    makeCertificateStore();
    return certificates_ && certificates_->CheckKeyTrailer(fileName);
}

bool TMainForm::CreateKeyCertificate(const QString& fileName, const QString& imagePath, const QString& name,
                                     std::span<const unsigned char> key,
                                     std::optional<std::string_view> extraPassword, uint16_t kind) {
    makeCertificateStore();
    if (!certificates_) return false;
    const bool ok = certificates_->CreateKeyCertificate(fileName, imagePath, name, key, extraPassword, kind);
    fillCertificateTree();
    return ok;
}

// ---- the key tab ----

void TMainForm::fillCertificateTree() {
    auto* tree = findChild<QTreeWidget*>(QStringLiteral("vtCertificates"));
    if (!tree) return;
    tree->clear();
    if (!certificates_) return;
    const QDate today = QDate::currentDate();
    const QLocale locale;
    for (const app::TCertificateEntry& e : certificates_->entries()) {
        auto* item = new CertificateItem(tree);
        item->setText(0, QString::fromStdString(e.name));
        QString kind = (e.flags & app::cfPortable) ? ctx_.texts.text(txt::keys::KindPortable) : ctx_.texts.text(txt::keys::KindNormal);
        if (e.flags & app::cfKeyPassword) kind = ctx_.texts.text(txt::keys::KindPasswordPrefix) + u' ' + kind;
        item->setText(1, kind);
        item->setData(1, kSortRole, double(e.flags));
        const QDateTime created = fromDateTimeValue(e.created);
        item->setText(2, created.date() == today
                             ? ctx_.texts.text(txt::shared::Today) + locale.toString(created.time(), QStringLiteral(", h:mm"))
                             : locale.toString(created.date(), QLocale::ShortFormat) +
                                   locale.toString(created.time(), QStringLiteral(", h:mm")));
        item->setData(2, kSortRole, e.created);
        item->setData(0, kGuidRole, QByteArray(reinterpret_cast<const char*>(e.guid.data()), 16));
    }
    tree->sortItems(tree->sortColumn() < 0 ? 0 : tree->sortColumn(), tree->header()->sortIndicatorOrder());
}

bool TMainForm::showKeyTab() {
    auto* tabs = findChild<uikit::TWinTab*>(QStringLiteral("WinTab1"));
    auto* box2 = findChild<uikit::TPageBox*>(QStringLiteral("PageBox2"));
    auto* box4 = findChild<uikit::TPageBox*>(QStringLiteral("PageBox4"));
    if (!AskAccessPassword(false)) {
        if (tabs && tabs->TabIndex() == 1) tabs->setTabIndex(0);
        if (box2) box2->setActivePage(page(QStringLiteral("pPasswords")));
        return false;
    }
    // the key tab's own context help, also when the page opens on it
    ShowContextHelp(6);
    if (box4) box4->setActivePage(findChild<uikit::TPagePanel*>(QStringLiteral("ppCertMain")));
    if (box2) box2->setActivePage(findChild<uikit::TPagePanel*>(QStringLiteral("pKeys")));
    return true;
}

namespace {

// The texts of the task page by mode: 0 the certificate again, 1 the key file again, 2 a
// second key file.
struct TaskLook {
    int button, headline, explanation;
};
constexpr TaskLook kTaskLooks[3] = {
    {txt::keys::RestoreButton, txt::keys::CertificateAgainHeadline, txt::keys::CertificateAgainHint},
    {txt::keys::CreateButton, txt::keys::KeyFileAgainHeadline, txt::keys::KeyFileAgainHint},
    {txt::keys::CreateButton, txt::keys::SecondKeyFileHeadline, txt::keys::SecondKeyFileHint},
};

void showTaskTexts(TMainForm& form, int mode, const app::TextService& texts) {
    const TaskLook& look = kTaskLooks[mode];
    if (auto* b = form.findChild<QPushButton*>(QStringLiteral("btnCreate"))) b->setText(texts.text(look.button));
    if (auto* l = form.findChild<QLabel*>(QStringLiteral("lCreate"))) l->setText(texts.text(look.headline));
    if (auto* l = form.findChild<QLabel*>(QStringLiteral("pCreatePanel"))) l->setText(texts.text(look.explanation));
}

void chooseTask(TMainForm& form, int mode, const app::TextService& texts) {
    auto* box4 = form.findChild<uikit::TPageBox*>(QStringLiteral("PageBox4"));
    if (auto* e = form.findChild<QLineEdit*>(QStringLiteral("eMainCertPath"))) e->clear();
    showTaskTexts(form, mode, texts);
    if (auto* b = form.findChild<QPushButton*>(QStringLiteral("btnCreate"))) {
        b->setProperty("mode", mode);
        b->setDefault(true);
    }
    if (box4) box4->setActivePage(form.findChild<uikit::TPagePanel*>(QStringLiteral("ppCreate")));
}

}  // namespace

void TMainForm::setupKeyPage() {
    if (keyPageReady_) return;
    keyPageReady_ = true;
    auto* tree = findChild<QTreeWidget*>(QStringLiteral("vtCertificates"));
    auto* box4 = findChild<uikit::TPageBox*>(QStringLiteral("PageBox4"));
    auto* tabs = findChild<uikit::TWinTab*>(QStringLiteral("WinTab1"));
    auto* createContent = findChild<QWidget*>(QStringLiteral("ppCreateContent"));
    auto* deleteContent = findChild<QWidget*>(QStringLiteral("ppCertDeleteContent"));
    if (!tree || !box4 || !createContent || !deleteContent) return;
    tree->setSortingEnabled(true);
    tree->sortByColumn(0, Qt::AscendingOrder);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);

    // the task page: headline, explanation, the copy's path and the run button
    auto* createLayout = qobject_cast<QVBoxLayout*>(createContent->layout());
    auto* lCreate = new QLabel(createContent);
    lCreate->setObjectName(QStringLiteral("lCreate"));
    auto* pCreatePanel = new QLabel(createContent);
    pCreatePanel->setObjectName(QStringLiteral("pCreatePanel"));
    pCreatePanel->setWordWrap(true);
    auto* eMainCertPath = new QLineEdit(createContent);
    eMainCertPath->setObjectName(QStringLiteral("eMainCertPath"));
    auto* btnCreate = new QPushButton(createContent);
    btnCreate->setObjectName(QStringLiteral("btnCreate"));
    if (createLayout) {
        createLayout->insertWidget(0, lCreate);
        createLayout->insertWidget(1, pCreatePanel);
        createLayout->insertWidget(3, eMainCertPath);
        createLayout->insertWidget(4, btnCreate, 0, Qt::AlignLeft);
    }
    auto* eCertDelete = new QLineEdit(deleteContent);
    eCertDelete->setObjectName(QStringLiteral("eCertDelete"));
    if (auto* l = qobject_cast<QVBoxLayout*>(deleteContent->layout())) l->insertWidget(1, eCertDelete);
    auto* btnCertDelete = findChild<QPushButton*>(QStringLiteral("btnCertDelete"));

    auto updateCreate = [btnCreate, eMainCertPath] { btnCreate->setEnabled(!eMainCertPath->text().isEmpty()); };
    auto updateDelete = [this, tree, eCertDelete, btnCertDelete] {
        if (btnCertDelete)
            btnCertDelete->setEnabled(tree->currentItem() && eCertDelete->text() == ctx_.texts.text(txt::keys::DeleteConfirmWord));
    };
    connect(eMainCertPath, &QLineEdit::textChanged, this, updateCreate);
    connect(eCertDelete, &QLineEdit::textChanged, this, [eCertDelete, updateDelete] {
        const QString upper = eCertDelete->text().toUpper();
        if (upper != eCertDelete->text()) {
            const int pos = eCertDelete->cursorPosition();
            eCertDelete->setText(upper);
            eCertDelete->setCursorPosition(pos);
        }
        updateDelete();
    });
    connect(tree, &QTreeWidget::currentItemChanged, this, [eCertDelete, updateDelete] {
        eCertDelete->clear();
        updateDelete();
    });
    connect(btnCreate, &QPushButton::clicked, this, [this] { btnCreateClick(); });
    if (btnCertDelete) connect(btnCertDelete, &QPushButton::clicked, this, [this] { btnCertDeleteClick(); });
    if (auto* b = findChild<QPushButton*>(QStringLiteral("btnSelectCert")))
        connect(b, &QPushButton::clicked, this, [this] { btnSelectCertClick(); });
    for (const char* back : {"btnBack1", "btnBack2"})
        if (auto* b = findChild<QPushButton*>(QString::fromLatin1(back)))
            connect(b, &QPushButton::clicked, this, [box4, this] {
                box4->setActivePage(findChild<uikit::TPagePanel*>(QStringLiteral("ppCertMain")));
            });
    const struct { const char* panel; void (TMainForm::*run)(); } tasks[] = {
        {"pKeyDuplicate", &TMainForm::aKeyDuplicateExecute},
        {"pKeyRepair", &TMainForm::aKeyRepairExecute},
        {"pCertRepair", &TMainForm::aCertRepairExecute},
        {"pCertDelete", &TMainForm::aCertDeleteExecute},
    };
    for (const auto& t : tasks)
        if (auto* p = findChild<uikit::TGradientPanel*>(QString::fromLatin1(t.panel))) {
            const auto run = t.run;
            connect(p, &uikit::TGradientPanel::clicked, this, [this, run] { (this->*run)(); });
        }
    updateCreate();
    updateDelete();

    // The key tab asks for the access password each time it is shown: on a change to it,
    // and when the page opens on it.
    if (tabs) {
        tabs->setOnChanging([this](uikit::TWinTab& sender, int newTab, bool& allow) {
            if (newTab == 1 && sender.TabIndex() != 1) allow = AskAccessPassword(false);
        });
        connect(tabs, &uikit::TWinTab::changed, this, [this, tabs] {
            auto* box2 = findChild<uikit::TPageBox*>(QStringLiteral("PageBox2"));
            if (tabs->TabIndex() == 1) {
                ShowContextHelp(6);
                if (auto* b4 = findChild<uikit::TPageBox*>(QStringLiteral("PageBox4")))
                    b4->setActivePage(findChild<uikit::TPagePanel*>(QStringLiteral("ppCertMain")));
                if (box2) box2->setActivePage(findChild<uikit::TPagePanel*>(QStringLiteral("pKeys")));
            } else if (tabs->TabIndex() == 0) {
                ShowContextHelp(5);
                if (box2) box2->setActivePage(findChild<uikit::TPagePanel*>(QStringLiteral("pPasswords")));
            }
        });
    }
    if (QAction* a = action("aAdminKeys"))
        connect(a, &QAction::triggered, this, [this, tabs] {
            if (tabs && tabs->TabIndex() == 1) showKeyTab();
        });
    // another language: the certificates' kinds and dates, the open task's texts
    connect(&ctx_.texts, &app::TextService::languageChanged, this, [this, box4] {
        fillCertificateTree();
        if (box4->ActivePage() == findChild<uikit::TPagePanel*>(QStringLiteral("ppCreate")))
            showTaskTexts(*this, certTaskMode_, ctx_.texts);
    });
}


void TMainForm::aKeyDuplicateExecute() {
    certTaskMode_ = 2;
    chooseTask(*this, certTaskMode_, ctx_.texts);
}
void TMainForm::aKeyRepairExecute() {
    certTaskMode_ = 1;
    chooseTask(*this, certTaskMode_, ctx_.texts);
}
void TMainForm::aCertRepairExecute() {
    certTaskMode_ = 0;
    chooseTask(*this, certTaskMode_, ctx_.texts);
}

void TMainForm::aCertDeleteExecute() {
    if (auto* e = findChild<QLineEdit*>(QStringLiteral("eCertDelete"))) e->clear();
    if (auto* b = findChild<QPushButton*>(QStringLiteral("btnCertDelete"))) b->setDefault(true);
    if (auto* box4 = findChild<uikit::TPageBox*>(QStringLiteral("PageBox4")))
        box4->setActivePage(findChild<uikit::TPagePanel*>(QStringLiteral("ppCertDelete")));
}

void TMainForm::btnSelectCertClick() {
    if (!ctx_.prompter) return;
    app::FileRequest r;
    r.title = ctx_.texts.text(txt::keys::SelectCertificateTitle);
    r.filter = ctx_.texts.text(txt::keys::CertificateFilter);
    const app::FileAnswer a = ctx_.prompter->openFile(r);
    if (a.ok)
        if (auto* e = findChild<QLineEdit*>(QStringLiteral("eMainCertPath"))) e->setText(a.file());
}

void TMainForm::btnCreateClick() {
    auto* e = findChild<QLineEdit*>(QStringLiteral("eMainCertPath"));
    if (!e) return;
    makeCertificateStore();
    const QString path = e->text();
    if (certificates_) {
        if (auto* d = dynamic_cast<WidgetCertificateDialogs*>(&certificateDialogs()))
            if (auto* l = findChild<QLabel*>(QStringLiteral("lCreate"))) d->headline = l->text();
        switch (certTaskMode_) {
            case 0: certificates_->RepairCertificate(path); break;
            case 1: certificates_->RepairKey(path); break;
            default: certificates_->DuplicateKey(path); break;
        }
    }
    e->clear();
    fillCertificateTree();
}

void TMainForm::btnCertDeleteClick() {
    auto* e = findChild<QLineEdit*>(QStringLiteral("eCertDelete"));
    if (e) e->clear();
    auto* tree = findChild<QTreeWidget*>(QStringLiteral("vtCertificates"));
    if (!tree || !certificates_) return;
    if (QTreeWidgetItem* item = tree->currentItem()) {
        const QByteArray guid = item->data(0, kGuidRole).toByteArray();
        const auto& entries = certificates_->entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (guid.size() == 16 && std::memcmp(entries[i].guid.data(), guid.constData(), 16) == 0) {
                certificates_->DeleteCertificate(i);
                break;
            }
        }
    } else {
        certificates_->SaveIndex();
    }
    fillCertificateTree();
}

}  // namespace sablewarden::ui
