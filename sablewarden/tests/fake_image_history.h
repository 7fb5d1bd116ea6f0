// An image history that records what it was asked: the loads and saves of "ImageList.lst"
// (into `events` when a test gives one) and the images the pages put into it.
#pragma once

#include <string>
#include <vector>

#include "app/image_history.h"

namespace sablewarden::testing {

class FakeImageHistory : public app::ImageHistory {
public:
    std::vector<std::string>* events = nullptr;
    app::ListLoad loadResult = app::ListLoad::Loaded;
    QStringList added;
    int saves = 0;

    app::ListLoad load() override {
        note("load ImageList.lst");
        return loadResult;
    }
    void save() override {
        ++saves;
        note("save ImageList.lst");
    }
    void add(const QString& image) override { added << image; }
    void addImages(const QStringList& images) override { added << images; }

private:
    void note(const char* what) {
        if (events) events->push_back(what);
    }
};

}  // namespace sablewarden::testing
