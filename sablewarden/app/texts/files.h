// Ids of the language texts of the file page, the crypt window of its runs and the
// secure-delete page (the runs' own texts are in common/crypt_run.h).
#pragma once

namespace sablewarden::txt::files {

inline constexpr int EncryptFiles = 223;       // tab, start button and the crypt window's caption
inline constexpr int DecryptFiles = 224;
inline constexpr int SaveEncryptedIn = 225;
inline constexpr int SaveDecryptedIn = 226;
inline constexpr int DeleteAfterEncrypting = 227;
inline constexpr int DeleteAfterDecrypting = 228;
inline constexpr int NoSwitchWhileEncrypting = 231;
inline constexpr int NoSwitchWhileDecrypting = 232;
inline constexpr int StatusColumn = 310;
inline constexpr int SizeHeader = 311;  // the third column (sizes) outside a run
inline constexpr int OptionsHeading = 428;
inline constexpr int UseFlingsealSettings = 444;
inline constexpr int CheckPassword = 445;
inline constexpr int MarkAsEncrypted = 446;    // also the drop target's settings
inline constexpr int FileColumn = 494;
inline constexpr int FolderColumn = 495;
inline constexpr int SizeColumn = 496;
inline constexpr int EncryptDecryptTabs = 497;  // the two tabs, one per line
inline constexpr int LogNotShown = 2930;        // the log could not be shown; where it is (%s)
// "save in a folder" is chosen, but no folder is given: on the page, or in the drop
// target's settings that the page uses
inline constexpr int NoTargetFolder = 3900;
inline constexpr int NoTargetFolderInSettings = 3901;

// the secure-delete page
inline constexpr int OneFile = 306;
inline constexpr int ManyFiles = 307;
inline constexpr int SecondPart = 308;
inline constexpr int SecureDeleteCaption = 309;
inline constexpr int Wiping = 312;
inline constexpr int Counting = 313;
inline constexpr int FirstEstimate = 314;
// overwriting cannot guarantee erasure on SSDs and copy-on-write or journaling systems
inline constexpr int MediaWarning = 2910;
// "%d files have further names ... overwrite them too?"
inline constexpr int HardLinkQuestion = 2911;
// the summary's headline; the reasons of its lines are common::wipe_text
inline constexpr int Summary = 2912;
// what a cancel does: the file being overwritten is finished, the files after it stay
inline constexpr int CancelTaken = 2941;

}  // namespace sablewarden::txt::files
