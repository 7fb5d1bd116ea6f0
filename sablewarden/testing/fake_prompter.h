// A prompter for tests: answers come from queues the test fills beforehand; every
// request is recorded. An empty queue answers "cancelled" and counts as unexpected.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/prompter.h"

namespace sablewarden::testing {

class FakePrompter : public app::Prompter {
public:
    // A scripted answer of a password window; nullopt = the user cancelled.
    void queuePassword(std::optional<std::string> password) { passwords_.push_back(std::move(password)); }
    void queueNewPassword(std::optional<std::string> password) { newPasswords_.push_back(std::move(password)); }
    struct ChangeScript {
        bool ok = true;
        std::string oldPassword, newPassword;
        QString imageFile;
    };
    void queueChangePassword(ChangeScript s) { changes_.push_back(std::move(s)); }
    void queueMessage(app::MessageResult result, bool dontShowAgain = false) {
        messages_.push_back(app::MessageAnswer{result, dontShowAgain});
    }
    void queueOpenFile(app::FileAnswer a) { opens_.push_back(std::move(a)); }
    void queueSaveFile(app::FileAnswer a) { saves_.push_back(std::move(a)); }
    void queueFolder(std::optional<QString> folder) { folders_.push_back(std::move(folder)); }

    // What was asked, in order.
    struct PasswordAsk {
        int retry;
        QString prompt;
    };
    std::vector<PasswordAsk> passwordAsks;
    int newPasswordAsks = 0;
    // What each new-password window held when it opened (the current password).
    std::vector<std::string> newPasswordPrefills;
    std::vector<app::ChangePasswordRequest> changeAsks;
    std::vector<app::MessageRequest> messages;
    std::vector<app::FileRequest> openAsks, saveAsks;
    std::vector<QString> folderAsks;
    // Requests that found no scripted answer.
    int unexpected = 0;
    // Whether every scripted answer was used.
    bool allAnswered() const;

    app::PasswordAnswer askPassword(int retry, const QString& prompt) override;
    app::NewPasswordAnswer askNewPassword(std::string_view current) override;
    app::ChangePasswordAnswer changePassword(const app::ChangePasswordRequest& request) override;
    app::MessageAnswer message(const app::MessageRequest& request) override;
    app::FileAnswer openFile(const app::FileRequest& request) override;
    app::FileAnswer saveFile(const app::FileRequest& request) override;
    std::optional<QString> chooseFolder(const QString& title, const QString& folder) override;

private:
    std::deque<std::optional<std::string>> passwords_, newPasswords_;
    std::deque<ChangeScript> changes_;
    std::deque<app::MessageAnswer> messages_;
    std::deque<app::FileAnswer> opens_, saves_;
    std::deque<std::optional<QString>> folders_;
};

}  // namespace sablewarden::testing
