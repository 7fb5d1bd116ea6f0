// A prompter that answers from a script and records what was asked.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/prompter.h"

namespace testprompt {

using namespace sablewarden::app;

class ScriptedPrompter final : public Prompter {
public:
    // std::nullopt = cancel.
    std::deque<std::optional<std::string>> passwords;     // askPassword
    std::deque<std::optional<std::string>> newPasswords;  // changePassword
    std::deque<std::optional<QString>> folders;           // chooseFolder
    MessageResult messageResult = MessageResult::Ok;

    struct Asked {
        int retry;
        QString prompt;
    };
    std::vector<Asked> passwordPrompts;
    std::vector<ChangePasswordRequest> changeRequests;
    std::vector<MessageRequest> messages;
    std::vector<QString> folderTitles;

    PasswordAnswer askPassword(int retry, const QString& prompt) override {
        passwordPrompts.push_back({retry, prompt});
        PasswordAnswer a;
        if (passwords.empty()) {
            ADD_FAILURE() << "unexpected password prompt";
            return a;
        }
        auto next = passwords.front();
        passwords.pop_front();
        if (next) {
            a.ok = true;
            a.password = Secret(*next);
        }
        return a;
    }
    NewPasswordAnswer askNewPassword(std::string_view) override {
        ADD_FAILURE() << "unexpected new-password prompt";
        return {};
    }
    ChangePasswordAnswer changePassword(const ChangePasswordRequest& request) override {
        changeRequests.push_back(request);
        ChangePasswordAnswer a;
        if (newPasswords.empty()) {
            ADD_FAILURE() << "unexpected change-password prompt";
            return a;
        }
        auto next = newPasswords.front();
        newPasswords.pop_front();
        if (next) {
            a.ok = true;
            a.newPassword = Secret(*next);
        }
        return a;
    }
    MessageAnswer message(const MessageRequest& request) override {
        messages.push_back(request);
        return {messageResult, false};
    }
    FileAnswer openFile(const FileRequest&) override { return {}; }
    FileAnswer saveFile(const FileRequest&) override { return {}; }
    std::optional<QString> chooseFolder(const QString& title, const QString&) override {
        folderTitles.push_back(title);
        if (folders.empty()) return std::nullopt;
        auto next = folders.front();
        folders.pop_front();
        return next;
    }
};

}  // namespace testprompt
