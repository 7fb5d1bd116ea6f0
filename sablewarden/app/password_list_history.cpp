/*
 * Forwards load and save to the password lists' model; with no model, load reports Missing and
 * save does nothing.
 */
#include "app/password_list_history.h"

#include "app/password_list.h"

namespace sablewarden::app {

ListLoad ModelPasswordListHistory::load() {
    PasswordListModel* m = model();
    return m ? m->LoadListHistory() : ListLoad::Missing;
}

void ModelPasswordListHistory::save() {
    if (PasswordListModel* m = model()) m->SaveListHistory();
}

}  // namespace sablewarden::app
