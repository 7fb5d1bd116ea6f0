#pragma once
// The two hint windows: TKeyMsg explains keys, certificates, automatic mounting and
// duplicate keys before the action; THintDlg shows the start-up hint. Both let the user turn
// the hint off. Texts come from the program-wide text source; the test hook answers them.

#include <QDialog>
#include <QImage>

class QCheckBox;
class QLabel;
class QPushButton;
class QTextEdit;

namespace uikit {

class TGradientPanel;
class TShapePanel;

class TKeyMsg : public QDialog {
    Q_OBJECT
public:
    explicit TKeyMsg(QWidget* parent = nullptr);

    // Shows hint `kind` (0 keys, 1 certificates, 2 automatic mounting, 3 duplicate keys)
    // modally; true when the don't-show-again box was left unchecked.
    bool Execute(int kind);
    void LoadResources();

    TGradientPanel* header() const { return pMsgHeader_; }
    TGradientPanel* subHeader() const { return pHint_; }
    QTextEdit* body() const { return eHint_; }
    QCheckBox* checkBox() const { return cbShowMessage_; }
    QPushButton* okButton() const { return btnOK_; }

private:
    TGradientPanel* pMsgHeader_;
    TGradientPanel* pHint_;
    TShapePanel* frame_;
    QTextEdit* eHint_;
    QCheckBox* cbShowMessage_;
    QPushButton* btnOK_;
    int lastLanguage_ = 0;
    const void* lastSource_ = nullptr;
};

class THintDlg : public QDialog {
    Q_OBJECT
public:
    explicit THintDlg(QWidget* parent = nullptr);

    // Shows the window modally (texts are loaded when it is shown).
    int exec() override;
    void LoadResources();
    // The caller reads the box afterwards.
    bool dontShow() const;
    void setPictures(const QImage& image1, const QImage& image2);

    TGradientPanel* hintPanel() const { return pHint_; }
    QLabel* heading() const { return label1_; }
    QCheckBox* checkBox() const { return cbDontShow_; }
    QPushButton* okButton() const { return btnOK_; }

protected:
    void showEvent(QShowEvent*) override;

private:
    TGradientPanel* pHint_;
    QLabel* image1_;
    QLabel* label1_;
    QLabel* image2_;
    QPushButton* btnOK_;
    QCheckBox* cbDontShow_;
    int lastLanguage_ = 0;
    const void* lastSource_ = nullptr;
};

}  // namespace uikit
