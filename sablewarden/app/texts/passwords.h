// Ids of the language texts of the password windows (asking for a password, a new one,
// a change) and of the password-list page with its dialogs.
#pragma once

namespace sablewarden::txt::passwords {

// asking for a password
inline constexpr int PasswordPromptLabel = 539;

// a new password
inline constexpr int NewPasswordCaption = 537;
inline constexpr int EnterNewPasswordHeader = 538;
inline constexpr int NewPasswordFrame = 521;
inline constexpr int NewPasswordExplanation = 330;
inline constexpr int QualityHint = 158;        // "%s": one of the two below
inline constexpr int WeakPassword = 159;
inline constexpr int StrongPassword = 160;
inline constexpr int ConfirmationDiffers = 162;

// changing a password
inline constexpr int ChangePasswordCaption = 518;  // also the entry dialog's caption
inline constexpr int ChangePasswordHeader = 519;
inline constexpr int OldPasswordFrame = 520;

// the password-list page
inline constexpr int PasswordListLabel = 467;
inline constexpr int EntryNameLabel = 468;
inline constexpr int EntryTypeLabel = 469;
inline constexpr int CategoryLabel = 470;
inline constexpr int CommentLabel = 476;

// an entry of a list
inline constexpr int ValueLabel = 541;
inline constexpr int NewTypeLabel = 540;

// a new list
inline constexpr int NewListCaption = 528;
inline constexpr int NewListHeader = 529;
inline constexpr int NewListFrame = 530;
inline constexpr int ListNameLabel = 531;
inline constexpr int ListFileLabel = 532;
inline constexpr int ListFolderMissing = 2922;  // "%s": the folder

// the password lists
inline constexpr int ListFilter = 147;
inline constexpr int FileNotFoundHeader = 155;
inline constexpr int ListPasswordPrompt = 156;
inline constexpr int RemoveMissing = 170;
inline constexpr int StandardTypes = 183;       // the type list's standard lines
inline constexpr int ShowPassword = 184;
inline constexpr int HidePassword = 185;
inline constexpr int OpenList = 186;
inline constexpr int CloseList = 187;
inline constexpr int SaveList = 188;
inline constexpr int NewList = 189;
inline constexpr int ListNotSaved = 190;
inline constexpr int CannotOpen = 191;
inline constexpr int NotAList = 192;
// "%s": the list's file, whose password was right but whose list cannot be read whole
inline constexpr int ListDamaged = 3903;
inline constexpr int NewEntry = 193;
inline constexpr int EditEntry = 194;
inline constexpr int DeleteEntry = 195;         // "%s": the entry's name
inline constexpr int SaveChanges = 196;         // "%s": the list's name
inline constexpr int ClosesIn = 222;            // "%d": seconds
inline constexpr int Copied = 297;
inline constexpr int DefaultCategory = 301;
inline constexpr int NewCategory = 302;
inline constexpr int BadCategoryName = 2920;    // a category name with a backslash

}  // namespace sablewarden::txt::passwords
