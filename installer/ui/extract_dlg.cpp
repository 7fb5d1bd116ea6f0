/*
 * Builds the extract dialog: an editable target-folder combo with a folder-picker button, a combo
 * listing the archive's runnable entries, and the Extrahieren, Installieren and Abbrechen buttons.
 * Execute fills the program list from the given entries, offers a default folder only when the
 * field is empty, and runs the dialog modally; GetTargetFolder and GetSetupProgram read the
 * choices afterwards. Extrahieren clears the program selection before accepting, so
 * GetSetupProgram then returns an empty string. Installieren accepts with the selection kept and
 * is enabled only while a program is selected.
 */
#include "extract_dlg.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "installer/runner.h"
#include "uikit/button_keys.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/gradient_panel.h"

namespace installer {

TExtractDlg::TExtractDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ExtractDlg"));
    setWindowTitle(QStringLiteral("Extrahieren"));
    // Return on the folder button opens the folder chooser, not the extraction.
    uikit::PressFocusedButtonOnReturn(this);
    auto* header = new uikit::TGradientPanel(this);
    header->setObjectName(QStringLiteral("GradientPanel1"));
    header->setCaption(QStringLiteral("Dateien extrahieren"));
    header->setMinimumHeight(40);
    cbPathName = new QComboBox(this);
    cbPathName->setObjectName(QStringLiteral("cbPathName"));
    cbPathName->setEditable(true);
    btnChangeTo = new QToolButton(this);
    btnChangeTo->setObjectName(QStringLiteral("btnChangeTo"));
    btnChangeTo->setText(QStringLiteral("..."));
    btnChangeTo->setToolTip(QStringLiteral("Wechseln zu"));
    btnChangeTo->setAutoRaise(true);
    cbExecFile = new QComboBox(this);
    cbExecFile->setObjectName(QStringLiteral("cbExecFile"));
    btnExtract = new QPushButton(QStringLiteral("&Extrahieren"), this);
    btnExtract->setObjectName(QStringLiteral("btnExtract"));
    // Extraction is the dialog's default action.
    btnExtract->setDefault(true);
    btnExecute = new QPushButton(QStringLiteral("&Installieren"), this);
    btnExecute->setObjectName(QStringLiteral("btnExecute"));
    btnCancel = new QPushButton(QStringLiteral("A&bbrechen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Extrahieren nach :"), this), 0, 0, 1, 2);
    grid->addWidget(cbPathName, 1, 0);
    grid->addWidget(btnChangeTo, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Ausführbare Datei :"), this), 2, 0, 1, 2);
    grid->addWidget(cbExecFile, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnExtract);
    buttons->addWidget(btnExecute);
    buttons->addWidget(btnCancel);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 8);
    top->addWidget(header);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 4, 12, 0);
    body->addLayout(grid);
    body->addLayout(buttons);
    top->addLayout(body);
    setMinimumWidth(420);

    // The picker starts at the folder currently in the field; a cancelled picker yields an empty
    // string, which btnChangeToClick ignores.
    chooseFolder = [this] {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("Bitte wählen Sie einen Zielordner aus:"),
                                                 cbPathName->currentText());
    };
    connect(btnChangeTo, &QToolButton::clicked, this, &TExtractDlg::btnChangeToClick);
    // The selection is cleared before accept(), so a caller reading GetSetupProgram after
    // "Extrahieren" gets an empty name and only extracts.
    connect(btnExtract, &QPushButton::clicked, this, [this] {
        btnExtractClick();
        accept();
    });
    connect(btnExecute, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Keeps Installieren enabled only while a program is selected; Execute also calls the handler
    // directly after refilling the list.
    connect(cbExecFile, &QComboBox::currentIndexChanged, this, &TExtractDlg::cbExecFileChange);
}

bool TExtractDlg::Execute(const QString&, const std::vector<TArchiveEntry>& entries, const QString& defaultFolder) {
    // A folder already in the field, for example from an earlier call on the same dialog object,
    // wins over defaultFolder.
    if (cbPathName->currentText().isEmpty()) cbPathName->setEditText(defaultFolder);
    cbExecFile->clear();
    for (const TArchiveEntry& e : entries)
        if (isRunnableEntry(e)) cbExecFile->addItem(e.name);
    // With no runnable entry the index is -1, so the list shows nothing, Installieren is disabled
    // by the next call, and only extraction remains.
    cbExecFile->setCurrentIndex(cbExecFile->count() > 0 ? 0 : -1);
    cbExecFileChange();
    // Deferred with a zero timer so the test hook runs once exec() has started the dialog's event
    // loop.
    if (uikit::DialogTestHook::active())
        QTimer::singleShot(0, this, [this] { uikit::DialogTestHook::runFor(*this); });
    return exec() == QDialog::Accepted;
}

// An index of -1 means no program: either the archive had none or Extrahieren cleared the choice.
QString TExtractDlg::GetSetupProgram() const { return cbExecFile->currentIndex() < 0 ? QString() : cbExecFile->currentText(); }

QString TExtractDlg::GetTargetFolder() const { return cbPathName->currentText(); }

// A folder chosen twice is added to the list only once; findText then selects the existing item.
void TExtractDlg::btnChangeToClick() {
    const QString folder = chooseFolder ? chooseFolder() : QString();
    if (folder.isEmpty()) return;
    if (cbPathName->findText(folder) < 0) cbPathName->addItem(folder);
    cbPathName->setCurrentIndex(cbPathName->findText(folder));
    cbPathName->setEditText(folder);
}

void TExtractDlg::btnExtractClick() { cbExecFile->setCurrentIndex(-1); }

// Installieren needs a selected program name; an empty list or a cleared selection disables it.
void TExtractDlg::cbExecFileChange() { btnExecute->setEnabled(!cbExecFile->currentText().isEmpty()); }

}  // namespace installer
