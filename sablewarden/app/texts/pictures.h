// Ids of the language texts of the page that hides attachments in pictures.
#pragma once

namespace sablewarden::txt::pictures {

inline constexpr int PictureLabel = 474;
inline constexpr int AttachmentsLabel = 475;
inline constexpr int CompressionChoices = 483;  // one level per line
inline constexpr int NoPicture = 305;           // the information line without a picture
inline constexpr int PictureInfo = 328;         // "%d x %d", room for "%.0f" bytes
inline constexpr int ArchiveError = 303;
inline constexpr int OpenPictureTitle = 324;
inline constexpr int SavePictureTitle = 325;
inline constexpr int SaveAttachmentTitle = 326;
inline constexpr int ChooseAttachmentFolder = 327;
inline constexpr int BytesFree = 329;
inline constexpr int NotAttached = 331;
// "%s does not fit ...": the file, the bytes needed, the bytes the picture holds, the bytes free
inline constexpr int DoesNotFit = 2942;
inline constexpr int SaveChanges = 332;
inline constexpr int AttachmentFilter = 333;
inline constexpr int PictureFilter = 334;
inline constexpr int BitmapFilter = 335;
inline constexpr int NoFolders = 671;
inline constexpr int ContainerNote = 674;
inline constexpr int RepackTooLarge = 675;
inline constexpr int PictureUnusable = 676;   // could not be read (the reason follows)
inline constexpr int PictureTooSmall = 3904;  // "%s": the file, "%d x %d": its pixels
inline constexpr int ContainerDamaged = 677;
inline constexpr int SaveWithoutPassword = 678;  // the password was removed: save unprotected?
inline constexpr int CompressionLabel = 3601;

// Why an attachment step failed (see ArchiveReason).
inline constexpr int ZipOther = 3700;       // "ZIP error %d": a code without a text of its own
inline constexpr int ZipFirstReason = 3701;  // the texts of the ZIP library's codes 1 ...
inline constexpr int ZipLastReason = 3732;   // ... to 32, in the order of its codes
inline constexpr int UnusableName = 3740;    // "%s": the name
inline constexpr int NameTaken = 3741;       // "%s": the name
inline constexpr int UnusableEntryName = 3742;
inline constexpr int TwoEntries = 3743;      // "%s": the name
inline constexpr int EntriesTooLarge = 3744;
inline constexpr int EntryDamaged = 3745;    // "%s": the name
inline constexpr int NoSuchAttachment = 3746;  // "%s": the name
inline constexpr int FileNotReadOrWritten = 3747;  // a file step failed for a reason not known
inline constexpr int NotAPicture = 3748;     // "%s": the file
inline constexpr int PictureDamaged = 3749;  // "%s": the file

}  // namespace sablewarden::txt::pictures
