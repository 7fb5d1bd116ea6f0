// Qt's own texts (the pop-up menus of text fields, the buttons of its standard dialogs)
// follow the program's language: while the feed lives, Qt's translation of the language
// in use is installed in the application and exchanged at every change of language.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QTranslator;

namespace sablewarden::app {
class TextService;
}

namespace sablewarden::ui {

class QtTextFeed : public QObject {
    Q_OBJECT
public:
    // folder: where Qt's translations lie (empty: the folder of the installed Qt).
    explicit QtTextFeed(const app::TextService& texts, const QString& folder = {});
    ~QtTextFeed() override;

    // Whether a translation of the language in use is installed (English needs none).
    bool installed() const { return installed_; }

private:
    void follow();

    const app::TextService& texts_;
    QString folder_;
    std::unique_ptr<QTranslator> translator_;
    bool installed_ = false;
};

}  // namespace sablewarden::ui
