#include "program.h"

#include "app/language.h"

namespace sablewarden {

Program& program() {
    static Program p;
    return p;
}

void Program::setProgramFolder(const QString& folder) {
    programFolder = folder.endsWith('/') ? folder : folder + '/';
    const std::string path = programFolder.toStdString();
    keyCache = std::make_unique<common::InternalKeyCache>(
        [path] { return common::InternalKeyFromProgramFolder(path); });
}

quint32 PackVersionId(unsigned major, unsigned minor, unsigned release, unsigned build) {
    return (quint32(major) << 24) | (quint32(minor & 0xFF) << 16) | (quint32(release & 0xFF) << 8) |
           quint32(build & 0xFF);
}

int ChooseLanguage(const std::vector<rsrc::LanguageFileInfo>& files, quint16 userLanguage) {
    std::vector<uint16_t> ids;
    for (const auto& f : files) ids.push_back(f.languageId);
    return app::ChooseLanguage(ids, userLanguage);
}

QString LanguageTexts::string(int id) const {
    std::lock_guard lock(mutex_);
    auto it = cache_.find(id);
    if (it != cache_.end()) return *it;
    QString value;
    try {
        rsrc::TResource res;
        res.Open(file_.toStdString());
        if (res.IsOpen()) {
            value = QString::fromStdString(rsrc::ResStr(res, static_cast<uint32_t>(id), language_));
            res.Close();
        }
    } catch (const std::exception&) {
    }
    cache_.insert(id, value);
    return value;
}

QByteArray LanguageTexts::text(int id, quint16 language) const {
    try {
        rsrc::TResource res;
        res.Open(file_.toStdString());
        std::string t;
        if (res.IsOpen()) {
            res.GetText(t, static_cast<uint32_t>(id), language);
            res.Close();
        }
        return QByteArray::fromStdString(t);
    } catch (const std::exception&) {
        return {};
    }
}

void UseLanguage(const QString& file, quint16 language) {
    program().languageFile = file;
    program().CurrentLanguage = language;
    uikit::setTextSource(std::make_shared<LanguageTexts>(file, language));
}

QString ResStr(int id) {
    const auto source = uikit::textSource();
    return source ? source->string(id) : QString();
}

}  // namespace sablewarden
