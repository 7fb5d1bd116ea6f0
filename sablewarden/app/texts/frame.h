// Ids of the language texts of the main window's frame: menus, task panes, the actions
// (every command of the window, also where a page shows it), the page headings and the
// messages of the window's life cycle.
#pragma once

namespace sablewarden::txt::frame {

// menus and their entries
inline constexpr int MenuFile = 336;
inline constexpr int MenuEdit = 337;
inline constexpr int MenuLanguage = 339;
inline constexpr int MenuHelp = 340;
inline constexpr int MenuDrives = 3750;    // the menu's own, with its access key
inline constexpr int MenuSettings = 3751;  // the menu's own, with its access key
inline constexpr int MenuKeys = 353;
inline constexpr int MenuEncrypt = 354;
inline constexpr int MenuDecrypt = 355;
inline constexpr int MenuAddPassword = 359;
inline constexpr int MenuEditPassword = 360;
inline constexpr int MenuDeletePassword = 361;
inline constexpr int Settings = 363;          // menu entry and task pane
inline constexpr int MenuManageExisting = 366;
inline constexpr int UnmountDrive = 368;      // menu and notification-area submenu
inline constexpr int MenuCreateNew = 370;
inline constexpr int ShowWindow = 239;        // notification-area entry while hidden
inline constexpr int HideWindow = 240;        // ... while shown

// task panes and the heading of the context help
inline constexpr int FilesPane = 415;
inline constexpr int KeysPane = 416;
inline constexpr int FilesPaneEncrypt = 356;
inline constexpr int FilesPaneDecrypt = 357;
inline constexpr int FilesPaneSecureDelete = 358;
inline constexpr int HintHeading = 417;

// page headings
inline constexpr int ManageDrivesHeading = 418;
inline constexpr int CreateDriveHeading = 419;
inline constexpr int EncryptFilesHeading = 420;
inline constexpr int PasswordsAndKeysHeading = 421;
inline constexpr int SettingsHeading = 422;
inline constexpr int SecureDeleteHeading = 423;

// actions
inline constexpr int NewPasswordList = 341;
inline constexpr int OpenLastList = 342;
inline constexpr int OpenPasswordList = 343;
inline constexpr int SavePasswordList = 344;
inline constexpr int ClosePasswordList = 345;
inline constexpr int ManageKeys = 346;
inline constexpr int EncryptFiles = 347;
inline constexpr int DecryptFiles = 348;
inline constexpr int HideFilesInPictures = 349;
inline constexpr int SecureDelete = 350;
inline constexpr int Close = 351;
inline constexpr int Quit = 352;
inline constexpr int SelectAll = 362;
inline constexpr int MountDrive = 364;
inline constexpr int SelectImage = 365;
inline constexpr int MountAutomatically = 367;
inline constexpr int UnmountAll = 369;
inline constexpr int ChangeImagePassword = 371;
inline constexpr int EncryptImage = 372;
inline constexpr int DecryptImage = 373;
inline constexpr int Properties = 374;
inline constexpr int AddEntry = 375;
inline constexpr int EditEntry = 376;
inline constexpr int DeleteEntry = 377;
inline constexpr int SettingsAction = 378;
inline constexpr int ManageDrives = 379;
inline constexpr int CreateDrives = 380;
inline constexpr int Help = 381;
inline constexpr int CheckForUpdates = 382;
inline constexpr int MakerOnTheWeb = 383;
inline constexpr int About = 385;
inline constexpr int Mount = 386;
inline constexpr int HidePassword = 387;
inline constexpr int DuplicateKeyFile = 388;
inline constexpr int RestoreKeyFile = 389;
inline constexpr int RestoreCertificate = 390;
inline constexpr int DeleteCertificate = 391;
inline constexpr int Remove = 392;
inline constexpr int Insert = 393;
inline constexpr int OpenDrive = 394;
inline constexpr int OpenPicture = 395;
inline constexpr int SavePicture = 396;
inline constexpr int ClosePicture = 397;
inline constexpr int AddAttachment = 398;
inline constexpr int RemoveAttachment = 399;
inline constexpr int RemoveAllAttachments = 400;
inline constexpr int ViewAttachments = 401;
inline constexpr int SaveAttachment = 402;
inline constexpr int SaveAllAttachments = 403;
inline constexpr int SaveSettings = 404;
inline constexpr int UndoChanges = 405;
inline constexpr int SecurelyDeleteFiles = 406;
inline constexpr int AddFiles = 407;
inline constexpr int RemoveFiles = 408;
inline constexpr int RemoveAllFiles = 409;
inline constexpr int ChangeListPassword = 410;
inline constexpr int CopyPassword = 411;
inline constexpr int AutoMountedDrives = 412;
inline constexpr int CreateDrive = 413;
inline constexpr int SpeedTest = 414;

// messages of the window's life cycle
inline constexpr int SettingsUnreadable = 178;
inline constexpr int LanguageFileSkipped = 2932;  // "%s": the file; at the first show
inline constexpr int DriverNotRunning = 289;      // status bar
inline constexpr int LibraryNotFound = 277;
inline constexpr int LibraryDamaged = 278;
inline constexpr int Reinstall = 279;
inline constexpr int HelpNotShown = 2931;         // no program shows the help; its file (%s)

}  // namespace sablewarden::txt::frame
