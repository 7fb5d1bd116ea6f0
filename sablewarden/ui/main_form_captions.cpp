#include "ui/main_form_captions.h"

#include <QTabBar>
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

#include "ui/task_pane.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"
#include "uikit/win_tab.h"

namespace sablewarden::ui {

const std::vector<CaptionEntry>& MainFormCaptions() {
    // In the order the window loads them: menus, task panes, headings, wizard texts,
    // section panels, buttons, check boxes, labels, actions, then the multi-line texts
    // and the tree columns.
    static const std::vector<CaptionEntry> table = {
    {336, "mmFile"},
    {337, "mmEdit"},
    {338, "mmDrives"},
    {339, "mmLanguage"},
    {340, "mmHelp"},
    {343, "meOpenPasswords"},
    {352, "meQuit"},
    {353, "mAdminKeys"},
    {354, "mEncrypt"},
    {355, "mDecrypt"},
    {359, "mAddPassword"},
    {360, "mEditPassword"},
    {361, "mDeletePassword"},
    {363, "mSettings"},
    {364, "meMountDrive"},
    {366, "mAdminDrives"},
    {368, "mUnmountDrive"},
    {368, "meUnmountDrive"},
    {369, "meUnmountAll"},
    {370, "mCreateDrive"},
    {338, "wbDrives"},
    {415, "wbFiles"},
    {416, "wbKeys"},
    {363, "wbPrefs"},
    {417, "HelpPanel"},
    {419, "GradientPanel1"},
    {423, "GradientPanel2"},
    {420, "GradientPanel3"},
    {418, "GradientPanel5"},
    {421, "GradientPanel6"},
    {422, "GradientPanel8"},
    {589, "GradientPanel19"},
    {620, "pCreateISOImage"},
    {621, "pCreateDriveImage"},
    {622, "pCreatePortableDrive"},
    {623, "pExitWizard"},
    {624, "pCreateISOImageHint"},
    {625, "pCreateDriveImageHint"},
    {626, "pCreatePortableDriveHint"},
    {627, "pExitWizardHint"},
    {619, "pWizardHint"},
    {633, "pCreateCert"},
    {635, "pDriveLinks"},
    {637, "pSaveKey"},
    {639, "pCreateMainCert"},
    {384, "pCondenseTop"},
    {641, "pCondenseBottom"},
    {593, "pSourceCD"},
    {598, "pKeyType"},
    {602, "pPasswordHint"},
    {603, "pKeyFileHint"},
    {604, "pNoEncryptHint"},
    {606, "pEncryptStrength"},
    {610, "pEncTypeLowHint"},
    {611, "pEncTypeNormHint"},
    {612, "pEncTypeHiHint"},
    {614, "pPasswordEntryHint"},
    {616, "pDriveFormat"},
    {618, "pImageSize"},
    {424, "spImage"},
    {424, "spImage2"},
    {425, "spDrive"},
    {426, "spPassword"},
    {427, "spDetails"},
    {428, "pCryptSettings"},
    {429, "ppEntryPassword"},
    {430, "ppPasswords"},
    {338, "ppDrives"},
    {431, "ppFlingseal"},
    {432, "btnNewImage"},
    {432, "btnSelectKey"},
    {432, "btnSelect"},
    {432, "btnSelectPasswords"},
    {432, "btnSelectDestPath"},
    {432, "btnSelectCryptFolder"},
    {432, "btnSelectDecryptFolder"},
    {432, "btnSelectCert"},
    {432, "btnSelectImage"},
    {432, "btnSelectFile"},
    {432, "btnSelectKey1"},
    {432, "btnSaveCertificate"},
    {433, "btnCreateCertificate"},
    {434, "btnCancelDelete"},
    {434, "btnWizCancel"},
    {435, "btnChangeEntryKey"},
    {436, "btnChangeDropKey"},
    {437, "btnBack1"},
    {437, "btnBack2"},
    {437, "btnWizBack"},
    {438, "btnCertDelete"},
    {589, "btnWizard"},
    {590, "btnWizForward"},
    {591, "btnWizReady"},
    {439, "cbAutoMount"},
    {440, "rbPassword"},
    {441, "rbKey"},
    {442, "cbExtraPassword"},
    {442, "cbExtraPassword1"},
    {443, "cbCDROM"},
    {444, "cbUseFlingsealSettings"},
    {445, "cbCheck"},
    {446, "cbMarkAsCrypted"},
    {446, "cbMarkFilesAsCrypted"},
    {447, "cbUsePassword"},
    {448, "cbSettingsOnly"},
    {449, "cbClosePasswords"},
    {450, "cbSavePasswordHistory"},
    {451, "cbAutoSave"},
    {452, "cbSaveImageHistory"},
    {453, "cbClearSwapFile"},
    {454, "cbUseFlingseal"},
    {455, "cbDeleteFiles"},
    {456, "cbUseCryptFolder"},
    {457, "cbUseDecryptFolder"},
    {579, "cbCreateISOImage"},
    {628, "cbAlwaysUseWizard"},
    {569, "cbAutomount1"},
    {599, "prbPassword"},
    {600, "prbKeyFile"},
    {601, "prbNoEncrypt"},
    {607, "prbEncTypeLow"},
    {608, "prbEncTypeNorm"},
    {609, "prbEncTypeHi"},
    {458, "Label2"},
    {458, "Label39"},
    {459, "Label5"},
    {460, "lFormat"},
    {460, "Label41"},
    {461, "Label6"},
    {461, "Label40"},
    {462, "lLabel"},
    {462, "Label42"},
    {463, "Label9"},
    {463, "lPassword"},
    {463, "Label35"},
    {463, "Label49"},
    {464, "Label7"},
    {464, "Label36"},
    {464, "Label47"},
    {465, "Label8"},
    {465, "Label43"},
    {466, "Label10"},
    {466, "Label45"},
    {467, "Label1"},
    {468, "Label11"},
    {469, "Label12"},
    {470, "Label13"},
    {471, "Label3"},
    {471, "Label26"},
    {472, "Label4"},
    {473, "Label14"},
    {474, "Label16"},
    {475, "Label18"},
    {475, "Label19"},
    {476, "Label15"},
    {477, "Label17"},
    {478, "Label21"},
    {479, "Label22"},
    {480, "Label20"},
    {517, "Label50"},
    {570, "Label23"},
    {570, "Label51"},
    {580, "Label24"},
    {580, "Label28"},
    {581, "Label25"},
    {581, "Label30"},
    {592, "Label27"},
    {594, "Label31"},
    {595, "Label29"},
    {597, "Label33"},
    {605, "Label38"},
    {613, "Label34"},
    {615, "Label32"},
    {617, "Label37"},
    {632, "Label46"},
    {634, "Label52"},
    {636, "Label44"},
    {638, "Label48"},
    {640, "Label53"},
    {666, "Label55"},
    {667, "Label54"},
    {341, "aNewPasswords"},
    {342, "aOpenLast"},
    {343, "aOpenPasswords"},
    {344, "aSavePasswords"},
    {345, "aClosePasswords"},
    {346, "aAdminKeys"},
    {347, "aEncryptFiles"},
    {348, "aDecryptFiles"},
    {349, "aHideFiles"},
    {350, "aSecureDelete"},
    {351, "aClose"},
    {352, "aQuit"},
    {362, "aSelectAll"},
    {364, "aDriveMount"},
    {365, "aSelectImage"},
    {367, "aAutoMount"},
    {369, "aUnmountAll"},
    {371, "aChangeImageKey"},
    {372, "aEncryptImage"},
    {373, "aDecryptImage"},
    {374, "aProperties"},
    {375, "aAddPassword"},
    {376, "aEditPassword"},
    {377, "aDelPassword"},
    {378, "aSettings"},
    {379, "aAdminDrives"},
    {380, "aCreateDrives"},
    {381, "aHelp"},
    {382, "aUpdate"},
    {383, "aKestrix"},
    {385, "aAbout"},
    {386, "aDrive"},
    {387, "aHidePassword"},
    {388, "aKeyDuplicate"},
    {389, "aKeyRepair"},
    {390, "aCertRepair"},
    {391, "aCertDelete"},
    {392, "aRemove"},
    {393, "aInsert"},
    {394, "aOpenDrive"},
    {395, "aOpenFile"},
    {396, "aSaveFile"},
    {397, "aCloseFile"},
    {398, "aAddAttachment"},
    {399, "aRmvAttachment"},
    {400, "aRmvAllAttachments"},
    {401, "aViewAttachments"},
    {402, "aSaveAttachment"},
    {403, "aSaveAllAttachments"},
    {404, "aSaveSettings"},
    {405, "aUndoSettings"},
    {406, "aSecureDeleteFiles"},
    {407, "aAddToTrash"},
    {407, "aAddFile"},
    {408, "aRmvFromTrash"},
    {408, "aRmvFiles"},
    {409, "aClearTrash"},
    {409, "aRmvAllFiles"},
    {410, "aChangeListPswd"},
    {411, "aCopyPswd"},
    {412, "aAdminAutoDrives"},
    {413, "aCreateDrive"},
    {414, "aBenchmark"},
    {356, "wbFiles", CaptionProperty::Item, 0},
    {357, "wbFiles", CaptionProperty::Item, 1},
    {358, "wbFiles", CaptionProperty::Item, 2},
    {484, "vtDrives", CaptionProperty::Column, 0},
    {485, "vtDrives", CaptionProperty::Column, 2},
    {486, "vtDrives", CaptionProperty::Column, 3},
    {487, "vtDrives", CaptionProperty::Column, 4},
    {488, "vtDrives", CaptionProperty::Column, 5},
    {489, "vtPasswords", CaptionProperty::Column, 0},
    {490, "vtPasswords", CaptionProperty::Column, 1},
    {491, "vtPasswords", CaptionProperty::Column, 2},
    {492, "vtPasswords", CaptionProperty::Column, 3},
    {489, "vtCertificates", CaptionProperty::Column, 0},
    {490, "vtCertificates", CaptionProperty::Column, 1},
    {491, "vtCertificates", CaptionProperty::Column, 2},
    {494, "vtFiles", CaptionProperty::Column, 0},
    {495, "vtFiles", CaptionProperty::Column, 1},
    {496, "vtFiles", CaptionProperty::Column, 2},
    {491, "vtFiles", CaptionProperty::Column, 3},
    {492, "vtFiles", CaptionProperty::Column, 4},
    {494, "vtTrash", CaptionProperty::Column, 0},
    {495, "vtTrash", CaptionProperty::Column, 1},
    {496, "vtTrash", CaptionProperty::Column, 2},
    {491, "vtTrash", CaptionProperty::Column, 3},
    {492, "vtTrash", CaptionProperty::Column, 4},
    {481, "cbEncryption", CaptionProperty::Lines, 0},
    {482, "cbFormat", CaptionProperty::Lines, 0},
    {482, "cbFormat2", CaptionProperty::Lines, 0},
    {483, "cbCompression", CaptionProperty::Lines, 0},
    {493, "WinTab1", CaptionProperty::Tabs, 0},
    {497, "WinTab2", CaptionProperty::Tabs, 0},
        // certificate tasks, from the UI table
        {202, "pKeyDuplicate"},
        {203, "pKeyRepair"},
        {204, "pCertRepair"},
        {205, "pCertDelete"},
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
            int index = combo->currentIndex();
            combo->clear();
            combo->addItems(text.split(QLatin1Char('\n')));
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
