// The key tab (pKeys) of the passwords-and-keys page: the certificate index in the tree
// vtCertificates and below it the page box PageBox4 with the four tasks: a second key file
// for an image, a lost key file again, a lost certificate again (each from a certificate
// copy, on ppCreate), and deleting a certificate (ppCertDelete). The page makes, lays out
// and wires its own widgets; the certificate work is the store's.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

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
class CertificateStore;
class Prompter;
class TextService;
}  // namespace sablewarden::app

namespace sablewarden::ui {

// What the page uses of the rest of the program.
struct KeyPageHost {
    app::Prompter* prompter = nullptr;  // the open dialog of the copy
    // The certificate index as it is (null before the lists were read), and made on first
    // use for a task (null without the disk library).
    std::function<app::CertificateStore*()> store;
    std::function<app::CertificateStore*()> makeStore;
    // Tells the confirmation dialog which task's headline to show.
    std::function<void(const QString& headline)> setHeadline;
};

class KeyPage : public QWidget {
    Q_OBJECT
public:
    // The page fills `host` (the pKeys page panel).
    KeyPage(KeyPageHost host, const app::TextService& texts, QWidget* parent);

    // Refills the tree from the index.
    void fillCertificateTree();
    // Shows the task choice.
    void showTaskChoice();

    // The task choices: 2 a second key file, 1 the key file again, 0 the certificate again.
    void aKeyDuplicateExecute() { chooseTask(2); }
    void aKeyRepairExecute() { chooseTask(1); }
    void aCertRepairExecute() { chooseTask(0); }
    void aCertDeleteExecute();
    void btnSelectCertClick();
    void btnCreateClick();
    void btnCertDeleteClick();

    QTreeWidget* certificateTree() const { return vtCertificates_; }

private:
    void chooseTask(int mode);
    void showTaskTexts();
    void showTexts();
    void updateCreate();
    void updateDelete();

    KeyPageHost host_;
    const app::TextService& texts_;
    int taskMode_ = 0;

    QTreeWidget* vtCertificates_;
    uikit::TPageBox* PageBox4_;
    uikit::TPagePanel* ppCertMain_;
    uikit::TPagePanel* ppCreate_;
    uikit::TPagePanel* ppCertDelete_;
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
