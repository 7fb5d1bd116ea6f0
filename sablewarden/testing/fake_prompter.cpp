#include "testing/fake_prompter.h"

namespace sablewarden::testing {

namespace {
template <class Q>
bool take(Q& queue, typename Q::value_type& out, int& unexpected) {
    if (queue.empty()) {
        ++unexpected;
        return false;
    }
    out = std::move(queue.front());
    queue.pop_front();
    return true;
}
}  // namespace

bool FakePrompter::allAnswered() const {
    return passwords_.empty() && newPasswords_.empty() && changes_.empty() && messages_.empty() &&
           opens_.empty() && saves_.empty() && folders_.empty();
}

app::PasswordAnswer FakePrompter::askPassword(int retry, const QString& prompt) {
    passwordAsks.push_back({retry, prompt});
    std::optional<std::string> p;
    app::PasswordAnswer a;
    if (take(passwords_, p, unexpected) && p) {
        a.ok = true;
        a.password = app::Secret(*p);
    }
    return a;
}

app::NewPasswordAnswer FakePrompter::askNewPassword(std::string_view current) {
    ++newPasswordAsks;
    newPasswordPrefills.emplace_back(current);
    std::optional<std::string> p;
    app::NewPasswordAnswer a;
    if (take(newPasswords_, p, unexpected) && p) {
        a.ok = true;
        a.password = app::Secret(*p);
    }
    return a;
}

app::ChangePasswordAnswer FakePrompter::changePassword(const app::ChangePasswordRequest& request) {
    changeAsks.push_back(request);
    ChangeScript s;
    app::ChangePasswordAnswer a;
    if (take(changes_, s, unexpected) && s.ok) {
        a.ok = true;
        if (request.askOldPassword) a.oldPassword = app::Secret(s.oldPassword);
        a.newPassword = app::Secret(s.newPassword);
        if (request.askImageFile) a.imageFile = s.imageFile;
    }
    return a;
}

app::MessageAnswer FakePrompter::message(const app::MessageRequest& request) {
    messages.push_back(request);
    app::MessageAnswer a;
    if (!take(messages_, a, unexpected)) return app::MessageAnswer{};
    if (!request.withCheckBox) a.dontShowAgain = false;
    return a;
}

app::FileAnswer FakePrompter::openFile(const app::FileRequest& request) {
    openAsks.push_back(request);
    app::FileAnswer a;
    if (!take(opens_, a, unexpected)) return {};
    return a;
}

app::FileAnswer FakePrompter::saveFile(const app::FileRequest& request) {
    saveAsks.push_back(request);
    app::FileAnswer a;
    if (!take(saves_, a, unexpected)) return {};
    return a;
}

std::optional<QString> FakePrompter::chooseFolder(const QString& title, const QString&) {
    folderAsks.push_back(title);
    std::optional<QString> f;
    if (!take(folders_, f, unexpected)) return std::nullopt;
    return f;
}

}  // namespace sablewarden::testing
