// The key tab (pKeys) of the passwords-and-keys page: the certificate index in the tree
// vtCertificates and below it the page box PageBox4 with the four tasks: a second key file
// for an image, a lost key file again, a lost certificate again (each from a certificate
// copy, on ppCreate), and deleting a certificate (ppCertDelete). The page makes, lays out
// and wires its own widgets; the certificate work is the store's.
#pragma once

#include <QString>
#include <QWidget>
#include "app/certificate_store.h"
#include "ui/main_form_captions.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace uikit {
class TGradientPanel;
class TPageBox;
class TPagePanel;
}  // namespace uikit

namespace sablewarden::app {
class CertificateService;
class Prompter;
class TextService;
}  // namespace sablewarden::app

namespace sablewarden::ui {

// The main window's actions of the four tasks (they do what the task panels do).
struct KeyPageActions {
    QAction* keyDuplicate = nullptr;
    QAction* keyRepair = nullptr;
    QAction* certRepair = nullptr;
    QAction* certDelete = nullptr;
    QString programFolder;  // where "Sablewarden.rsrc" holds the tasks' pictures
};

class KeyPage : public QWidget {
    Q_OBJECT
public:
    // The captions of the page's components (text id -> object name), set by the page
    // itself at its creation and at every change of language.
    static const std::vector<CaptionEntry>& captions();
    // The page fills `parent` (the pKeys page panel). prompter: the open dialog of the copy
    // (none: no copy can be chosen).
    KeyPage(app::CertificateService& certificates, app::Prompter* prompter, const app::TextService& texts,
            KeyPageActions actions, QWidget* parent);

    // Refills the tree from the index.
    void fillCertificateTree();
    // Shows the task choice.
    void showTaskChoice();

    // The task choices: 2 a second key file, 1 the key file again, 0 the certificate again.
    void aKeyDuplicateExecute() { chooseTask(app::KeyTask::SecondKeyFile); }
    void aKeyRepairExecute() { chooseTask(app::KeyTask::KeyFileAgain); }
    void aCertRepairExecute() { chooseTask(app::KeyTask::CertificateAgain); }
    void aCertDeleteExecute();
    void btnSelectCertClick();
    void btnCreateClick();
    void btnCertDeleteClick();

private:
    void chooseTask(app::KeyTask task);
    void showTaskTexts();
    void showTexts();
    void updateCreate();
    void updateDelete();

    app::CertificateService& certificates_;
    app::Prompter* prompter_;
    const app::TextService& texts_;
    app::KeyTask task_ = app::KeyTask::CertificateAgain;
    QString programFolder_;

    QTreeWidget* vtCertificates_;
    uikit::TPageBox* PageBox4_;
    uikit::TPagePanel* ppCertMain_;
    uikit::TPagePanel* ppCreate_;
    uikit::TPagePanel* ppCertDelete_;
    QLabel* iCreate_;  // the chosen task's picture
    QLabel* lCreate_;
    QLabel* pCreatePanel_;
    QLabel* Label17_;
    QLineEdit* eMainCertPath_;
    QPushButton* btnSelectCert_;
    QPushButton* btnCreate_;
    QPushButton* btnBack1_;
    uikit::TGradientPanel* pCertDeletePanel_;
    QLineEdit* eCertDelete_;
    QPushButton* btnCertDelete_;
    QPushButton* btnBack2_;
};

}  // namespace sablewarden::ui
