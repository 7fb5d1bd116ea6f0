// Ids of the language texts that windows of several areas share (buttons, field labels,
// file choosers, the questions about existing files). The texts are in the language
// files (resources/lang/strings_*.txt); a window looks them up through TextService.
#pragma once

namespace sablewarden::txt::shared {

// buttons
inline constexpr int Ok = 500;
inline constexpr int Cancel = 501;
inline constexpr int Select = 432;      // "Select..."
inline constexpr int Back = 437;
inline constexpr int CancelTask = 434;  // stops a task that runs on a page

// field labels and frames
inline constexpr int PasswordLabel = 463;
inline constexpr int ConfirmationLabel = 464;
inline constexpr int KeyFileLabel = 465;
inline constexpr int ImageFileLabel = 458;
inline constexpr int ImageFrame = 424;
inline constexpr int NameLabel = 523;
inline constexpr int TypeLabel = 525;
inline constexpr int DetailsFrame = 427;
inline constexpr int Drives = 338;       // menu, task pane and frames
inline constexpr int AutomaticLetter = 256;  // first entry of the drive-letter boxes
inline constexpr int ExtraPassword = 442;

// tree columns
inline constexpr int NameColumn = 489;
inline constexpr int TypeColumn = 490;
inline constexpr int CreatedColumn = 491;
inline constexpr int ChangedColumn = 492;
inline constexpr int Today = 182;        // a date of today in a tree

// file choosers and existing files
inline constexpr int SelectFile = 139;
inline constexpr int SelectImageTitle = 134;
inline constexpr int AllFilesFilter = 143;
inline constexpr int ImageFilter = 144;  // disk image, ISO image, all files
inline constexpr int ImagesFilter = 146;  // images (both kinds), all files
inline constexpr int ChooseFolder = 304;
inline constexpr int FileExistsHeader = 152;
inline constexpr int FileExists = 165;
inline constexpr int ReplaceIt = 166;
inline constexpr int ReplaceNamedFile = 268;  // "%s": the file
inline constexpr int FileNotFound = 168;      // "%s": the file
inline constexpr int PasswordHeader = 154;    // heading of password questions
inline constexpr int WrongPassword = 171;
inline constexpr int WrongPasswordHeader = 2921;  // heading over WrongPassword

// the estimates of long runs
inline constexpr int TimeLeft = 315;
inline constexpr int Days = 316;
inline constexpr int Day = 317;
inline constexpr int Hours = 318;
inline constexpr int Hour = 319;
inline constexpr int Minutes = 320;
inline constexpr int Minute = 321;
inline constexpr int Seconds = 322;
inline constexpr int AlmostDone = 323;

// messages
inline constexpr int NoPasswordEntered = 161;
inline constexpr int ServiceNotRunning = 247;  // the virtual drive service is not running

}  // namespace sablewarden::txt::shared
