// The entry types of the password lists: index 0 the pseudo-type for typing a new one,
// 1 to 4 the built-in types in the user's language, then the user's own types. Kept in
// "Types.lst" in the data folder (plain UTF-8 text, one type a line, CR LF).
//
// A list file stores the built-in types by their fixed German texts in every language;
// any other type by its text.
#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>

namespace sablewarden::app {

class EntryTypeList {
public:
    static constexpr int kNewType = 0;
    static constexpr int kPassword = 1;
    static constexpr int kImagePassword = 2;
    static constexpr int kPin = 3;
    static constexpr int kNote = 4;  // a multi-line value
    static constexpr int kBuiltInCount = 5;  // the pseudo-type and the four built-in types

    // The fixed stored text of a built-in type (1 to 4); empty for other indexes.
    static QString FixedType(int index);

    // standard: the translated list (the lines of UI string 183). The items become the
    // lines of "Types.lst" with the standard lines in place of its first ones, or the
    // standard lines alone when the file is missing or shorter than them.
    void Load(const std::filesystem::path& dataFolder, const QString& standard);
    // Writes the items to "Types.lst" (complete file, then renamed over the old one).
    bool Save(const std::filesystem::path& dataFolder) const;

    const QStringList& items() const { return items_; }
    int count() const { return static_cast<int>(items_.size()); }
    QString at(int index) const { return index >= 0 && index < count() ? items_[index] : QString(); }
    int indexOf(const QString& text) const { return static_cast<int>(items_.indexOf(text)); }
    // Appends a type and returns its index.
    int append(const QString& text);

    // The index of a stored type: 1 to 4 for the fixed texts, else its place in the list
    // (-1 when absent).
    int TypeIndex(const QString& stored) const;
    // The text a list file stores for the type at index.
    QString StoredType(int index) const;

    // The picture of a row of the password tree, by the stored type (the numbers of the
    // program's image list): a category (empty type) 2, a password or image password 30,
    // a PIN 15, a protected note 14, any other type 16.
    static int ImageIndex(const QString& stored);
    static constexpr int kCategoryImage = 2;
    static constexpr int kPasswordImage = 30;
    static constexpr int kPinImage = 15;
    static constexpr int kNoteImage = 14;
    static constexpr int kOtherImage = 16;

private:
    QStringList items_;
};

}  // namespace sablewarden::app
