// Which of the main window's list files may be written at exit. A list whose file was
// there but could not be read (damaged, or not decryptable with this program's key) must
// never be replaced by the empty list the window holds instead: the user's file stays as
// it was. A list that was read, or whose file did not exist, is written as usual.
#pragma once

#include <array>
#include <cstddef>

namespace sablewarden::app {

enum class ListFile : size_t {
    AutoMount,     // "Automount.lst"
    MountList,     // "MountList.lst"
    ImageList,     // "ImageList.lst"
    Index,         // "Index.lst"
    PasswordList,  // "PasswordList.lst"
};
inline constexpr size_t kListFileCount = 5;

const char* ListFileName(ListFile list);

enum class ListLoad {
    NotTried,  // the list was never loaded (no disk library): nothing may be written
    Missing,   // no file: writing makes the first one
    Loaded,    // read as it was
    Failed,    // the file is there but could not be read: keep it untouched
};

class ListFileStates {
public:
    void set(ListFile list, ListLoad state) { states_[static_cast<size_t>(list)] = state; }
    ListLoad get(ListFile list) const { return states_[static_cast<size_t>(list)]; }
    // Whether the exit (or a later save) may write the list's file.
    bool mayWrite(ListFile list) const {
        const ListLoad s = get(list);
        return s == ListLoad::Missing || s == ListLoad::Loaded;
    }

private:
    std::array<ListLoad, kListFileCount> states_{};  // all NotTried
};

}  // namespace sablewarden::app
