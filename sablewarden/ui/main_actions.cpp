/*
 * Builds the main window's set of actions. Each member gets a new QAction owned by the given
 * owner, which deletes it along with itself through Qt's object tree. Each action's object name is
 * the member's own name, so name-based lookups and caption tables find it. No text, icon, shortcut
 * or connection is set here; the window adds those after construction.
 */
#include "ui/main_actions.h"

#include <QAction>

namespace sablewarden::ui {

namespace {

// Creates one child action of owner and gives it the object name that lookups by name match. The
// name goes through fromLatin1, so only plain ASCII names come through unchanged. With a null
// owner the action has no parent and nothing here deletes it.
QAction* make(QObject* owner, const char* name) {
    auto* a = new QAction(owner);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

}  // namespace

// Members are initialised in the order the header declares them, not the order of this list. The
// two orders match, so the actions join the owner's children in this order, which is the order a
// findChildren call returns them. A member added to the header also needs its entry here, or it
// stays uninitialised.
MainActions::MainActions(QObject* owner)
    : aQuit(make(owner, "aQuit")),
      aClose(make(owner, "aClose")),
      aHelp(make(owner, "aHelp")),
      aUpdate(make(owner, "aUpdate")),
      aKestrix(make(owner, "aKestrix")),
      aAbout(make(owner, "aAbout")),
      aSelectAll(make(owner, "aSelectAll")),
      aAdminDrives(make(owner, "aAdminDrives")),
      aCreateDrives(make(owner, "aCreateDrives")),
      aEncryptFiles(make(owner, "aEncryptFiles")),
      aDecryptFiles(make(owner, "aDecryptFiles")),
      aAdminKeys(make(owner, "aAdminKeys")),
      aSettings(make(owner, "aSettings")),
      aSecureDelete(make(owner, "aSecureDelete")),
      aHideFiles(make(owner, "aHideFiles")),
      aDrive(make(owner, "aDrive")),
      aDriveMount(make(owner, "aDriveMount")),
      aSelectImage(make(owner, "aSelectImage")),
      aProperties(make(owner, "aProperties")),
      aUnmountAll(make(owner, "aUnmountAll")),
      aOpenDrive(make(owner, "aOpenDrive")),
      aAdminAutoDrives(make(owner, "aAdminAutoDrives")),
      aAutoMount(make(owner, "aAutoMount")),
      aInsert(make(owner, "aInsert")),
      aRemove(make(owner, "aRemove")),
      aEncryptImage(make(owner, "aEncryptImage")),
      aDecryptImage(make(owner, "aDecryptImage")),
      aChangeImageKey(make(owner, "aChangeImageKey")),
      aCreateDrive(make(owner, "aCreateDrive")),
      aBenchmark(make(owner, "aBenchmark")),
      aNewPasswords(make(owner, "aNewPasswords")),
      aOpenPasswords(make(owner, "aOpenPasswords")),
      aOpenLast(make(owner, "aOpenLast")),
      aSavePasswords(make(owner, "aSavePasswords")),
      aClosePasswords(make(owner, "aClosePasswords")),
      aAddPassword(make(owner, "aAddPassword")),
      aEditPassword(make(owner, "aEditPassword")),
      aDelPassword(make(owner, "aDelPassword")),
      aHidePassword(make(owner, "aHidePassword")),
      aChangeListPswd(make(owner, "aChangeListPswd")),
      aCopyPswd(make(owner, "aCopyPswd")),
      aKeyDuplicate(make(owner, "aKeyDuplicate")),
      aKeyRepair(make(owner, "aKeyRepair")),
      aCertRepair(make(owner, "aCertRepair")),
      aCertDelete(make(owner, "aCertDelete")),
      aAddFile(make(owner, "aAddFile")),
      aRmvFiles(make(owner, "aRmvFiles")),
      aRmvAllFiles(make(owner, "aRmvAllFiles")),
      aAddToTrash(make(owner, "aAddToTrash")),
      aRmvFromTrash(make(owner, "aRmvFromTrash")),
      aClearTrash(make(owner, "aClearTrash")),
      aSecureDeleteFiles(make(owner, "aSecureDeleteFiles")),
      aSaveSettings(make(owner, "aSaveSettings")),
      aUndoSettings(make(owner, "aUndoSettings")),
      aOpenFile(make(owner, "aOpenFile")),
      aSaveFile(make(owner, "aSaveFile")),
      aCloseFile(make(owner, "aCloseFile")),
      aAddAttachment(make(owner, "aAddAttachment")),
      aRmvAttachment(make(owner, "aRmvAttachment")),
      aRmvAllAttachments(make(owner, "aRmvAllAttachments")),
      aViewAttachments(make(owner, "aViewAttachments")),
      aSaveAttachment(make(owner, "aSaveAttachment")),
      aSaveAllAttachments(make(owner, "aSaveAllAttachments")) {}

}  // namespace sablewarden::ui
