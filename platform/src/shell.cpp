// The Qt-free parts of the shell services: which addresses may be opened, the help
// address, the test doubles.
#include <cctype>
#include <system_error>

#include "platform/fakes.h"
#include "platform/help_viewer.h"
#include "platform/shell_opener.h"

namespace platform {

namespace {
std::string lower(std::string s) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string percentEncodePath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        // Letters, digits, '/' and "-_.~" stay as they are. Every other byte becomes %XX, so a
        // space becomes "%20" and a '#' becomes "%23" instead of starting a fragment.
        const bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
}  // namespace

bool isOpenableUrl(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    const std::string scheme = lower(url.substr(0, colon));
    if (scheme == "file") return url.compare(colon, 2, ":/") == 0;
    if (scheme != "http" && scheme != "https") return false;
    // http(s) needs "//" and a host.
    if (url.compare(colon, 3, "://") != 0) return false;
    const auto hostStart = colon + 3;
    const auto hostEnd = url.find_first_of("/?#", hostStart);
    return (hostEnd == std::string::npos ? url.size() : hostEnd) > hostStart;
}

std::string helpAddress(const std::filesystem::path& file, const std::string& topic) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(file, ec);
    // When absolute fails, the path is used as given.
    std::string url = "file://" + percentEncodePath((ec ? file : abs).string());
    if (!topic.empty()) {
        url += '#';
        url += percentEncodePath(topic);
    }
    return url;
}

bool ShellHelpViewer::showHelp(const std::filesystem::path& file, const std::string& topic,
                               ShellOpener::Outcome outcome) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    return opener_.openUrl(helpAddress(file, topic), std::move(outcome));
}

bool RecordingShellOpener::openUrl(const std::string& url, Outcome outcome) {
    // notStarted makes every open fail at once. noProgram holds outcomes until endOpeners reports
    // them as failed.
    if (!isOpenableUrl(url) || notStarted) return false;
    opened.push_back(url);
    if (outcome) {
        if (noProgram) pending.push_back(std::move(outcome));
        else outcome(true);
    }
    return true;
}

bool RecordingShellOpener::openPath(const std::filesystem::path& path, Outcome outcome) {
    return openUrl(helpAddress(path, {}), std::move(outcome));
}

void RecordingShellOpener::endOpeners() {
    // The queue is moved out and cleared first, so an outcome queued by a callback waits for the
    // next call instead of being run or lost here.
    auto ended = std::move(pending);
    pending.clear();
    for (auto& o : ended) o(false);
}

bool MemoryFileTypes::RegisterExtension(const FileType& type) {
    if (type.extension.size() < 2 || type.extension[0] != '.' || type.className.empty()) return false;
    const std::string ext = lower(type.extension);
    const std::string mime = mimeTypeForClass(type.className);
    auto it = associations.find(ext);
    notifyChanged();
    // Extensions are matched case-insensitively. One already tied to a different type is refused,
    // while registering the same type again replaces the stored FileType.
    if (it != associations.end() && it->second != mime) return false;
    associations[ext] = mime;
    registered[mime] = type;
    return true;
}

std::string MemoryFileTypes::associatedType(const std::string& extension) const {
    auto it = associations.find(lower(extension));
    return it == associations.end() ? std::string() : it->second;
}

}  // namespace platform
