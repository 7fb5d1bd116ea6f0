// The rules of the password windows, without windows: which parts are enabled and shown
// for what was typed, the colour of the strength mark, the window layout of the change
// dialog and the positions of the shake.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sablewarden::app {

// The state of the new-password window for its two entries.
struct NewPasswordState {
    bool mismatchWarning = false;  // iWarning1: the entries differ
    bool qualityVisible = false;   // iShortWarning1 / pShortWarning1: the first entry is not empty
    uint32_t qualityColour = 0;    // 0x00BBGGRR of PasswordQualityColor (first entry)
    bool okEnabled = false;        // btnOK: only when the entries are equal (two empty ones are)
};
NewPasswordState NewPasswordRule(std::string_view password, std::string_view confirmation);

// The inputs of the change-password window.
struct ChangePasswordInputs {
    bool askOldPassword = false;
    bool askImageFile = false;
    std::string_view oldPassword;
    std::string_view newPassword;
    std::string_view confirmation;
    bool imageNamed = false;   // eImage is not empty
    bool imageExists = false;  // and names an existing file
};
struct ChangePasswordState {
    bool mismatchWarning = false;  // the new entries differ or the new password is empty
    bool qualityVisible = false;
    uint32_t qualityColour = 0;
    bool okEnabled = false;
};
ChangePasswordState ChangePasswordRule(const ChangePasswordInputs& in);

// The change window's initial layout for the parts it shows.
enum class ChangeFocus { OldPassword, NewPassword, ImageFile };
struct ChangePasswordLayout {
    int height = 256;
    bool oldPasswordVisible = false;
    int oldPasswordTop = 0;  // design top of pOldPassword when shown
    bool imageVisible = false;
    ChangeFocus focus = ChangeFocus::NewPassword;
};
ChangePasswordLayout ChangePasswordLayoutFor(bool askOldPassword, bool askImageFile);

// The shake of the password window: ten moves, 30 pixels right of home on even remaining
// steps and left on odd ones (starting to the right), then back home.
class Shake {
public:
    static constexpr int kSteps = 10;
    static constexpr int kDistance = 30;
    explicit Shake(int home) : home_(home), steps_(kSteps) {}
    // The window's next left position, one per timer tick; nullopt once the shake has ended
    // (the last position returned is home).
    std::optional<int> tick();
    bool running() const { return !done_; }
    int home() const { return home_; }

private:
    int home_;
    int steps_;
    bool done_ = false;
};
// Every position a shake from home goes through, in order (ends with home).
std::vector<int> ShakePositions(int home);

// Text of the mismatch warning: 161 (nothing entered) or 162 (confirmation differs).
int ConfirmWarningTextId(int passwordLength);

}  // namespace sablewarden::app
