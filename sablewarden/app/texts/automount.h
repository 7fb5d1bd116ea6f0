// Ids of the language texts of the auto-mount list's two dialogs.
#pragma once

namespace sablewarden::txt::automount {

inline constexpr int Header = 499;
inline constexpr int Hint = 498;
inline constexpr int AddHeader = 567;
inline constexpr int EditHeader = 568;
inline constexpr int AtStartBox = 569;          // also the wizard's last page
inline constexpr int LetterLabel = 570;         // also the creation page and the wizard
inline constexpr int StartProgramFrame = 571;
inline constexpr int DeleteFailed = 573;
inline constexpr int ConfirmDeleteImage = 577;
inline constexpr int ConfirmDeleteCertificate = 588;
inline constexpr int StartPrograms = 629;       // the fixed entries of the start-program lists, one per line
inline constexpr int StartFileFilter = 630;
// texts of this program's own
inline constexpr int ListUnreadable = 3200;
inline constexpr int ListDamaged = 3201;
inline constexpr int ListNotSaved = 3202;
inline constexpr int NoKeyFileCopy = 3203;
inline constexpr int NoImage = 3204;
inline constexpr int ImageNotThere = 3205;  // "%s": the typed image that does not exist

}  // namespace sablewarden::txt::automount
