// Ids of the language texts of the settings page.
#pragma once

namespace sablewarden::txt::settings {

inline constexpr int AccessPasswordFrame = 429;
inline constexpr int PasswordListsFrame = 430;
inline constexpr int FlingsealFrame = 431;
inline constexpr int ChangeAccessPassword = 435;
inline constexpr int ChangeFlingsealPassword = 436;
inline constexpr int UseAccessPassword = 447;
inline constexpr int ForSettingsOnly = 448;
inline constexpr int ClosePasswordLists = 449;
inline constexpr int KeepPasswordListHistory = 450;
inline constexpr int SaveAutomatically = 451;
inline constexpr int KeepImageHistory = 452;
inline constexpr int ClearSwapFile = 453;
inline constexpr int UseFlingseal = 454;
inline constexpr int DeleteFilesAfterwards = 455;
inline constexpr int UseEncryptFolder = 456;
inline constexpr int UseDecryptFolder = 457;
inline constexpr int TargetFolderLabel = 471;  // also the wizard's summary page
inline constexpr int MinutesLabel = 473;
inline constexpr int OldPasswordLabel = 478;
inline constexpr int NewPasswordLabel = 479;

inline constexpr int SettingsNotSaved = 177;   // "The settings could not be saved."
inline constexpr int FlingsealMissing = 248;   // "The program Flingseal was not found."

}  // namespace sablewarden::txt::settings
