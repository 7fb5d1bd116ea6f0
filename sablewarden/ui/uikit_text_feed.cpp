/*
 * Adapts the program's text service to uikit's TextSource and installs it while the feed lives,
 * restoring the earlier source afterwards.
 */
#include "ui/uikit_text_feed.h"

#include "app/text_service.h"
#include "uikit/text_source.h"

namespace sablewarden::ui {

namespace {

// Each call asks the service at that moment, so a language change reaches uikit without
// reinstalling the source. The service must outlive the source.
class ServiceSource final : public uikit::TextSource {
public:
    explicit ServiceSource(const app::TextService& texts) : texts_(texts) {}
    quint16 currentLanguage() const override { return texts_.language(); }
    QString string(int id) const override { return texts_.text(id); }
    QByteArray text(int id, quint16 language) const override { return texts_.richText(id, language); }

private:
    const app::TextService& texts_;
};

}  // namespace

// The earlier source is kept first, so the destructor can reinstall it. With two feeds alive,
// destroying the older one first restores what it found and drops the newer one's source.
UikitTextFeed::UikitTextFeed(const app::TextService& texts) : previous_(uikit::textSource()) {
    uikit::setTextSource(std::make_shared<ServiceSource>(texts));
}

UikitTextFeed::~UikitTextFeed() { uikit::setTextSource(std::move(previous_)); }

}  // namespace sablewarden::ui
