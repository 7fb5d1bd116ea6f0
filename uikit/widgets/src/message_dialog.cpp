#include "uikit/message_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "uikit/dialog_test_hook.h"
#include "uikit/gradient_panel.h"
#include "uikit/shadow_label.h"
#include "uikit/shape_panel.h"
#include "uikit/text_source.h"

namespace uikit {

namespace {
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kBand = 42;
QPointer<QWidget> g_mainWindow;
bool g_onScreen = false;
bool g_headingWidens = true;
bool g_captionBeside = false;
TAMessageDialog* g_instance = nullptr;
// Size of the window frame around the client area, as last seen (a generous guess before
// the first box is shown).
QSize g_frameExtra(16, 48);

void destroyInstance() {
    delete g_instance;
    g_instance = nullptr;
}
}  // namespace

const std::array<ButtonInfo, 11>& messageButtonTable() {
    static const std::array<ButtonInfo, 11> table{{
        {btYes, msgtext::ButtonYes, mrYes},
        {btNo, msgtext::ButtonNo, mrNo},
        {btOK, msgtext::ButtonOk, mrOk},
        {btCancel, msgtext::ButtonCancel, mrCancel},
        {btAbort, msgtext::ButtonAbort, mrAbort},
        {btRetry, msgtext::ButtonRetry, mrRetry},
        {btIgnore, msgtext::ButtonIgnore, mrIgnore},
        {btAll, msgtext::ButtonAll, mrAll},
        {btYesToAll, msgtext::ButtonYesToAll, mrYesToAll},
        {btNoToAll, msgtext::ButtonNoToAll, mrNoToAll},
        {btHelp, msgtext::ButtonHelp, mrNone},
    }};
    return table;
}

// The message text, painted plain (no markup, no mnemonics), word-wrapped.
class TAMessageDialog::TextView : public QWidget {
public:
    explicit TextView(TAMessageDialog* owner) : QWidget(owner), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Base));
        p.setPen(palette().color(QPalette::Text));
        p.setFont(owner_->font());
        p.drawText(owner_->textRect_, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs,
                   owner_->shown_);
    }

private:
    TAMessageDialog* owner_;
};

TAMessageDialog::TAMessageDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    pTop_ = new TGradientPanel(this);
    pTop_->setObjectName(QStringLiteral("pTop"));
    pTop_->setBevelOuter(bvNone);
    pTop_->setColor(Qt::white);
    pTop_->setAlignment(taLeftJustify);
    pTop_->setIndent(50);
    pTop_->setTopIndent(14);
    pTop_->setShowAccelChar(false);
    QFont headingFont(QStringLiteral("Arial"));
    headingFont.setPixelSize(19);
    headingFont.setBold(true);
    pTop_->setFont(headingFont);
    pTop_->setFontColor(Qt::black);
    pTop_->setPictureOptions(poTile);

    iTop_ = new QLabel(pTop_);
    iTop_->setObjectName(QStringLiteral("ITop"));
    iTop_->setGeometry(4, 4, 42, 42);
    iTop_->setAlignment(Qt::AlignCenter);

    iText_ = new TextView(this);
    iText_->setObjectName(QStringLiteral("IText"));

    pBottom_ = new TGradientPanel(this);
    pBottom_->setObjectName(QStringLiteral("pBottom"));
    pBottom_->setBevelOuter(bvNone);
    pBottom_->setGradient(true);
    pBottom_->setGradientStartColor(QColor(0xF4, 0xF6, 0xFA));
    pBottom_->setGradientEndColor(QColor(0xD8, 0xDF, 0xEA));
    pBottom_->setPictureOptions(poTile);

    const auto& table = messageButtonTable();
    for (size_t i = 0; i < table.size(); ++i) {
        auto* shape = new TShapePanel(pBottom_);
        shape->setObjectName(QStringLiteral("pButton%1").arg(i + 1));
        shape->setColor(Qt::transparent);
        shape->setBrush(colorFromBgr(0xF6B598));
        shape->setPen(QPen(colorFromBgr(0xE1E3E2), 1));
        shape->setEdgeRadius(6);
        shape->hide();
        shapes_[i] = shape;
        auto* b = new QPushButton(pBottom_);
        b->setObjectName(QStringLiteral("BitBtn%1").arg(i + 1));
        b->setProperty("tag", table[i].result);
        // Return and Enter press the button that has the focus; the default button only
        // while no button has it.
        b->setAutoDefault(true);
        b->resize(kButtonWidth, kButtonHeight);
        b->hide();
        if (table[i].bit != btHelp) connect(b, &QPushButton::clicked, this, &TAMessageDialog::BtnClick);
        buttons_[i] = b;
    }

    checkBox_ = new QCheckBox(this);
    checkBox_->setObjectName(QStringLiteral("ACheckBox1"));
    checkBox_->hide();
    checkCaption_ = new TShadowLabel(this);
    checkCaption_->setObjectName(QStringLiteral("lCaption"));
    checkCaption_->setShadowColor(QColor(0xC0, 0xC0, 0xC0));
    checkCaption_->setShowAccelChar(false);
    checkCaption_->hide();
    connect(checkCaption_, &TShadowLabel::clicked, checkBox_, &QCheckBox::toggle);

    setKindIcons({});
}

