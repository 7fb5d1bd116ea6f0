/*
 * Turns what was typed and which parts are asked for into plain window states, the change dialog's
 * layout and the shake's positions, so the windows only apply the results.
 */
#include "app/password_rules.h"

#include "common/helpers.h"

namespace sablewarden::app {

NewPasswordState NewPasswordRule(std::string_view password, std::string_view confirmation) {
    NewPasswordState s;
    s.mismatchWarning = password != confirmation;
    s.qualityVisible = !password.empty();
    s.qualityColour = common::PasswordQualityColor(password);
    s.okEnabled = !s.mismatchWarning;
    return s;
}

ChangePasswordState ChangePasswordRule(const ChangePasswordInputs& in) {
    ChangePasswordState s;
    // Unlike NewPasswordRule, an empty new password counts as a mismatch here, so two empty
    // entries keep OK disabled.
    s.mismatchWarning = in.newPassword != in.confirmation || in.newPassword.empty();
    s.qualityVisible = !in.newPassword.empty();
    s.qualityColour = common::PasswordQualityColor(in.newPassword);
    s.okEnabled = !s.mismatchWarning;
    if (in.askOldPassword && in.oldPassword.empty()) s.okEnabled = false;
    if (in.askImageFile && !(in.imageNamed && in.imageExists)) s.okEnabled = false;
    return s;
}

ChangePasswordLayout ChangePasswordLayoutFor(bool askOldPassword, bool askImageFile) {
    ChangePasswordLayout l;
    l.oldPasswordVisible = askOldPassword;
    l.height = askOldPassword ? 344 : 256;
    l.oldPasswordTop = 56;
    l.focus = askOldPassword ? ChangeFocus::OldPassword : ChangeFocus::NewPassword;
    // Asking for both gives height 344 + 72 = 416, old-password top 128 and focus on the image
    // file; asking for neither gives height 256.
    if (askImageFile) {
        l.height += 72;
        l.oldPasswordTop = 128;
        l.focus = ChangeFocus::ImageFile;
    }
    l.imageVisible = askImageFile;
    // Without the old-password part its top is 0, even after the image row moved it to 128.
    if (!askOldPassword) l.oldPasswordTop = 0;
    return l;
}

std::optional<int> Shake::tick() {
    if (done_) return std::nullopt;
    if (steps_ == 0) {
        done_ = true;
        return home_;
    }
    // From home 100: steps 10 gives 130, 9 gives 70, and so on alternating until steps 1 gives 70;
    // the next tick returns 100 and ends the shake.
    const int left = steps_ % 2 == 0 ? home_ + kDistance : home_ - kDistance;
    --steps_;
    return left;
}

std::vector<int> ShakePositions(int home) {
    std::vector<int> out;
    Shake s(home);
    while (auto p = s.tick()) out.push_back(*p);
    return out;
}

int ConfirmWarningTextId(int passwordLength) { return passwordLength != 0 ? 162 : 161; }

}  // namespace sablewarden::app
