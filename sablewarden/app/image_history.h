// The history of images the user mounted or made ("ImageList.lst"), at most
// kHistoryLength entries, newest first: read at start, written at exit and after a mount
// from the drives page, fed by the drives page, the image commands and the auto-mount
// dialog.
//
// DrivesImageHistory is the real one: the drives page's model holds the entries and their
// file.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "app/list_files.h"

namespace sablewarden::app {

class DrivesModel;

class ImageHistory {
public:
    virtual ~ImageHistory() = default;
    // Reads "ImageList.lst".
    virtual ListLoad load() = 0;
    // Writes "ImageList.lst" (removes it when the settings keep no history).
    virtual void save() = 0;
    // An image the user just made or chose: first in the history.
    virtual void add(const QString& image) = 0;
    // The images of the auto-mount dialog: those not in the history yet go to its end, as
    // far as the history has room, when the settings keep the history.
    virtual void addImages(const QStringList& images) = 0;
};

struct ImageHistoryParts {
    // The drive list's model, which holds the entries and their file.
    DrivesModel* model = nullptr;
    // The settings switch "save the image history"; empty: kept.
    std::function<bool()> keep;
};

class DrivesImageHistory final : public ImageHistory {
public:
    explicit DrivesImageHistory(ImageHistoryParts parts) : parts_(std::move(parts)) {}

    ListLoad load() override;
    void save() override;
    void add(const QString& image) override;
    void addImages(const QStringList& images) override;

private:
    DrivesModel* model() const { return parts_.model; }

    ImageHistoryParts parts_;
};

}  // namespace sablewarden::app
