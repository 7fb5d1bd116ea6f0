// The three image commands of the drives menu: encrypting a plain image, decrypting an
// encrypted one, and changing an image's password. Each asks its dialog, runs through
// app::ImageOperations and tells the outcome; a new image is offered on the drives page.
#pragma once

#include <QObject>
#include <QString>

#include "app/services.h"
#include "ui/app_context.h"

class QAction;
class QWidget;

namespace sablewarden::app {
struct ImageOutcome;
}

namespace sablewarden::ui {

class ImageCommands : public QObject {
    Q_OBJECT
public:
    struct Actions {
        QAction* encryptImage = nullptr;    // aEncryptImage
        QAction* decryptImage = nullptr;    // aDecryptImage
        QAction* changeImageKey = nullptr;  // aChangeImageKey
    };
    // window: the parent of the commands' dialogs. Nothing runs without the disk library or
    // a prompter, nor while a mount runs or an image is made.
    ImageCommands(AppContext& ctx, const app::Services& services, Actions actions, QWidget* window);

    void aEncryptImageExecute();
    void aDecryptImageExecute();
    void aChangeImageKeyExecute();

signals:
    // An image made by a command: the drives page offers it, ready to be mounted.
    void imageMade(const QString& imagePath);

private:
    bool mayRun() const;
    void showResult(int header, const app::ImageOutcome& outcome, int mounted, int done, int failed,
                    const QString& path);

    AppContext& ctx_;
    app::Services services_;
    QWidget* window_;
};

}  // namespace sablewarden::ui
