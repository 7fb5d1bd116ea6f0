// Program-wide values of the main program: the language, the version, the program folder,
// the language texts and the cache of InternalKey.
#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

#include "common/internal_key.h"
#include "rsrc/resource.h"
#include "uikit/text_source.h"

namespace sablewarden {

struct Program {
    quint16 CurrentLanguage = 0;
    quint32 ProgramVersionId = 0;
    QString programFolder;   // with trailing '/'
    QString languageFile;    // full path of the language file in use ("" before the choice)
    // InternalKey, built from the logo of "Sablewarden.rsrc" in the program folder.
    std::unique_ptr<common::InternalKeyCache> keyCache;

    void setProgramFolder(const QString& folder);
};

Program& program();

// major << 24 | minor << 16 | release << 8 | build, each but major cut to 8 bits.
quint32 PackVersionId(unsigned major, unsigned minor, unsigned release, unsigned build);

// The language file of the user's language (app::ChooseLanguage); -1 for an empty list.
int ChooseLanguage(const std::vector<rsrc::LanguageFileInfo>& files, quint16 userLanguage);

// The texts of one language file; opened for each lookup that is not cached yet.
class LanguageTexts : public uikit::TextSource {
public:
    LanguageTexts(QString file, quint16 language) : file_(std::move(file)), language_(language) {}
    quint16 currentLanguage() const override { return language_; }
    QString string(int id) const override;
    QByteArray text(int id, quint16 language) const override;

private:
    QString file_;
    quint16 language_;
    mutable std::mutex mutex_;
    mutable QHash<int, QString> cache_;
};

// Makes the language file the program's language: CurrentLanguage, the text source of
// every window.
void UseLanguage(const QString& file, quint16 language);

// 'STR ' id of the current language (empty when missing).
QString ResStr(int id);

}  // namespace sablewarden
