/*
 * Maps each ListFile value to the name of its file.
 */
#include "app/list_files.h"

namespace sablewarden::app {

const char* ListFileName(ListFile list) {
    switch (list) {
        case ListFile::AutoMount: return "Automount.lst";
        case ListFile::MountList: return "MountList.lst";
        case ListFile::ImageList: return "ImageList.lst";
        case ListFile::Index: return "Index.lst";
        case ListFile::PasswordList: return "PasswordList.lst";
    }
    // Reached only for a value outside the enum, which gets an empty name.
    return "";
}

}  // namespace sablewarden::app
