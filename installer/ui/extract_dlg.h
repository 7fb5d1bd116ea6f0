// The extract dialog: where a component archive is extracted and which program in it runs.
#pragma once

#include <QDialog>
#include <vector>

#include "installer/archive.h"

class QComboBox;
class QPushButton;
class QToolButton;

namespace installer {

class TExtractDlg : public QDialog {
    Q_OBJECT
public:
    explicit TExtractDlg(QWidget* parent = nullptr);

    // Lists the archive's programs and shows the dialog; true when closed with
    // "Extrahieren" or "Installieren". `defaultFolder` is offered when no folder is set.
    bool Execute(const QString& zipFile, const std::vector<TArchiveEntry>& entries, const QString& defaultFolder);
    // The chosen program, empty when only extracting.
    QString GetSetupProgram() const;
    QString GetTargetFolder() const;

    // The folder picker; tests replace it.
    std::function<QString()> chooseFolder;

    QComboBox* cbPathName;
    QComboBox* cbExecFile;
    QToolButton* btnChangeTo;
    QPushButton* btnExtract;
    QPushButton* btnExecute;
    QPushButton* btnCancel;

    void btnChangeToClick();
    void btnExtractClick();
    void cbExecFileChange();
};

}  // namespace installer