TAMessageDialog::~TAMessageDialog() {
    if (g_instance == this) g_instance = nullptr;
}

TAMessageDialog& TAMessageDialog::instance() {
    if (!g_instance) {
        g_instance = new TAMessageDialog(nullptr);
        qAddPostRoutine(destroyInstance);
    }
    return *g_instance;
}

void TAMessageDialog::setMainWindow(QWidget* window) { g_mainWindow = window; }

void TAMessageDialog::setCentredOnScreen(bool onScreen) { g_onScreen = onScreen; }

void TAMessageDialog::setHeadingWidensBox(bool widens) { g_headingWidens = widens; }

void TAMessageDialog::setCheckCaptionBeside(bool beside) { g_captionBeside = beside; }

void TAMessageDialog::setKindIcons(const QList<QImage>& icons) {
    icons_ = icons;
    const QStyle::StandardPixmap std[5] = {QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                           QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion,
                                           QStyle::SP_MessageBoxInformation};
    for (int i = int(icons_.size()); i < 5; ++i) {
        QIcon icon = (i == mkCustom && !qApp->windowIcon().isNull()) ? qApp->windowIcon() : style()->standardIcon(std[i]);
        icons_.push_back(icon.pixmap(32, 32).toImage());
    }
}

void TAMessageDialog::setBackgrounds(const QImage& top, const QImage& bottom) {
    pTop_->setPicture(top);
    pTop_->setPictureOptions(poTile | poCaptionVisible);
    pBottom_->setPicture(bottom);
    pBottom_->setPictureOptions(poTile | poCaptionVisible);
}

QString TAMessageDialog::heading() const { return pTop_->Caption(); }

QPushButton* TAMessageDialog::button(TMessageButton bit) const {
    const auto& table = messageButtonTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].bit == bit) return buttons_[i];
    return nullptr;
}

