// The real prompter: the three password windows, the suite's message box and Qt's file
// dialogs. One instance per program, made at start with the main window as parent.
#pragma once

#include <QPointer>
#include <memory>

#include "app/prompter.h"

class QWidget;

namespace sablewarden::app {
class TextService;
}

namespace sablewarden::ui {

class TPasswordDlg;
class TNewPswdDlg;
class TChangePasswordDlg;

class WidgetPrompter final : public app::Prompter {
public:
    // texts: the password windows' captions; they live at least as long as the prompter.
    explicit WidgetPrompter(const app::TextService& texts, QWidget* parent = nullptr);
    ~WidgetPrompter() override;

    app::PasswordAnswer askPassword(int retry, const QString& prompt) override;
    app::NewPasswordAnswer askNewPassword(std::string_view current) override;
    app::ChangePasswordAnswer changePassword(const app::ChangePasswordRequest& request) override;
    app::MessageAnswer message(const app::MessageRequest& request) override;
    app::FileAnswer openFile(const app::FileRequest& request) override;
    app::FileAnswer saveFile(const app::FileRequest& request) override;
    std::optional<QString> chooseFolder(const QString& title, const QString& folder) override;

    // The windows, made on first use (tests reach them through the dialog hook).
    TPasswordDlg& passwordDlg();
    TNewPswdDlg& newPasswordDlg();
    TChangePasswordDlg& changePasswordDlg();

private:
    app::FileAnswer fileDialog(const app::FileRequest& request, bool save);

    const app::TextService& texts_;
    QPointer<QWidget> parent_;
    std::unique_ptr<TPasswordDlg> password_;
    std::unique_ptr<TNewPswdDlg> newPassword_;
    std::unique_ptr<TChangePasswordDlg> changePassword_;
};

}  // namespace sablewarden::ui
