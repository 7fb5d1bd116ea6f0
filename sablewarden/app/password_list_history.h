// The history of the password lists ("PasswordList.lst" in the data folder) as the main
// window's life cycle uses it: read at start, written at exit. The window makes the real
// one over the password page's model; tests give their own.
#pragma once

#include <functional>

#include "app/list_files.h"

namespace sablewarden::app {

class PasswordListModel;

class PasswordListHistory {
public:
    virtual ~PasswordListHistory() = default;

    // Reads the history; how the file was found decides whether it may be written.
    virtual ListLoad load() = 0;
    // Writes the history (or removes its file when the settings keep none).
    virtual void save() = 0;
};

// The history held by the password page's model.
class ModelPasswordListHistory final : public PasswordListHistory {
public:
    struct Needs {
        // The page's model; null while there is no password page.
        std::function<PasswordListModel*()> model;
    };
    explicit ModelPasswordListHistory(Needs needs) : needs_(std::move(needs)) {}

    ListLoad load() override;
    void save() override;

private:
    PasswordListModel* model() const { return needs_.model ? needs_.model() : nullptr; }
    Needs needs_;
};

}  // namespace sablewarden::app
