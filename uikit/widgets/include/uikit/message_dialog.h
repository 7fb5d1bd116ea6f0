#pragma once
// The suite's own modal message box: a large heading with the kind's icon, the message
// text, a band of buttons and optionally a don't-show-again check box. Captions come from
// the program-wide text source (uikit/text_source.h).
//
//   int r = uikit::AMessageDlg("Datei fehlt", uikit::mkError, uikit::btOK);
//   bool show = true;  // ask with the check box
//   uikit::AMessageDlgCheck(text, uikit::mkInformation, uikit::btOK, show);
//   // show now holds the box's state: true = the user ticked "don't show again"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>
#include <array>

class QCheckBox;
class QLabel;
class QPushButton;

namespace uikit {

class TGradientPanel;
class TShadowLabel;
class TShapePanel;

enum TMessageKind : quint8 { mkWarning = 0, mkError = 1, mkInformation = 2, mkConfirmation = 3, mkCustom = 4 };

enum TMessageButton : quint16 {
    btYes = 0x001,
    btNo = 0x002,
    btOK = 0x004,
    btCancel = 0x008,
    btAbort = 0x010,
    btRetry = 0x020,
    btIgnore = 0x040,
    btAll = 0x080,
    btNoToAll = 0x100,
    btYesToAll = 0x200,
    btHelp = 0x400,
};
using TMessageButtons = quint16;

// Results (modal results of the buttons).
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

// Text ids of the captions and headings.
namespace msgtext {
constexpr int HeadingError = 553, HeadingConfirmation = 554, HeadingInformation = 555, HeadingWarning = 556;
constexpr int CheckBox = 566;
constexpr int ButtonOk = 500, ButtonCancel = 501, ButtonYes = 557, ButtonNo = 558, ButtonRetry = 559,
              ButtonAbort = 560, ButtonAll = 561, ButtonIgnore = 562, ButtonHelp = 563, ButtonYesToAll = 564,
              ButtonNoToAll = 565;
}  // namespace msgtext

struct ButtonInfo {
    TMessageButton bit;
    int captionId;
    int result;  // mrNone for Help
};
// The eleven buttons in their order left to right.
const std::array<ButtonInfo, 11>& messageButtonTable();

class TAMessageDialog : public QDialog {
    Q_OBJECT
public:
    explicit TAMessageDialog(QWidget* parent = nullptr);
    ~TAMessageDialog() override;

    // The common core: shows the box modally and returns the modal result of the button
    // pressed (mrCancel for the close box). `showCheck` on entry asks for the check box; on
    // return it holds the box's state. An empty `header` takes the kind's heading.
    int Execute(const QString& text, TMessageKind kind, const QString& header, bool& showCheck, int helpCtx,
                TMessageButtons buttons);

    // Pictures: five 32 x 32 icons (kind order), the tiled backgrounds of the heading area
    // and the button band. Defaults come from the style.
    void setKindIcons(const QList<QImage>& icons);
    void setBackgrounds(const QImage& top, const QImage& bottom);

    // The window the box is centred over; by default the active window.
    static void setMainWindow(QWidget* window);
    // Boxes stand in the middle of the screen (that of the window they belong to) instead
    // of over that window.
    static void setCentredOnScreen(bool onScreen);
    // The heading widens the box to show it whole (by default); switched off, the box is
    // sized by its text and buttons only.
    static void setHeadingWidensBox(bool widens);
    // The don't-show-again box without a caption of its own: its caption stands beside it
    // as a shadow label (lCaption) that ticks and unticks it when clicked.
    static void setCheckCaptionBeside(bool beside);

    // Inspection (tests and the test hook).
    QString text() const { return text_; }
    QString heading() const;
    int helpContext() const { return helpCtx_; }
    QPushButton* button(TMessageButton bit) const;
    // The visible buttons left to right.
    QList<QPushButton*> visibleButtons() const;
    QPushButton* defaultButton() const { return defaultButton_; }
    QCheckBox* checkBox() const { return checkBox_; }
    // The caption beside the check box (shown only with setCheckCaptionBeside).
    TShadowLabel* checkCaption() const { return checkCaption_; }
    // The area the message text is drawn in, window coordinates.
    QRect textRect() const;

    // The program-wide instance (created on first use, lives until the application ends).
    static TAMessageDialog& instance();

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void closeEvent(QCloseEvent*) override;

public slots:
    // The close box and Escape answer mrCancel.
    void reject() override;

private:
    class TextView;
    void LoadResources();
    void layoutFor(TMessageKind kind, const QString& header, bool withCheck, TMessageButtons buttons);
    void BtnClick();
    // The width the check box and its caption take.
    int checkRowWidth() const;

    TGradientPanel* pTop_;
    QLabel* iTop_;
    TextView* iText_;
    QCheckBox* checkBox_;
    TShadowLabel* checkCaption_;
    TGradientPanel* pBottom_;
    std::array<QPushButton*, 11> buttons_{};
    std::array<TShapePanel*, 11> shapes_{};
    QPushButton* defaultButton_ = nullptr;
    QList<QImage> icons_;
    std::array<QString, 4> headings_;
    QString text_;
    QString shown_;  // text_ with its line breaks as '\n'
    int helpCtx_ = 0;
    QRect textRect_;
    bool captionSet_ = false;
    int lastLanguage_ = 0;
    const void* lastSource_ = nullptr;
    bool inExecute_ = false;
};

// Entry functions; each shows the box modally and returns the button's result.
int AMessageDlg(const QString& text, TMessageKind kind, TMessageButtons buttons, int helpCtx = 0);
int AMessageDlgHeader(const QString& text, TMessageKind kind, TMessageButtons buttons, const QString& header);
int AMessageDlgCaption(const QString& text, TMessageKind kind, TMessageButtons buttons, const QString& caption,
                       int helpCtx = 0);
// With `checked` true on entry the box shows the don't-show-again box (unchecked); on
// return `checked` holds its state. With `checked` false no box is shown and it stays false.
int AMessageDlgCheck(const QString& text, TMessageKind kind, TMessageButtons buttons, bool& checked,
                     int helpCtx = 0);

}  // namespace uikit
