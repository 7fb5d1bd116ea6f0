// InternalKey from the logo of the product resource file in the program folder.
#include "common/internal_key.h"
#include "rsrc/resource.h"

namespace common {

core::SecureString InternalKeyFromProgramFolder(const std::filesystem::path& programFolder) {
    try {
        rsrc::TResource res;
        res.Open(programFolder / "Sablewarden.rsrc");
        if (!res.IsOpen()) return {};
        const auto bmp = res.GetBitmap(127, 0);
        res.Close();
        if (!bmp) return {};
        return BuildInternalKey(bmp->bytes());
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace common
