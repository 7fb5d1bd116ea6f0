// The history of the password lists ("PasswordList.lst" in the data folder) as the main
// window's life cycle uses it: read at start, written at exit. The real one is made at
// start over the password lists' model; tests give their own.
#pragma once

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

// The history held by the password lists' model (null: none, nothing is read or written).
class ModelPasswordListHistory final : public PasswordListHistory {
public:
    explicit ModelPasswordListHistory(PasswordListModel* model) : model_(model) {}

    ListLoad load() override;
    void save() override;

private:
    PasswordListModel* model() const { return model_; }
    PasswordListModel* model_;
};

}  // namespace sablewarden::app
