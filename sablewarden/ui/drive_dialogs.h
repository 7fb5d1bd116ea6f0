// The two small dialogs of the drives pages: the properties of a mounted drive (sizes with
// a pie, label, type, file system, encryption; the label may be renamed) and the question
// of the auto-mount dialog whether to delete the image (or key) file with its entry.
#pragma once

#include <QDialog>
#include <QColor>
#include <functional>
#include <vector>

#include "app/drives_model.h"
#include "app/text_service.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;


namespace uikit {
class TGradientPanel;
}

namespace sablewarden::ui {

// The pie of used and free space: slices in percent with their colours, drawn from the
// top clockwise; no slices draws nothing (an unknown size).
class TPieChart : public QWidget {
    Q_OBJECT
public:
    explicit TPieChart(QWidget* parent = nullptr);
    struct Slice {
        double value;
        QColor colour;
    };
    void clear();
    void append(double value, const QColor& colour);
    const std::vector<Slice>& slices() const { return slices_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::vector<Slice> slices_;
};

class TPropertiesDlg : public QDialog {
    Q_OBJECT
public:
    using Query = std::function<app::DriveFacts(char letter)>;
    // programFolder: where "Sablewarden.rsrc" holds the pictures of the drive kinds.
    TPropertiesDlg(const app::TextService& texts, Query query, QString programFolder = {}, QWidget* parent = nullptr);

    // True when closed with OK and the label field was changed.
    bool Execute(char letter, uint8_t algorithm, uint8_t kind);
    void GetVolumeName(QString& text) const;
    // Sets the captions in the language in use (again at every change of language).
    void LoadResources();
    // Fills the dialog as Execute shows it (also for tests, without showing it).
    void prepare(char letter, uint8_t algorithm, uint8_t kind);
    // The pie's two slices (used, free) in percent; empty when the size is unknown.
    std::vector<double> pieSlices() const;

private:
    const app::TextService& texts_;
    Query query_;
    QString programFolder_;
    uikit::TGradientPanel* pHeader_;
    QLabel *lVolumeType_, *lFileSystem_, *lEncryption_;
    QLabel *lUsedSpace_, *lFreeSpace_, *lTotalSpace_, *lUsedSpace2_, *lFreeSpace2_, *lTotalSpace2_;
    QLabel *lLabel_, *lType_, *lFs_, *lEnc_, *lUsed_, *lFree_, *lCap_;
    QLabel* lReadOnly_;  // the folder could only be mounted read only
    QLineEdit* eVolumeName_;
    QPushButton *btnOK_, *btnCancel_;
    TPieChart* series1_;
};

class TDeleteDlg : public QDialog {
    Q_OBJECT
public:
    explicit TDeleteDlg(const app::TextService& texts, QWidget* parent = nullptr);
    // True for OK; deleteImage() then tells whether the file goes too.
    bool Execute(bool keyProtected);
    bool deleteImage() const;
    // Sets the captions in the language in use (again at every change of language).
    void LoadResources();
    // Sets the texts and the first choice as Execute shows them.
    void prepare(bool keyProtected);

private:
    const app::TextService& texts_;
    bool keyProtected_ = false;
    uikit::TGradientPanel* header_;
    QRadioButton *cbRmvEntry_, *cbDeleteImage_;
    QPushButton *btnOK_, *btnCancel_;
};

}  // namespace sablewarden::ui
