// The hidden-attachments page (pStegano): makes, lays out and connects its own widgets and
// the actions to a SteganoModel, and asks through the prompter.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "app/prompter.h"
#include "app/stegano_model.h"
#include "app/text_service.h"
#include "ui/main_form_captions.h"

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;

namespace uikit {
class TGradientPanel;
}

namespace sablewarden::ui {

class SteganoPage : public QWidget {
    Q_OBJECT
public:
    // The captions of the page's components (text id -> object name), set by the page
    // itself at its creation and at every change of language.
    static const std::vector<CaptionEntry>& captions();
    struct Actions {
        QAction* aOpenFile = nullptr;
        QAction* aSaveFile = nullptr;
        QAction* aCloseFile = nullptr;
        QAction* aAddAttachment = nullptr;
        QAction* aRmvAttachment = nullptr;
        QAction* aRmvAllAttachments = nullptr;
        QAction* aViewAttachments = nullptr;
        QAction* aSaveAttachment = nullptr;
        QAction* aSaveAllAttachments = nullptr;
        // the window's select all (every attachment), run while the page is shown
        QAction* aSelectAll = nullptr;
    };
    // actions: the window's actions (null ones are made here). With a host (the pStegano
    // page panel) the page fills it.
    SteganoPage(Actions actions, app::Prompter& prompter, const app::TextService& texts,
                core::SecureString internalKey, QWidget* host = nullptr);

    bool LoadCarrierPicture(const QString& fileName);
    bool ConfirmSaveContainer();
    void ClearAttachments();
    void UpdateFreeCapacity();
    // Adds files (a drop or the open dialog); stops at a folder or a file that does not fit.
    void AddAttachmentFiles(const QStringList& files);

    void aOpenFileExecute();
    void aSaveFileExecute();
    void aCloseFileExecute();
    void aAddAttachmentExecute();
    void aRmvAttachmentExecute();
    void aRmvAllAttachmentsExecute();
    void aViewAttachmentsExecute();
    void aSaveAttachmentExecute();
    void aSaveAllAttachmentsExecute();
    void aSelectAllExecute();
    void cbCompressionChange(int index);

    // Files dropped on the picture (loads the first when it is a picture of the filter)
    // or on the attachment list.
    void pPictureSystemDrop(const QStringList& files);
    void dlFileListSystemDrop(const QStringList& files);

    const app::SteganoModel& model() const { return model_; }
    // Overwrites the container password and forgets it (at the end of the program).
    void WipeContainerPassword() { model_.wipePassword(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    const Actions& actions() const { return actions_; }

private:
    void build();
    void fillList();
    void updateActions();
    // The note, the information line and the free capacity in the language in use.
    void showTexts();
    QString text_(int id) const { return texts_.text(id); }
    void error(const QString& text, const QString& detail = {});
    bool extractTo(const std::string& name, const QString& target, bool replace);

    Actions actions_;
    app::Prompter& prompter_;
    const app::TextService& texts_;
    app::SteganoModel model_;
    bool interactive_ = true;

    uikit::TGradientPanel* heading_ = nullptr;
    QLabel* Label16_ = nullptr;
    QLabel* Label18_ = nullptr;
    QLabel* Label19_ = nullptr;
    QLabel* lCompression_ = nullptr;
    QLabel* pPicture_ = nullptr;
    QLabel* pPictureFile_ = nullptr;
    QLabel* lImageInfo_ = nullptr;
    QLabel* lFreeBytes_ = nullptr;
    QLabel* lSteganoNote_ = nullptr;
    QProgressBar* FreeProgress_ = nullptr;
    QComboBox* cbCompression_ = nullptr;
    QListWidget* dlFileList_ = nullptr;
};

}  // namespace sablewarden::ui
