// Text ids of the password windows.
#pragma once

namespace sablewarden::ui::pwtext {

constexpr int OkButton = 500;
constexpr int CancelButton = 501;
constexpr int PasswordLabel = 539;           // TPasswordDlg
constexpr int NewPasswordCaption = 537;      // TNewPswdDlg window caption
constexpr int EnterNewPasswordHeader = 538;
constexpr int NewPasswordFrame = 521;
constexpr int PasswordField = 463;
constexpr int ConfirmationField = 464;
constexpr int NewPasswordExplanation = 330;  // LangString
constexpr int ChangePasswordCaption = 518;   // TChangePasswordDlg
constexpr int ChangePasswordHeader = 519;
constexpr int ImageFrame = 424;
constexpr int OldPasswordFrame = 520;
constexpr int SelectButton = 432;

}  // namespace sablewarden::ui::pwtext
