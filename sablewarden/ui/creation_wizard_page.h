// The creation wizard on pWizardHome: the choice panels, the pages of PageBox5 with their
// fields, and the navigation bar. The walk itself (which pages, when Forward is allowed,
// the request) is app::CreationWizard; this class shows its current page, copies the
// fields into its answers and hands the finished request to the creation page.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "app/creation_wizard.h"
#include "app/prompter.h"
#include "app/text_service.h"

class QWidget;

namespace uikit {
class TPageBox;
}

namespace sablewarden::ui {

class CreatePage;

class CreationWizardPage : public QObject {
    Q_OBJECT
public:
    CreationWizardPage(QWidget* home, CreatePage& createPage, app::Prompter& prompter, const app::TextService& texts,
                       std::function<void()> exitWizard);

    app::CreationWizard& model() { return model_; }
    void choose(app::WizardKind kind);
    void btnWizForwardClick();
    void btnWizBackClick();
    void btnWizCancelClick();
    void btnWizReadyClick();
    // Shows the model's page, the navigation bar and the state of Forward.
    void showCurrent();
    // The start-program button: a launcher for the chosen program in "Apps/", the lists
    // of start programs refilled and the new one chosen.
    void btnSelectFileClick();

    // The program's "Apps/" folder and the refill of the start-program lists.
    std::function<QString()> appsFolder;
    std::function<void()> fillStartPrograms;

private:
    void readFields();
    template <class T>
    T* field(const char* name) const;

    QPointer<QWidget> home_;
    CreatePage& createPage_;
    app::Prompter& prompter_;
    QString text_(int id) const { return texts_.text(id); }

    const app::TextService& texts_;
    std::function<void()> exitWizard_;
    uikit::TPageBox* box_ = nullptr;
    app::CreationWizard model_;
    bool updating_ = false;
};

}  // namespace sablewarden::ui
