/*
 * Builds the start page: a heading with the program's name over a panel that shows the logo
 * stretched and centred, keeping its aspect ratio. The logo is read from "Sablewarden.rsrc" in the
 * program folder; when the file cannot be opened or has no such bitmap, the panel stays empty.
 * Finally the page fills its host when one is given.
 */
#include "ui/start_page.h"

#include <QVBoxLayout>
#include <exception>

#include "rsrc/resource.h"
#include "rsrc/resource_qt.h"
#include "ui/page_parts.h"
#include "uikit/gradient_panel.h"

namespace sablewarden::ui {

StartPage::StartPage(const QString& programFolder, QWidget* host) : QWidget(host) {
    setObjectName(QStringLiteral("StartPage"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);
    auto* title = page_parts::heading(this, "pStartupHeader");
    title->setCaption(QStringLiteral("Sablewarden"));
    v->addWidget(title);
    auto* logo = new uikit::TGradientPanel(this);
    logo->setObjectName(QStringLiteral("pStartupPicture"));
    logo->setColor(page_parts::pageColor());
    logo->setPictureOptions(uikit::poStretch | uikit::poKeepAspectRatio | uikit::poHalftone |
                            uikit::poCenterHorizontal | uikit::poCenterVertical);
    // Reading the resource may throw; catching only here keeps the heading and an empty logo
    // panel, so the page is still built.
    try {
        rsrc::TResource res;
        res.Open((programFolder + QStringLiteral("Sablewarden.rsrc")).toStdString());
        if (res.IsOpen()) {
            if (auto cell = res.GetBitmap(127, 0)) logo->setPicture(rsrc::bitmapToImage(cell->bytes()));
            res.Close();
        }
    } catch (const std::exception&) {
        // a damaged product file: the page stays without its picture
    }
    v->addWidget(logo, 1);
    if (host) page_parts::fillHost(host, this);
}

}  // namespace sablewarden::ui
