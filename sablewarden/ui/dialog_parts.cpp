#include "ui/dialog_parts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QPushButton>

#include "uikit/gradient_panel.h"

namespace sablewarden::ui {

uikit::TGradientPanel* makeHeaderPanel(QWidget* parent, const char* name, int minimumHeight, bool large) {
    auto* panel = new uikit::TGradientPanel(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setMinimumHeight(minimumHeight);
    if (large) panel->setAlignment(uikit::taLeftJustify);
    panel->setIndent(10);
    QFont font = panel->font();
    font.setBold(true);
    if (large) font.setPointSizeF(font.pointSizeF() * 1.3);
    panel->setFont(font);
    return panel;
}

QDialogButtonBox* makeOkCancel(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel) {
    auto* buttons = new QDialogButtonBox(dialog);
    ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("btnOK"));
    cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QString ownCopy(const QString& text) { return QString(text.constData(), text.size()); }

}  // namespace sablewarden::ui
