#include "ui/main_form_captions.h"

#include <QTabBar>
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

#include "app/texts/automount.h"
#include "app/texts/shared.h"
#include "app/texts/create.h"
#include "app/texts/drives.h"
#include "app/texts/files.h"
#include "app/texts/frame.h"
#include "app/texts/keys.h"
#include "app/texts/passwords.h"
#include "app/texts/pictures.h"
#include "app/texts/settings.h"
#include "ui/task_pane.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"
#include "uikit/win_tab.h"

namespace sablewarden::ui {

const std::vector<CaptionEntry>& MainFormCaptions() {
    // In the order the window loads them: menus, task panes, headings, wizard texts,
    // section panels, buttons, check boxes, labels, actions, then the multi-line texts
    // and the tree columns.
    using namespace txt;
    static const std::vector<CaptionEntry> table = {
    {frame::MenuFile, "mmFile"},
    {frame::MenuEdit, "mmEdit"},
    {shared::Drives, "mmDrives"},
    {frame::MenuLanguage, "mmLanguage"},
    {frame::MenuHelp, "mmHelp"},
    {frame::OpenPasswordList, "meOpenPasswords"},
    {frame::Quit, "meQuit"},
    {frame::MenuKeys, "mAdminKeys"},
    {frame::MenuEncrypt, "mEncrypt"},
    {frame::MenuDecrypt, "mDecrypt"},
    {frame::MenuAddPassword, "mAddPassword"},
    {frame::MenuEditPassword, "mEditPassword"},
    {frame::MenuDeletePassword, "mDeletePassword"},
    {frame::Settings, "mSettings"},
    {frame::MountDrive, "meMountDrive"},
    {frame::MenuManageExisting, "mAdminDrives"},
    {frame::UnmountDrive, "mUnmountDrive"},
    {frame::UnmountDrive, "meUnmountDrive"},
    {frame::UnmountAll, "meUnmountAll"},
    {frame::MenuCreateNew, "mCreateDrive"},
    {shared::Drives, "wbDrives"},
    {frame::FilesPane, "wbFiles"},
    {frame::KeysPane, "wbKeys"},
    {frame::Settings, "wbPrefs"},
    {frame::HintHeading, "HelpPanel"},
    {frame::CreateDriveHeading, "GradientPanel1"},
    {frame::SecureDeleteHeading, "GradientPanel2"},
    {frame::EncryptFilesHeading, "GradientPanel3"},
    {frame::ManageDrivesHeading, "GradientPanel5"},
    {frame::PasswordsAndKeysHeading, "GradientPanel6"},
    {frame::SettingsHeading, "GradientPanel8"},
    {create::Wizard, "GradientPanel19"},
    {create::ChoiceIsoImage, "pCreateISOImage"},
    {create::ChoiceDiskImage, "pCreateDriveImage"},
    {create::ChoicePortableImage, "pCreatePortableDrive"},
    {create::ChoiceLeave, "pExitWizard"},
    {create::ChoiceIsoImageHint, "pCreateISOImageHint"},
    {create::ChoiceDiskImageHint, "pCreateDriveImageHint"},
    {create::ChoicePortableImageHint, "pCreatePortableDriveHint"},
    {create::ChoiceLeaveHint, "pExitWizardHint"},
    {create::WizardQuestion, "pWizardHint"},
    {create::CreateCertificateHeading, "pCreateCert"},
    {create::LinksHeading, "pDriveLinks"},
    {create::SaveKeyHeading, "pSaveKey"},
    {create::MainCertificateHeading, "pCreateMainCert"},
    {create::CondenseTop, "pCondenseTop"},
    {create::CondenseBottom, "pCondenseBottom"},
    {create::SourceHeading, "pSourceCD"},
    {create::KindOfKeyHeading, "pKeyType"},
    {create::KindPasswordHint, "pPasswordHint"},
    {create::KindKeyFileHint, "pKeyFileHint"},
    {create::KindNoneHint, "pNoEncryptHint"},
    {create::StrengthHeading, "pEncryptStrength"},
    {create::StrengthBasicHint, "pEncTypeLowHint"},
    {create::StrengthNormalHint, "pEncTypeNormHint"},
    {create::StrengthHighHint, "pEncTypeHiHint"},
    {create::PasswordEntryHint, "pPasswordEntryHint"},
    {create::DriveFormatHeading, "pDriveFormat"},
    {create::ImageSizeHeading, "pImageSize"},
    {shared::ImageFrame, "spImage"},
    {shared::ImageFrame, "spImage2"},
    {create::DriveFrame, "spDrive"},
    {create::PasswordFrame, "spPassword"},
    {shared::DetailsFrame, "spDetails"},
    {files::OptionsHeading, "pCryptSettings"},
    {settings::AccessPasswordFrame, "ppEntryPassword"},
    {settings::PasswordListsFrame, "ppPasswords"},
    {shared::Drives, "ppDrives"},
    {settings::FlingsealFrame, "ppFlingseal"},
    {shared::Select, "btnNewImage"},
    {shared::Select, "btnSelectKey"},
    {shared::Select, "btnSelect"},
    {shared::Select, "btnSelectPasswords"},
    {shared::Select, "btnSelectDestPath"},
    {shared::Select, "btnSelectCryptFolder"},
    {shared::Select, "btnSelectDecryptFolder"},
    {shared::Select, "btnSelectCert"},
    {shared::Select, "btnSelectImage"},
    {shared::Select, "btnSelectFile"},
    {shared::Select, "btnSelectKey1"},
    {shared::Select, "btnSaveCertificate"},
    {create::CreateCertificate, "btnCreateCertificate"},
    {shared::CancelTask, "btnCancelDelete"},
    {shared::CancelTask, "btnWizCancel"},
    {settings::ChangeAccessPassword, "btnChangeEntryKey"},
    {settings::ChangeFlingsealPassword, "btnChangeDropKey"},
    {shared::Back, "btnBack1"},
    {shared::Back, "btnBack2"},
    {shared::Back, "btnWizBack"},
    {keys::DeleteButton, "btnCertDelete"},
    {create::Wizard, "btnWizard"},
    {create::WizardNext, "btnWizForward"},
    {create::WizardFinish, "btnWizReady"},
    {create::PortableImageBox, "cbAutoMount"},
    {create::WithPassword, "rbPassword"},
    {create::WithKeyFile, "rbKey"},
    {shared::ExtraPassword, "cbExtraPassword"},
    {shared::ExtraPassword, "cbExtraPassword1"},
    {drives::MountAsCdRom, "cbCDROM"},
    {files::UseFlingsealSettings, "cbUseFlingsealSettings"},
    {files::CheckPassword, "cbCheck"},
    {files::MarkAsEncrypted, "cbMarkAsCrypted"},
    {files::MarkAsEncrypted, "cbMarkFilesAsCrypted"},
    {settings::UseAccessPassword, "cbUsePassword"},
    {settings::ForSettingsOnly, "cbSettingsOnly"},
    {settings::ClosePasswordLists, "cbClosePasswords"},
    {settings::KeepPasswordListHistory, "cbSavePasswordHistory"},
    {settings::SaveAutomatically, "cbAutoSave"},
    {settings::KeepImageHistory, "cbSaveImageHistory"},
    {settings::ClearSwapFile, "cbClearSwapFile"},
    {settings::UseFlingseal, "cbUseFlingseal"},
    {settings::DeleteFilesAfterwards, "cbDeleteFiles"},
    {settings::UseEncryptFolder, "cbUseCryptFolder"},
    {settings::UseDecryptFolder, "cbUseDecryptFolder"},
    {create::CreateIsoImage, "cbCreateISOImage"},
    {create::AlwaysUseWizard, "cbAlwaysUseWizard"},
    {automount::AtStartBox, "cbAutomount1"},
    {create::KindPassword, "prbPassword"},
    {create::KindKeyFile, "prbKeyFile"},
    {create::KindNone, "prbNoEncrypt"},
    {create::StrengthBasic, "prbEncTypeLow"},
    {create::StrengthNormal, "prbEncTypeNorm"},
    {create::StrengthHigh, "prbEncTypeHi"},
    {shared::ImageFileLabel, "Label2"},
    {shared::ImageFileLabel, "Label39"},
    {create::DriveLetterLabel, "Label5"},
    {create::FormatLabel, "lFormat"},
    {create::FormatLabel, "Label41"},
    {create::SizeLabel, "Label6"},
    {create::SizeLabel, "Label40"},
    {create::VolumeLabelLabel, "lLabel"},
    {create::VolumeLabelLabel, "Label42"},
    {shared::PasswordLabel, "Label9"},
    {shared::PasswordLabel, "lPassword"},
    {shared::PasswordLabel, "Label35"},
    {shared::PasswordLabel, "Label49"},
    {shared::ConfirmationLabel, "Label7"},
    {shared::ConfirmationLabel, "Label36"},
    {shared::ConfirmationLabel, "Label47"},
    {shared::KeyFileLabel, "Label8"},
    {shared::KeyFileLabel, "Label43"},
    {create::EncryptionLabel, "Label10"},
    {create::EncryptionLabel, "Label45"},
    {passwords::PasswordListLabel, "Label1"},
    {passwords::EntryNameLabel, "Label11"},
    {passwords::EntryTypeLabel, "Label12"},
    {passwords::CategoryLabel, "Label13"},
    {settings::TargetFolderLabel, "Label3"},
    {settings::TargetFolderLabel, "Label26"},
    {create::StartProgramLabel, "Label4"},
    {settings::MinutesLabel, "Label14"},
    {pictures::PictureLabel, "Label16"},
    {pictures::AttachmentsLabel, "Label18"},
    {pictures::AttachmentsLabel, "Label19"},
    {passwords::CommentLabel, "Label15"},
    {keys::CertificateLabel, "Label17"},
    {settings::OldPasswordLabel, "Label21"},
    {settings::NewPasswordLabel, "Label22"},
    {create::FreeSpaceLabel, "Label20"},
    {keys::LocationLabel, "Label50"},
    {automount::LetterLabel, "Label23"},
    {automount::LetterLabel, "Label51"},
    {create::SourceLabel, "Label24"},
    {create::SourceLabel, "Label28"},
    {create::TargetLabel, "Label25"},
    {create::TargetLabel, "Label30"},
    {create::SourceDriveLabel, "Label27"},
    {create::TargetImageLabel, "Label31"},
    {create::VolumeSizeLabel, "Label29"},
    {create::FileSystemLabel, "Label33"},
    {create::WizardPasswordLabel, "Label38"},
    {create::WizardConfirmationLabel, "Label34"},
    {create::VolumeFormatLabel, "Label32"},
    {create::VolumeSizeUnitLabel, "Label37"},
    {create::CertificateLabel, "Label46"},
    {create::CertificateNameLabel, "Label52"},
    {create::KeyLocationLabel, "Label44"},
    {create::CopyLabel, "Label48"},
    {create::MainCertificatePasswordLabel, "Label53"},
    {create::SummaryLabel, "Label55"},
    {create::CheckDetails, "Label54"},
    {frame::NewPasswordList, "aNewPasswords"},
    {frame::OpenLastList, "aOpenLast"},
    {frame::OpenPasswordList, "aOpenPasswords"},
    {frame::SavePasswordList, "aSavePasswords"},
    {frame::ClosePasswordList, "aClosePasswords"},
    {frame::ManageKeys, "aAdminKeys"},
    {frame::EncryptFiles, "aEncryptFiles"},
    {frame::DecryptFiles, "aDecryptFiles"},
    {frame::HideFilesInPictures, "aHideFiles"},
    {frame::SecureDelete, "aSecureDelete"},
    {frame::Close, "aClose"},
    {frame::Quit, "aQuit"},
    {frame::SelectAll, "aSelectAll"},
    {frame::MountDrive, "aDriveMount"},
    {frame::SelectImage, "aSelectImage"},
    {frame::MountAutomatically, "aAutoMount"},
    {frame::UnmountAll, "aUnmountAll"},
    {frame::ChangeImagePassword, "aChangeImageKey"},
    {frame::EncryptImage, "aEncryptImage"},
    {frame::DecryptImage, "aDecryptImage"},
    {frame::Properties, "aProperties"},
    {frame::AddEntry, "aAddPassword"},
    {frame::EditEntry, "aEditPassword"},
    {frame::DeleteEntry, "aDelPassword"},
    {frame::SettingsAction, "aSettings"},
    {frame::ManageDrives, "aAdminDrives"},
    {frame::CreateDrives, "aCreateDrives"},
    {frame::Help, "aHelp"},
    {frame::CheckForUpdates, "aUpdate"},
    {frame::MakerOnTheWeb, "aKestrix"},
    {frame::About, "aAbout"},
    {frame::Mount, "aDrive"},
    {frame::HidePassword, "aHidePassword"},
    {frame::DuplicateKeyFile, "aKeyDuplicate"},
    {frame::RestoreKeyFile, "aKeyRepair"},
    {frame::RestoreCertificate, "aCertRepair"},
    {frame::DeleteCertificate, "aCertDelete"},
    {frame::Remove, "aRemove"},
    {frame::Insert, "aInsert"},
    {frame::OpenDrive, "aOpenDrive"},
    {frame::OpenPicture, "aOpenFile"},
    {frame::SavePicture, "aSaveFile"},
    {frame::ClosePicture, "aCloseFile"},
    {frame::AddAttachment, "aAddAttachment"},
    {frame::RemoveAttachment, "aRmvAttachment"},
    {frame::RemoveAllAttachments, "aRmvAllAttachments"},
    {frame::ViewAttachments, "aViewAttachments"},
    {frame::SaveAttachment, "aSaveAttachment"},
    {frame::SaveAllAttachments, "aSaveAllAttachments"},
    {frame::SaveSettings, "aSaveSettings"},
    {frame::UndoChanges, "aUndoSettings"},
    {frame::SecurelyDeleteFiles, "aSecureDeleteFiles"},
    {frame::AddFiles, "aAddToTrash"},
    {frame::AddFiles, "aAddFile"},
    {frame::RemoveFiles, "aRmvFromTrash"},
    {frame::RemoveFiles, "aRmvFiles"},
    {frame::RemoveAllFiles, "aClearTrash"},
    {frame::RemoveAllFiles, "aRmvAllFiles"},
    {frame::ChangeListPassword, "aChangeListPswd"},
    {frame::CopyPassword, "aCopyPswd"},
    {frame::AutoMountedDrives, "aAdminAutoDrives"},
    {frame::CreateDrive, "aCreateDrive"},
    {frame::SpeedTest, "aBenchmark"},
    {frame::FilesPaneEncrypt, "wbFiles", CaptionProperty::Item, 0},
    {frame::FilesPaneDecrypt, "wbFiles", CaptionProperty::Item, 1},
    {frame::FilesPaneSecureDelete, "wbFiles", CaptionProperty::Item, 2},
    {drives::DriveColumn, "vtDrives", CaptionProperty::Column, 0},
    {drives::ImageColumn, "vtDrives", CaptionProperty::Column, 2},
    {drives::SizeColumn, "vtDrives", CaptionProperty::Column, 3},
    {drives::FreeColumn, "vtDrives", CaptionProperty::Column, 4},
    {drives::EncryptionColumn, "vtDrives", CaptionProperty::Column, 5},
    {shared::NameColumn, "vtPasswords", CaptionProperty::Column, 0},
    {shared::TypeColumn, "vtPasswords", CaptionProperty::Column, 1},
    {shared::CreatedColumn, "vtPasswords", CaptionProperty::Column, 2},
    {shared::ChangedColumn, "vtPasswords", CaptionProperty::Column, 3},
    {shared::NameColumn, "vtCertificates", CaptionProperty::Column, 0},
    {shared::TypeColumn, "vtCertificates", CaptionProperty::Column, 1},
    {shared::CreatedColumn, "vtCertificates", CaptionProperty::Column, 2},
    {files::FileColumn, "vtFiles", CaptionProperty::Column, 0},
    {files::FolderColumn, "vtFiles", CaptionProperty::Column, 1},
    {files::SizeColumn, "vtFiles", CaptionProperty::Column, 2},
    {shared::CreatedColumn, "vtFiles", CaptionProperty::Column, 3},
    {shared::ChangedColumn, "vtFiles", CaptionProperty::Column, 4},
    {files::FileColumn, "vtTrash", CaptionProperty::Column, 0},
    {files::FolderColumn, "vtTrash", CaptionProperty::Column, 1},
    {files::SizeColumn, "vtTrash", CaptionProperty::Column, 2},
    {shared::CreatedColumn, "vtTrash", CaptionProperty::Column, 3},
    {shared::ChangedColumn, "vtTrash", CaptionProperty::Column, 4},
    {create::EncryptionChoices, "cbEncryption", CaptionProperty::Lines, 0},
    {create::FormatChoices, "cbFormat", CaptionProperty::Lines, 0},
    {create::FormatChoices, "cbFormat2", CaptionProperty::Lines, 0},
    {pictures::CompressionChoices, "cbCompression", CaptionProperty::Lines, 0},
    {keys::PasswordsKeysTabs, "WinTab1", CaptionProperty::Tabs, 0},
    {files::EncryptDecryptTabs, "WinTab2", CaptionProperty::Tabs, 0},
        // certificate tasks
        {keys::TaskDuplicateKeyFile, "pKeyDuplicate"},
        {keys::TaskRestoreKeyFile, "pKeyRepair"},
        {keys::TaskRestoreCertificate, "pCertRepair"},
        {keys::TaskDeleteCertificate, "pCertDelete"},
    };
    return table;
}

namespace {

QObject* find(QObject* root, const char* name) {
    const QString n = QString::fromLatin1(name);
    if (root->objectName() == n) return root;
    return root->findChild<QObject*>(n);
}

}  // namespace

bool ApplyCaption(QObject* root, const CaptionEntry& e, const QString& text) {
    QObject* o = find(root, e.objectName);
    if (!o) return false;
    switch (e.property) {
        case CaptionProperty::Caption:
            if (auto* a = qobject_cast<QAction*>(o)) a->setText(text);
            else if (auto* m = qobject_cast<QMenu*>(o)) m->setTitle(text);
            else if (auto* b = qobject_cast<QAbstractButton*>(o)) b->setText(text);
            else if (auto* l = qobject_cast<QLabel*>(o)) l->setText(text);
            else if (auto* g = qobject_cast<uikit::TCustomGradientPanel*>(o)) g->setCaption(text);
            else if (auto* s = qobject_cast<uikit::TCustomShapePanel*>(o)) s->setCaption(text);
            else if (auto* t = qobject_cast<TaskPane*>(o)) t->setCaption(text);
            else return false;
            return true;
        case CaptionProperty::Item: {
            auto* t = qobject_cast<TaskPane*>(o);
            if (!t || e.index >= t->itemCount()) return false;
            t->setItemText(e.index, text);
            return true;
        }
        case CaptionProperty::Column: {
            auto* tree = qobject_cast<QTreeWidget*>(o);
            if (!tree || e.index >= tree->columnCount()) return false;
            tree->headerItem()->setText(e.index, text);
            return true;
        }
        case CaptionProperty::Lines: {
            auto* combo = qobject_cast<QComboBox*>(o);
            if (!combo) return false;
            const QStringList lines = text.split(QLatin1Char('\n'));
            int index = combo->currentIndex();
            if (index >= 0 && combo->count() == lines.size()) {
                // The same entries in other words: renamed in place, so the choice is not
                // made again (a box whose change re-packs or resets something stays quiet).
                for (int i = 0; i < lines.size(); ++i) combo->setItemText(i, lines[i]);
                return true;
            }
            combo->clear();
            combo->addItems(lines);
            // the index is kept; none selected becomes the last entry
            if (index < 0 || index >= combo->count()) index = combo->count() - 1;
            combo->setCurrentIndex(index);
            return true;
        }
        case CaptionProperty::Tabs: {
            if (auto* bar = qobject_cast<QTabBar*>(o)) {
                // a plain tab bar keeps its tabs; they take the lines in order
                const QStringList names = text.split(QLatin1Char('\n'));
                for (int i = 0; i < bar->count() && i < names.size(); ++i) bar->setTabText(i, names[i]);
                return true;
            }
            auto* tabs = qobject_cast<uikit::TWinTab*>(o);
            if (!tabs) return false;
            tabs->setTabs(text.split(QLatin1Char('\n')));
            return true;
        }
    }
    return false;
}

QString CaptionText(QObject* root, const CaptionEntry& e) {
    QObject* o = find(root, e.objectName);
    if (!o) return {};
    switch (e.property) {
        case CaptionProperty::Caption:
            if (auto* a = qobject_cast<QAction*>(o)) return a->text();
            if (auto* m = qobject_cast<QMenu*>(o)) return m->title();
            if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
            if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
            if (auto* g = qobject_cast<uikit::TCustomGradientPanel*>(o)) return g->Caption();
            if (auto* s = qobject_cast<uikit::TCustomShapePanel*>(o)) return s->Caption();
            if (auto* t = qobject_cast<TaskPane*>(o)) return t->caption();
            return {};
        case CaptionProperty::Item:
            if (auto* t = qobject_cast<TaskPane*>(o)) return t->itemText(e.index);
            return {};
        case CaptionProperty::Column:
            if (auto* tree = qobject_cast<QTreeWidget*>(o))
                return e.index < tree->columnCount() ? tree->headerItem()->text(e.index) : QString();
            return {};
        case CaptionProperty::Lines:
            if (auto* combo = qobject_cast<QComboBox*>(o)) {
                QStringList items;
                for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
                return items.join(QLatin1Char('\n'));
            }
            return {};
        case CaptionProperty::Tabs:
            if (auto* bar = qobject_cast<QTabBar*>(o)) {
                QStringList items;
                for (int i = 0; i < bar->count(); ++i) items << bar->tabText(i);
                return items.join(QLatin1Char('\n'));
            }
            if (auto* tabs = qobject_cast<uikit::TWinTab*>(o)) {
                QStringList items;
                for (int i = 0; i < tabs->Tabs().Count(); ++i) items << tabs->Tabs().Get(i);
                return items.join(QLatin1Char('\n'));
            }
            return {};
    }
    return {};
}

}  // namespace sablewarden::ui
