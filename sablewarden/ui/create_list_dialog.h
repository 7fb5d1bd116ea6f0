// TCreatePswdListDlg: the file, the name and the password of a new password list. A path
// that names an existing file is taken only after the user agreed to replace it, however
// the path was entered (chosen, typed, or completed with ".swl").
#pragma once

#include <QDialog>
#include <optional>

#include "app/password_list.h"
#include "ui/dialog_parts.h"  // also declares the widget classes the members use

namespace sablewarden::app {
class TextService;
}

namespace sablewarden::ui {

// The fixed filter of the file chooser.
extern const char* const kListFileFilter;

class TCreatePswdListDlg : public QDialog {
    Q_OBJECT
public:
    TCreatePswdListDlg(app::Prompter& prompter, const app::TextService& texts, QWidget* parent = nullptr);
    ~TCreatePswdListDlg() override;

    // Shows the window; the answer on OK (the fields are wiped either way).
    std::optional<app::NewListAnswer> Run();
    bool Execute();
    QString GetListName() const;
    QString GetFileName() const;
    void WipeFields();
    // Sets the captions in the language in use (again at every change of language).
    void LoadResources();

    // Handlers (public for the tests).
    void btnSelectClick();
    void ePasswordChange();
    void EntryChange();
    void eFileNameExit();
    void btnOKClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Asks whether the existing file at path may be replaced; true when it may.
    bool confirmReplace(const QString& path);

    app::Prompter& prompter_;
    const app::TextService& texts_;
    QString confirmedPath_;  // the path whose replacement the user agreed to
    bool mismatch_ = true;

    uikit::TGradientPanel* pMsgHeader;
    uikit::TShapePanel* ShapePanel5;
    QLabel* lPassword;
    QLineEdit* eFileName;
    QPushButton* btnSelect;
    QLabel* Label13;
    QLineEdit* eDescription;
    QLabel* Label9;
    QLineEdit* ePassword;
    QLabel* Label7;
    QLineEdit* ePasswordConfirm;
    NewPasswordMarks marks_;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

}  // namespace sablewarden::ui
