// The splash window, which is also the about box and the application's main window:
// closing it ends the program. It shows the logo with columns of random characters and
// the version, finds the installed language files and hands over to the main window two
// seconds after it was first shown.
#pragma once

#include <QDialog>
#include <QImage>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "core/wipe.h"
#include "rsrc/resource.h"
#include "ui/one_shot_timer.h"

class QLabel;
class QPushButton;

namespace sablewarden::app {
class TextService;
}

namespace uikit {
class TGradientPanel;
class TShadowLabel;
}  // namespace uikit

namespace sablewarden::ui {

inline const char* const kNoLanguageText = "No Language Resource found!\r\nPlease reinstall Sablewarden.";
inline const char* const kHomePage = "https://kestrix.example/";

struct StartOptions {
    bool hide = false;       // "/hide": stay in the notification area
    bool showMount = false;  // "/showmount"
};
// Parameters compared in lower case, in any order.
StartOptions ParseStartOptions(const QStringList& arguments);

// "Version major.minor", followed by ".release" when the release is not 0.
QString VersionCaption(unsigned major, unsigned minor, unsigned release);

// major << 24 | minor << 16 | release << 8 | build, each but major cut to 8 bits.
quint32 PackVersionId(unsigned major, unsigned minor, unsigned release, unsigned build);

// The language file of the user's language (app::ChooseLanguage); -1 for an empty list.
int ChooseLanguage(const std::vector<rsrc::LanguageFileInfo>& files, quint16 userLanguage);

class TAboutDlg : public QDialog {
    Q_OBJECT
public:
    // programFolder: the folder of the program file (tests pass another one). texts: the
    // program's texts; the window takes its captions from them and, at its creation,
    // makes the user's language the program's until the main window chooses its own.
    TAboutDlg(const QString& programFolder, app::TextService& texts, QWidget* parent = nullptr);
    ~TAboutDlg() override;

    // The steps of the window's creation. False when no language file was found: the
    // caller shows kNoLanguageText and ends the program with a non-zero exit code.
    bool FormCreate();

    // Sets the captions in the language in use (again at every change of language).
    void LoadResources();
    void ShowAbout();
    // InternalKey from the logo as it is stored (the random characters are drawn on a copy).
    core::SecureString BuildInternalKey() const;

    // "<id>\<file name>\<language name>" per usable language file, in search order, with
    // the file's flag picture beside it.
    const QStringList& LanguageList() const { return languageList_; }
    const std::vector<QImage>& LanguageFlags() const { return languageFlags_; }
    // The language files found that are damaged or cannot be read (bare names); they are
    // left out of the list.
    const QStringList& SkippedLanguageFiles() const { return skippedLanguages_; }
    // The system's user language at the window's creation, and ProgramVersionId.
    quint16 userLanguage() const { return userLanguage_; }
    quint32 programVersionId() const { return programVersionId_; }

    // What the timer does after the hand-over: set by the program block to show the main
    // window. Without one the splash stays on screen (closing it ends the program).
    using Handover = std::function<void(const StartOptions&)>;
    void setHandover(Handover h) { handover_ = std::move(h); }
    // The command line the timer looks at (the application's arguments by default).
    void setArguments(const QStringList& args) { arguments_ = args; }

    // The hand-over timer (2000 ms after the first show); tests put a ManualTimer in.
    void setTimer(std::unique_ptr<OneShotTimer> timer) { timer1_ = std::move(timer); }
    OneShotTimer* Timer1() { return timer1_.get(); }
    // Ends the program: the splash window is the application's main window. Closing it
    // (Escape, the window manager's close, the main window's quit) runs this; the about
    // box closes only itself.
    void EndProgram();
    // What ending the program does (the real one leaves the event loop with code 0).
    void setOnEnd(std::function<void()> onEnd) { onEnd_ = std::move(onEnd); }
    QLabel* Label1() { return label1_; }
    const QImage& LogoPicture() const { return logoShown_; }
    bool aboutLayout() const { return aboutLayout_; }
    // Columns of random characters drawn on the logo: per column, the character codes.
    const std::vector<std::vector<int>>& RandomColumns() const { return columns_; }

signals:
    void homePageRequested();

public:
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Timer1Timer();
    void lKestrixClick();
    void splashLayout();
    void drawRandomCharacters();

    QString programFolder_;
    app::TextService& texts_;
    quint16 userLanguage_ = 0;
    quint32 programVersionId_ = 0;
    QStringList languageList_;
    std::vector<QImage> languageFlags_;
    QStringList skippedLanguages_;
    bool shownOnce_ = false;
    bool aboutLayout_ = false;
    std::vector<uint8_t> logoBytes_;   // the picture as stored
    QImage logoShown_;                 // with the random characters
    std::vector<std::vector<int>> columns_;
    Handover handover_;
    QStringList arguments_;

    uikit::TGradientPanel* gradientPanel1_ = nullptr;
    uikit::TGradientPanel* pLogo_ = nullptr;
    uikit::TShadowLabel* makerLabel_ = nullptr;
    uikit::TGradientPanel* pHeader_ = nullptr;
    uikit::TGradientPanel* aboutPanel_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* lKestrix_ = nullptr;
    QPushButton* btnOK_ = nullptr;
    std::unique_ptr<OneShotTimer> timer1_;
    std::function<void()> onEnd_;
    bool aboutShowing_ = false;
};

}  // namespace sablewarden::ui
