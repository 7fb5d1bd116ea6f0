// TPasswordDlg: the borderless window that asks for an existing password. It shakes when
// a previous attempt failed and can be dragged by its grip. Callers take the password
// with GetPassword and then call WipePassword.
#pragma once

#include <QDialog>
#include <QPoint>
#include <optional>

#include "app/password_rules.h"
#include "app/secret.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace sablewarden::app {
class TextService;
}

namespace uikit {
class TGradientPanel;
class TShadowLabel;
}  // namespace uikit

namespace sablewarden::ui {

class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg(const app::TextService& texts, QWidget* parent = nullptr);
    ~TPasswordDlg() override;

    // Shakes when retry > 0, shows prompt, empties the entry and asks modally; true when
    // OK was pressed.
    bool Execute(int retry, const QString& prompt);
    // A copy of the entry.
    app::Secret GetPassword() const;
    // Overwrites the entered characters with blanks and empties the entry.
    void WipePassword();
    // Sets the captions in the language in use (again at every change of language).
    void LoadResources();

    QLineEdit* passwordEdit() const { return ePassword; }
    bool shaking() const { return shake_.has_value(); }
    // Where a running shake returns to.
    std::optional<int> shakeHome() const { return shake_ ? std::optional<int>(shake_->home()) : std::nullopt; }

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Timer1Timer();

    uikit::TGradientPanel* pPanel;
    QLabel* Image1;
    uikit::TShadowLabel* lPassword;
    QLineEdit* ePassword;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QLabel* Image2;
    QTimer* Timer1;

    bool shakeFlag_ = false;
    std::optional<app::Shake> shake_;
    bool dragging_ = false;
    QPoint dragOrigin_;
    const app::TextService& texts_;
};

}  // namespace sablewarden::ui
