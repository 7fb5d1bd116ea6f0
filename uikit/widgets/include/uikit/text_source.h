#pragma once
// Where the shared windows take their texts from. The programs plug in their language
// files; tests give a plain table.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

namespace uikit {

class TextSource {
public:
    virtual ~TextSource() = default;
    // The language whose texts `string` returns; a window reloads its captions only when
    // this differs from the language it loaded last.
    virtual quint16 currentLanguage() const = 0;
    // The 'STR ' text of `id` in the current language; empty when missing.
    virtual QString string(int id) const = 0;
    // The 'TEXT' resource `id` looked up with `language` (rich text bodies); empty when
    // missing.
    virtual QByteArray text(int id, quint16 language) const = 0;
};

// A text source held in memory: strings by id, 'TEXT' bodies by id (any language).
class MapTextSource : public TextSource {
public:
    explicit MapTextSource(quint16 language = 1031) : language_(language) {}
    void setLanguage(quint16 language) { language_ = language; }
    void setString(int id, const QString& value) { strings_.insert(id, value); }
    void setText(int id, const QByteArray& value) { texts_.insert(id, value); }

    quint16 currentLanguage() const override { return language_; }
    QString string(int id) const override { return strings_.value(id); }
    QByteArray text(int id, quint16) const override { return texts_.value(id); }

private:
    quint16 language_;
    QHash<int, QString> strings_;
    QHash<int, QByteArray> texts_;
};

// The program-wide text source of the message box and the hint windows. Without one,
// every caption is empty (the windows still work).
void setTextSource(std::shared_ptr<const TextSource> source);
std::shared_ptr<const TextSource> textSource();

}  // namespace uikit
