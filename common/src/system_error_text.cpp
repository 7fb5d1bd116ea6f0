#include "common/system_error_text.h"

#include <cerrno>
#include <utility>

#include "common/text_format.h"

namespace common {

namespace {

// The reasons with a text of their own, and their text ids.
constexpr std::pair<int, int> kReasons[] = {
    {EPERM, 3520},     {ENOENT, 3521},       {EIO, 3522},        {ENXIO, 3523},     {ENOMEM, 3524},
    {EACCES, 3525},    {EBUSY, 3526},        {EEXIST, 3527},     {EXDEV, 3528},     {ENODEV, 3529},
    {ENOTDIR, 3530},   {EISDIR, 3531},       {EINVAL, 3532},     {ENFILE, 3533},    {EMFILE, 3534},
    {ETXTBSY, 3535},   {EFBIG, 3536},        {ENOSPC, 3537},     {EROFS, 3538},     {EMLINK, 3539},
    {ENAMETOOLONG, 3540}, {ENOTEMPTY, 3541}, {ELOOP, 3542},      {EOVERFLOW, 3543}, {ENOTCONN, 3544},
    {EDQUOT, 3545},    {ESTALE, 3546},       {EOPNOTSUPP, 3547}, {EAGAIN, 3548},
};

}  // namespace

std::string SystemErrorText(const TextLookup& texts, int error) {
    for (const auto& [code, id] : kReasons) {
        if (code != error) continue;
        const std::string t = texts ? texts(id) : std::string();
        if (!t.empty()) return t;
        break;
    }
    const std::string other = texts ? texts(system_text::kOther) : std::string();
    return FormatText(other.empty() ? "%d" : other, {std::to_string(error)});
}

const std::vector<int>& SystemErrorTextIds() {
    static const std::vector<int> ids = [] {
        std::vector<int> v{system_text::kOther};
        for (const auto& [code, id] : kReasons) v.push_back(id);
        return v;
    }();
    return ids;
}

}  // namespace common
