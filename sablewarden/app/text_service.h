// The texts of the main program: every text a window shows is looked up here by its id
// (app/texts/*.h name them), in the one language the program uses now. A change of
// language is announced by languageChanged; every page and dialog connects to it and
// sets its captions again, so nothing has to ask whether the language moved on.
//
// The texts come from the language file of the language ("Lang_DE.rsrc"): its 'STR '
// texts are read in one go on the first lookup after a change. A file that cannot be
// read gives empty texts and leaves nothing behind, so the next lookup reads it again.
// Lookups may come from any thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace sablewarden::app {

class TextService : public QObject {
    Q_OBJECT
public:
    using Lookup = std::function<QString(int id)>;

    explicit TextService(QObject* parent = nullptr);
    ~TextService() override;

    // The language in use: its id (1031 German, 1033 English; 0 before the first choice)
    // and its file (empty while the texts come from a lookup function).
    uint16_t language() const;
    QString languageFile() const;
    // The number format of the language in use (sizes, counts, percentages): German
    // for 1031, English for 1033, the system's otherwise.
    QLocale locale() const;

    // Makes a language file the program's language. languageChanged follows when the
    // language or the file differ from the ones in use.
    void setLanguage(const QString& file, uint16_t language);
    // Reads the texts of the language in use again and announces them (the language
    // chosen again: everything shows its texts anew).
    void reload();
    // Takes the texts from a function instead of a file (tests, and texts made in memory);
    // languageChanged follows.
    void setTexts(Lookup lookup, uint16_t language);

    // The 'STR ' text of id in the current language; empty when it is missing or the
    // language file cannot be read.
    QString text(int id) const;
    // The 'TEXT' resource id looked up with the given language (the context help and
    // other formatted bodies); empty when missing.
    QByteArray richText(int id, uint16_t language) const;
    // text() as a function, for the models and runs that take one. It refers to this
    // service: the caller keeps it no longer than the service lives.
    Lookup lookup() const;

signals:
    void languageChanged();

private:
    // The texts of the file, read whole when not read yet; nullptr when it cannot be read.
    const QHash<int, QString>* strings() const;

    mutable std::mutex mutex_;
    QString file_;
    uint16_t language_ = 0;
    Lookup lookup_;
    mutable std::optional<QHash<int, QString>> strings_;
};

}  // namespace sablewarden::app
