// The system's reasons for a failure (errno values) in the program's language. The
// language files hold a text for each reason a user meets with files and folders; any
// other reason is given by its number.
#pragma once

#include <string>
#include <vector>

#include "common/crypt_run.h"

namespace common {

namespace system_text {
// "System error %d": a reason without a text of its own.
inline constexpr int kOther = 3519;
}  // namespace system_text

// The text of the reason error in the language of texts.
std::string SystemErrorText(const TextLookup& texts, int error);

// The ids of every reason's text (for a program that reads only the texts it uses).
const std::vector<int>& SystemErrorTextIds();

}  // namespace common