QList<QPushButton*> TAMessageDialog::visibleButtons() const {
    QList<QPushButton*> out;
    for (QPushButton* b : buttons_)
        if (!b->isHidden()) out.push_back(b);
    std::sort(out.begin(), out.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    return out;
}

QRect TAMessageDialog::textRect() const { return textRect_.translated(iText_->pos()); }

int TAMessageDialog::checkRowWidth() const {
    if (!g_captionBeside) return checkBox_->sizeHint().width();
    return checkBox_->sizeHint().width() + checkCaption_->sizeHint().width();
}

void TAMessageDialog::LoadResources() {
    const auto source = textSource();
    const int language = source ? source->currentLanguage() : 0;
    if (language == lastLanguage_ && source.get() == lastSource_) return;
    lastLanguage_ = language;
    lastSource_ = source.get();
    auto str = [&](int id) { return source ? source->string(id) : QString(); };
    headings_[mkWarning] = str(msgtext::HeadingWarning);
    headings_[mkError] = str(msgtext::HeadingError);
    headings_[mkInformation] = str(msgtext::HeadingInformation);
    headings_[mkConfirmation] = str(msgtext::HeadingConfirmation);
    const auto& table = messageButtonTable();
    for (size_t i = 0; i < table.size(); ++i) buttons_[i]->setText(str(table[i].captionId));
    checkCaption_->setText(str(msgtext::CheckBox));
}

void TAMessageDialog::layoutFor(TMessageKind kind, const QString& header, bool withCheck, TMessageButtons buttons) {
    const QFontMetrics fm(font());

    // Widest line and the starting width.
    int widest = 0;
    for (const QString& line : shown_.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    const int extra = withCheck ? 134 : 110;
    if (withCheck) widest = std::max(widest, 201);
    int cw = widest + 72;

    // Icon and heading.
    const int k = std::clamp(int(kind), 0, 4);
    iTop_->setPixmap(QPixmap::fromImage(icons_.value(k)));
    QString head = header;
    if (head.isEmpty()) head = kind == mkCustom ? QGuiApplication::applicationDisplayName() : headings_[k];
    pTop_->setCaption(head);

    // Buttons in table order; the first shown is the default.
    const auto& table = messageButtonTable();
    defaultButton_ = nullptr;
    int rowWidth = 8;
    QList<size_t> shown;
    for (size_t i = 0; i < table.size(); ++i) {
        buttons_[i]->hide();
        shapes_[i]->hide();
        buttons_[i]->setDefault(false);
        if (!(buttons & table[i].bit)) continue;
        shown.push_back(i);
        if (!defaultButton_) defaultButton_ = buttons_[i];
        rowWidth += buttons_[i]->width() + 8;
    }
    if (defaultButton_) defaultButton_->setDefault(true);
    QWidget* prev = nullptr;
    for (size_t i : shown) {
        if (prev) setTabOrder(prev, buttons_[i]);
        prev = buttons_[i];
    }

    const int headingEnd = 50 + QFontMetrics(pTop_->font()).horizontalAdvance(head);

    cw = std::min(cw, 600);
    cw = std::max(cw, rowWidth);
    const int oneLine = fm.boundingRect(QRect(16, 16, 100000, 100000), Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs,
                                        shown_).width();
    cw = std::max(cw, oneLine + 32);
    cw = std::min(cw, 600);
    const QRect wrapped = fm.boundingRect(QRect(16, 16, std::max(1, cw - 32), 100000),
                                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs, shown_);
    // Measured text of several lines keeps the width it was wrapped to; a single line
    // measures its own width.
    const int textWidth = wrapped.height() > fm.height() ? std::max(1, cw - 32) : wrapped.width();
    cw = std::max(textWidth + 32, rowWidth);
    cw = std::max(cw, 200);
    // The don't-show-again box keeps its caption whole.
    checkBox_->setText(g_captionBeside ? QString() : checkCaption_->text());
    if (withCheck) cw = std::max(cw, checkRowWidth() + 32);
    int ch = 16 + wrapped.height() + extra;

    QScreen* scr = nullptr;
    QWidget* over = g_mainWindow ? g_mainWindow.data() : QApplication::activeWindow();
    if (over == this) over = nullptr;
    scr = over ? over->screen() : QGuiApplication::primaryScreen();
    const QRect work = scr ? scr->availableGeometry() : QRect(0, 0, 1024, 768);
    if (g_headingWidens) cw = std::max(cw, headingEnd + 16);
    ch = std::min(ch, work.height() - g_frameExtra.height());

    int firstX = (cw + 16 - rowWidth) / 2;
    if (withCheck) {
        if (g_captionBeside) {
            checkBox_->setGeometry(16, ch - 70, checkBox_->sizeHint().width(), checkBox_->sizeHint().height());
            checkCaption_->setGeometry(checkBox_->geometry().right() + 1, ch - 69,
                                       std::max(0, cw - 16 - checkBox_->geometry().right() - 1),
                                       checkCaption_->sizeHint().height());
        } else {
            checkBox_->setGeometry(16, ch - 70, std::max(0, cw - 32), checkBox_->sizeHint().height());
        }
    }
    checkBox_->setChecked(false);
    checkBox_->setVisible(withCheck);
    checkCaption_->setVisible(withCheck && g_captionBeside);

    pTop_->setGeometry(0, 0, cw, ch - kBand);
    pBottom_->setGeometry(0, ch - kBand, cw, kBand);
    const int itextHeight = pTop_->height() - 42;
    iText_->setGeometry(0, pTop_->height() - itextHeight, cw, itextHeight);
    textRect_ = QRect(QPoint(16, 16), QPoint(cw - 16 - 1, itextHeight - (withCheck ? 24 : 0) - 1));
    // The client area ends 16 pixels right of the text rectangle already, so the window
    // never needs narrowing to it and the buttons stay centred as placed above.

    int x = firstX;
    for (size_t i : shown) {
        buttons_[i]->move(x, 9);
        shapes_[i]->setGeometry(x - 1, 8, buttons_[i]->width() + 2, buttons_[i]->height() + 2);
        shapes_[i]->show();
        buttons_[i]->show();
        buttons_[i]->raise();
        x += buttons_[i]->width() + 8;
    }
    checkBox_->raise();
    checkCaption_->raise();
    setFixedSize(cw, ch);

    // Centred over the main window (or on its screen), the whole frame kept inside the
    // work area.
    QRect g(QPoint(0, 0), QSize(cw, ch) + g_frameExtra);
    g.moveCenter(over && !g_onScreen ? over->frameGeometry().center() : work.center());
    if (g.right() > work.right()) g.moveLeft(std::max(work.left(), work.right() - g.width() + 1));
    if (g.bottom() > work.bottom()) g.moveTop(std::max(work.top(), work.bottom() - g.height() + 1));
    if (g.left() < work.left()) g.moveLeft(work.left());
    if (g.top() < work.top()) g.moveTop(work.top());
    move(g.topLeft());
}

int TAMessageDialog::Execute(const QString& text, TMessageKind kind, const QString& header, bool& showCheck,
                             int helpCtx, TMessageButtons buttons) {
    if (isVisible() || inExecute_) {
        // A message asked for while this box is open gets a box of its own.
        TAMessageDialog nested(this);
        nested.icons_ = icons_;
        nested.setBackgrounds(pTop_->Picture(), pBottom_->Picture());
        return nested.Execute(text, kind, header, showCheck, helpCtx, buttons);
    }
    inExecute_ = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inExecute_};

    LoadResources();
    if (windowTitle().isEmpty()) setWindowTitle(QGuiApplication::applicationDisplayName());
    text_ = text;
    // Each line break once, whether written "\r\n", "\n\r", "\n" or "\r".
    shown_ = text;
    shown_.replace(QRegularExpression(QStringLiteral("\r\n|\n\r|\r")), QStringLiteral("\n"));
    helpCtx_ = helpCtx;
    const bool withCheck = showCheck;
    layoutFor(kind, header, withCheck, buttons);

    if (DialogTestHook::active()) QTimer::singleShot(0, this, [this] { DialogTestHook::runFor(*this); });
    const int result = exec();
    if (withCheck) showCheck = checkBox_->isChecked();
    return result;
}

void TAMessageDialog::BtnClick() {
    auto* b = qobject_cast<QPushButton*>(sender());
    if (!b) return;
    if (defaultButton_) defaultButton_->setFocus();
    done(b->property("tag").toInt());
}

void TAMessageDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    const QSize extra = frameGeometry().size() - size();
    if (extra.width() > 0 || extra.height() > 0) g_frameExtra = extra;
    if (defaultButton_) defaultButton_->setFocus();
}

