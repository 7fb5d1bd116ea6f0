// The main window's actions, one member each, made once and named after their components
// (the object names that the window's caption table and the tests use). The window puts
// them into its menus, task panes and keys, and hands each page the ones it runs as a
// typed set (DrivesPageActions, PasswordPageActions, ...).
#pragma once

class QAction;
class QObject;

namespace sablewarden::ui {

struct MainActions {
    // Makes every action as a child of owner (the main window), without texts or keys.
    explicit MainActions(QObject* owner);

    // the frame
    QAction *aQuit, *aClose, *aHelp, *aUpdate, *aKestrix, *aAbout, *aSelectAll;
    // the pages the task panes and menus lead to
    QAction *aAdminDrives, *aCreateDrives, *aEncryptFiles, *aDecryptFiles, *aAdminKeys, *aSettings, *aSecureDelete,
        *aHideFiles;
    // drives
    QAction *aDrive, *aDriveMount, *aSelectImage, *aProperties, *aUnmountAll, *aOpenDrive, *aAdminAutoDrives,
        *aAutoMount, *aInsert, *aRemove;
    // the image commands of the drives menu
    QAction *aEncryptImage, *aDecryptImage, *aChangeImageKey;
    // drive creation
    QAction *aCreateDrive, *aBenchmark;
    // password lists
    QAction *aNewPasswords, *aOpenPasswords, *aOpenLast, *aSavePasswords, *aClosePasswords, *aAddPassword,
        *aEditPassword, *aDelPassword, *aHidePassword, *aChangeListPswd, *aCopyPswd;
    // certificates and keys
    QAction *aKeyDuplicate, *aKeyRepair, *aCertRepair, *aCertDelete;
    // file encryption
    QAction *aAddFile, *aRmvFiles, *aRmvAllFiles;
    // secure delete
    QAction *aAddToTrash, *aRmvFromTrash, *aClearTrash, *aSecureDeleteFiles;
    // settings
    QAction *aSaveSettings, *aUndoSettings;
    // attachments hidden in pictures
    QAction *aOpenFile, *aSaveFile, *aCloseFile, *aAddAttachment, *aRmvAttachment, *aRmvAllAttachments,
        *aViewAttachments, *aSaveAttachment, *aSaveAllAttachments;
};

}  // namespace sablewarden::ui
