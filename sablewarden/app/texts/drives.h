// Ids of the language texts of the drives page and its dialogs that the window sets
// itself (the drive list's own texts are in app/drives_model.h, drive_text).
#pragma once

namespace sablewarden::txt::drives {

inline constexpr int DriveColumn = 484;
inline constexpr int ImageColumn = 485;
inline constexpr int SizeColumn = 486;
inline constexpr int FreeColumn = 487;
inline constexpr int EncryptionColumn = 488;
inline constexpr int MountAsCdRom = 443;

}  // namespace sablewarden::txt::drives