void TAMessageDialog::hideEvent(QHideEvent* e) {
    QDialog::hideEvent(e);
    setWindowTitle(QString());
}

void TAMessageDialog::closeEvent(QCloseEvent* e) {
    e->ignore();
    done(mrCancel);
}

void TAMessageDialog::reject() { done(mrCancel); }

namespace {
int run(TAMessageDialog& box, const QString& text, TMessageKind kind, const QString& header, bool& check,
        int helpCtx, TMessageButtons buttons) {
    return box.Execute(text, kind, header, check, helpCtx, buttons);
}
}  // namespace

int AMessageDlg(const QString& text, TMessageKind kind, TMessageButtons buttons, int helpCtx) {
    bool check = false;
    return run(TAMessageDialog::instance(), text, kind, QString(), check, helpCtx, buttons);
}

int AMessageDlgHeader(const QString& text, TMessageKind kind, TMessageButtons buttons, const QString& header) {
    bool check = false;
    return run(TAMessageDialog::instance(), text, kind, header, check, 0, buttons);
}

int AMessageDlgCaption(const QString& text, TMessageKind kind, TMessageButtons buttons, const QString& caption,
                       int helpCtx) {
    TAMessageDialog& box = TAMessageDialog::instance();
    bool check = false;
    if (box.isVisible()) {
        TAMessageDialog nested(&box);
        nested.setWindowTitle(caption);
        return run(nested, text, kind, QString(), check, helpCtx, buttons);
    }
    box.setWindowTitle(caption);
    return run(box, text, kind, QString(), check, helpCtx, buttons);
}

int AMessageDlgCheck(const QString& text, TMessageKind kind, TMessageButtons buttons, bool& checked, int helpCtx) {
    return run(TAMessageDialog::instance(), text, kind, QString(), checked, helpCtx, buttons);
}

}  // namespace uikit
