/*
 * Maps the window's texts onto its objects by object name. MainFormCaptions holds the table of
 * text ids and names, ApplyCaption writes one text into the object an entry names according to the
 * entry's property kind, and KeepCaptions applies the whole table at once and again on every
 * change of language the text service signals. CaptionText reads back what an entry's object
 * shows, in the same form ApplyCaption takes. Objects are looked up under a root, the root itself
 * included; an entry whose object is missing or of an unhandled type yields false or an empty
 * string and is otherwise skipped.
 */
#include "ui/main_form_captions.h"

#include <QTabBar>
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

#include "app/texts/shared.h"
#include "app/texts/frame.h"
#include "app/text_service.h"
#include "ui/task_pane.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"
#include "uikit/win_tab.h"

namespace sablewarden::ui {

// Built once, at the first call, and kept for the program's life. A text id may serve two names,
// for example UnmountDrive for both unmount menus. The last three entries address items 0 to 2 of
// the same wbFiles pane that has its own entry earlier.
const std::vector<CaptionEntry>& MainFormCaptions() {
    // In the order the window loads them: menus, task panes, actions, then the task
    // panes' entries.
    using namespace txt;
    static const std::vector<CaptionEntry> table = {
    {frame::MenuFile, "mmFile"},
    {frame::MenuEdit, "mmEdit"},
    {frame::MenuDrives, "mmDrives"},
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
    {frame::MenuSettings, "mSettings"},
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
    };
    return table;
}

namespace {

// The root is compared first, because findChild searches only below it; when several objects share
// the name, the first one findChild returns is used.
QObject* find(QObject* root, const char* name) {
    const QString n = QString::fromLatin1(name);
    if (root->objectName() == n) return root;
    return root->findChild<QObject*>(n);
}

}  // namespace

// Returns whether the text was placed; a missing object, a type the property does not fit or an
// index out of range gives false and leaves everything as it was.
bool ApplyCaption(QObject* root, const CaptionEntry& e, const QString& text) {
    QObject* o = find(root, e.objectName);
    if (!o) return false;
    switch (e.property) {
        case CaptionProperty::Caption:
            // Each type is tried in turn and the first that matches takes the text; an object of
            // none of them gives false.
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
            // An index past the pane's items gives false; index 2 on a pane with two items sets
            // nothing.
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
        // Each line of the text is one entry. With three entries, entry 1 selected and three
        // lines, the entries are only renamed and entry 1 stays selected.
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
            // With another count, the box is refilled: with entry 1 selected and four lines, entry
            // 1 stays selected; with entry 5 selected or none selected, the fourth and last entry
            // becomes the selection. A box with no selection is also refilled when the counts
            // match.
            combo->clear();
            combo->addItems(lines);
            // the index is kept; none selected becomes the last entry
            if (index < 0 || index >= combo->count()) index = combo->count() - 1;
            combo->setCurrentIndex(index);
            return true;
        }
        case CaptionProperty::Tabs: {
            // The existing tabs take the lines in order; lines beyond the tab count are ignored
            // and tabs beyond the lines keep their text.
            if (auto* bar = qobject_cast<QTabBar*>(o)) {
                // a plain tab bar keeps its tabs; they take the lines in order
                const QStringList names = text.split(QLatin1Char('\n'));
                for (int i = 0; i < bar->count() && i < names.size(); ++i) bar->setTabText(i, names[i]);
                return true;
            }
            auto* tabs = qobject_cast<uikit::TWinTab*>(o);
            if (!tabs) return false;
            // A TWinTab instead takes the whole list through setTabs.
            tabs->setTabs(text.split(QLatin1Char('\n')));
            return true;
        }
    }
    // Reached only for a property value that none of the cases handles.
    return false;
}

// Applies the table at once and again at each languageChanged of the text service. The lambda
// holds the table and the text service by reference, so both must outlive the connection; with
// root as its context object, Qt ends the connection when root is destroyed.
void KeepCaptions(QObject* root, const std::vector<CaptionEntry>& table, const app::TextService& texts) {
    const auto apply = [root, &table, &texts] {
        for (const CaptionEntry& e : table) ApplyCaption(root, e, texts.text(e.id));
    };
    apply();
    QObject::connect(&texts, &app::TextService::languageChanged, root, apply);
}

// Reads what ApplyCaption writes, so a test can compare an entry's text with the text service's;
// an empty string also stands for a missing object or an unhandled type.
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
                // Lines and tabs are joined with newlines, the same form in which ApplyCaption
                // splits them.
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
                // A TWinTab's tab names are read one by one through its Tabs list.
                for (int i = 0; i < tabs->Tabs().Count(); ++i) items << tabs->Tabs().Get(i);
                return items.join(QLatin1Char('\n'));
            }
            return {};
    }
    return {};
}

}  // namespace sablewarden::ui
