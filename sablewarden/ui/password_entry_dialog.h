// TPasswordEntryDlg: edits one entry of a password list (name, type, value, category,
// comment). New types and categories are typed in place: choosing the first item of a
// list puts an edit in its place. The type list is the lists' shared one ("Types.lst"),
// written back whenever the window closes. A category name cannot take a backslash (the
// list file ends a category with it).
#pragma once

#include <QDialog>
#include <functional>

#include "app/password_list.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace uikit {
class TGradientPanel;
class TShapePanel;
}  // namespace uikit

namespace sablewarden::app {
class TextService;
}

namespace sablewarden::ui {

class TPasswordEntryDlg : public QDialog {
    Q_OBJECT
public:
    // types: the lists' type list; reloadTypes / saveTypes read and write "Types.lst".
    TPasswordEntryDlg(app::EntryTypeList& types, std::function<void()> reloadTypes,
                      std::function<void()> saveTypes, const app::TextService& texts, QWidget* parent = nullptr);
    ~TPasswordEntryDlg() override;

    // Shows the window for the form's values and the category box's texts; true on OK.
    // On OK the form holds what was entered and categories any category typed in.
    bool Execute(bool edit, app::EntryForm& form, QStringList& categories);
    // Sets the captions in the language in use (again at every change of language); the
    // type list is read again before the window shows next.
    void LoadResources();
    void LoadTypes();
    void WipeFields();

    // Handlers (public for the tests).
    void cbTypeChange();
    void eTypeExit();
    void cbCategoryChange();
    void eCategoryExit();
    void btnOKClick();
    void btnHidePswdClick(bool down);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void fill(bool edit, const app::EntryForm& form, const QStringList& categories);
    void take(app::EntryForm& form, QStringList& categories);
    void showTypeEdit(bool on);
    void showCategoryEdit(bool on);
    void EntryChange();

    app::EntryTypeList& types_;
    std::function<void()> reloadTypes_;
    std::function<void()> saveTypes_;
    const app::TextService& texts_;
    bool typesStale_ = true;
    bool edit_ = false;
    bool changed_ = false;

    uikit::TGradientPanel* pMsgHeader;
    uikit::TShapePanel* ShapePanel5;
    QLabel* Label13;
    QLineEdit* eName;
    QLabel* Label1;
    QComboBox* cbType;
    QLineEdit* eType;
    QLabel* lPassword;
    QLineEdit* ePassword;
    QToolButton* btnHidePswd;
    QPlainTextEdit* cbMemo;
    QLabel* Label12;
    QComboBox* cbCategory;
    QLineEdit* eCategory;
    QLabel* lCategoryHint;
    QLabel* lComment;
    QPlainTextEdit* eComment;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

}  // namespace sablewarden::ui
