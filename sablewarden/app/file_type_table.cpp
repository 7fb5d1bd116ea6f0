/*
 * Holds the fixed table of the five registered file types and turns each entry into a platform
 * record, with its description looked up through the given text function and its icon path under
 * the program folder's Icons folder.
 */
#include "app/file_type_table.h"

namespace sablewarden::app {

const std::array<FileTypeEntry, 5>& RegisteredFileTypes() {
    static const std::array<FileTypeEntry, 5> table = {{
        {".img", "Image File", 269, "DiskImage.svg"},
        {".iso", "ISO-Image File", 270, "ISOImage.svg"},
        {".swl", "Keylist", 271, "KeyList.svg"},
        {".swc", "Certificate", 272, "Certificate.svg"},
        {".sxx", "Crypted File", 298, "Crypted.svg"},
    }};
    return table;
}

std::vector<platform::FileType> FileTypesFor(const std::filesystem::path& programFolder,
                                             const std::function<QString(int)>& text) {
    std::vector<platform::FileType> out;
    // Records follow the table's order, and text is called once per entry with that entry's string
    // id.
    for (const FileTypeEntry& e : RegisteredFileTypes())
        out.push_back({e.extension, e.className, text(e.descriptionId).toStdString(),
                       programFolder / "Icons" / e.iconFile});
    return out;
}

}  // namespace sablewarden::app
