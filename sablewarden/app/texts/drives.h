// Ids of the language texts of the drives page, its drive list and its dialogs.
#pragma once

namespace sablewarden::txt::drives {

inline constexpr int DriveColumn = 484;
inline constexpr int ImageColumn = 485;
inline constexpr int SizeColumn = 486;
inline constexpr int FreeColumn = 487;
inline constexpr int EncryptionColumn = 488;
inline constexpr int MountAsCdRom = 443;

// the drive list
inline constexpr int DiskImage = 127;
inline constexpr int CdImage = 128;
inline constexpr int NetworkImage = 129;
inline constexpr int PortableImage = 130;
inline constexpr int Mount = 149;
inline constexpr int Unmount = 150;
inline constexpr int NotEncrypted = 572;
inline constexpr int ReadOnlyMark = 3021;      // the drive list's short form of FolderReadOnly

// mounting and unmounting
inline constexpr int AlreadyMounted = 131;     // "This image is already mounted."
inline constexpr int PathTooLong = 132;
inline constexpr int CannotUnmount = 169;
inline constexpr int OtherLetter = 578;        // "%s is taken ... mounted as %s."
inline constexpr int PasswordDoesNotFit = 3000;
inline constexpr int NoFolder = 3001;          // "%s:" works at block level, no folder (%s)
inline constexpr int HeldBy = 3002;            // "Used by: %s"
inline constexpr int UnknownReason = 3003;
inline constexpr int LabelFailed = 3004;
inline constexpr int NotAnImage = 3005;        // "%s": the file
inline constexpr int FolderNotOpened = 3010;   // "%s": the folder, "%s:" the drive
inline constexpr int FolderReadOnly = 3020;    // the folder could only be mounted read only
inline constexpr int FolderInUse = 3022;       // the folder could not be released
// why a folder view could not be made or released (after NoFolder or a failed relabel)
inline constexpr int NotALetter = 3030;
inline constexpr int DriveNotMounted = 3031;
inline constexpr int WrongDevice = 3032;
inline constexpr int NoFileSystem = 3033;
inline constexpr int CannotMakeFolder = 3034;
inline constexpr int NoDriver = 3035;
inline constexpr int DriverFailed = 3036;
inline constexpr int CannotRelease = 3037;
inline constexpr int DriverDidNotEnd = 3038;
inline constexpr int DeviceNotFreed = 3039;

// the properties dialog
inline constexpr int DriveProperties = 542;
inline constexpr int VolumeLabel = 543;
inline constexpr int FileSystem = 544;
inline constexpr int Encryption = 545;
inline constexpr int UsedSpace = 546;
inline constexpr int FreeSpace = 547;
inline constexpr int Capacity = 548;

// the delete dialog
inline constexpr int RemoveEntryOnly = 574;
inline constexpr int DeleteImageToo = 575;
inline constexpr int RemoveImageDrive = 576;
inline constexpr int DeleteKeyToo = 586;
inline constexpr int RemoveKeyDrive = 587;

}  // namespace sablewarden::txt::drives
