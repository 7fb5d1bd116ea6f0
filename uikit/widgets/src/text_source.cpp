#include "uikit/text_source.h"

namespace uikit {

namespace {
std::shared_ptr<const TextSource>& current() {
    static std::shared_ptr<const TextSource> source;
    return source;
}
}  // namespace

void setTextSource(std::shared_ptr<const TextSource> source) { current() = std::move(source); }
std::shared_ptr<const TextSource> textSource() { return current(); }

}  // namespace uikit
