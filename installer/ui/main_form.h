// The installer's window: the menu of component panels from "Setup.rsrc", its welcome,
// picture and hint page. Every decision is in installer/installer_core.h; this window only
// shows the entries and answers the core's questions.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "installer/installer_core.h"
#include "rsrc/resource.h"

class QCheckBox;
class QMenu;
class QPushButton;
class QScrollArea;
class QTextBrowser;
class QTimer;

namespace uikit {
class TGradientPanel;
class TPageBox;
class TPagePanel;
class TShadowLabel;
}  // namespace uikit

namespace installer {

class TExtractDlg;

class TMainForm : public QWidget, public TInstallerUi {
    Q_OBJECT
public:
    // programFolder: where "Setup.rsrc" and the component files are. A null opener means
    // the desktop's browser.
    explicit TMainForm(const QString& programFolder, TLinkOpener* opener = nullptr, QWidget* parent = nullptr);
    ~TMainForm() override;

    void BuildMenu();
    // The picture switches of BitmapAttrib on pPicture (its caption is never shown).
    void ApplyBitmapAttrib(int bits);
    void PanelClick(size_t index);
    void mExecuteClick();
    void mDownloadClick();
    void btnInstallHintClick();
    void reHintsURLClick(const QUrl& url);
    void Timer1Timer();
    void btnQuitClick();

    // TInstallerUi
    void ShowRunError(const QString& name) override;
    void ShowError(const QString& text) override;
    void ShowStatus(const QString& text) override;
    void ShowDownloadHint() override;
    QString ChooseDownloadedFile() override;
    bool ConfirmRun(const QString& fileName) override;
    bool ExtractDialog(const QString& zipFile, const std::vector<TArchiveEntry>& entries, QString& folder,
                       QString& program) override;

    // Inspection and test seams.
    const std::vector<TInstallEntry>& entries() const { return entries_; }
    // Why "Setup.rsrc" gave no menu (empty when it did, or when there is none); shown in
    // a message when the window is first shown.
    const QString& menuError() const { return menuError_; }
    uikit::TGradientPanel* entryPanel(size_t i) const { return panels_.at(i); }
    QCheckBox* entryCheckBox(size_t i) const { return checks_.at(i); }
    TExtractDlg* extractDialog() const { return extractDlg_; }
    std::function<QString()> chooseDownloadedFile;  // the open dialog; tests replace it
    // The product line's home page.
    static const QString kHomePage;

    uikit::TPageBox* PageBox1;
    uikit::TPagePanel* pInstall;
    uikit::TPagePanel* pHint;
    uikit::TGradientPanel* pBackground;
    QScrollArea* ScrollBox1;
    uikit::TGradientPanel* pInfo;
    uikit::TGradientPanel* pText;
    uikit::TGradientPanel* pPicture;
    QTextBrowser* reHints;
    QPushButton* btnInstallHint;
    QPushButton* btnQuit;
    uikit::TShadowLabel* lProduct;
    QMenu* PopupMenu1;
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void InstallEntry(size_t index, TInstallMode mode);
    void showEntryState(size_t index);

    QString programFolder_;
    std::unique_ptr<TLinkOpener> ownOpener_;
    TLinkOpener* opener_;
    std::unique_ptr<TInstallerCore> core_;
    TMenuDescription menu_;
    std::vector<TInstallEntry> entries_;
    std::vector<uikit::TGradientPanel*> panels_;
    std::vector<QCheckBox*> checks_;
    TExtractDlg* extractDlg_;
    int remembered_ = -1;
    int countdown_ = 0;
    QString menuError_;
    bool menuErrorShown_ = false;
};

}  // namespace installer
