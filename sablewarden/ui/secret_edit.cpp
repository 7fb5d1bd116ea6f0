#include "secret_edit.h"

#include <QLineEdit>
#include <QMouseEvent>

#include "common/helpers.h"
#include "core/wipe.h"

namespace sablewarden::ui {

void WipeString(QString& text, WipeFill fill) {
    // A text made from a literal lies in read-only memory: it holds no secret to wipe.
    if (text.isEmpty() || !text.data_ptr().isMutable()) return;
    // Write through the shared buffer on purpose: detaching would leave the original
    // characters where they were.
    auto* p = const_cast<QChar*>(text.constData());
    const qsizetype n = text.size();
    if (fill == WipeFill::Random) {
        std::vector<unsigned char> r(static_cast<size_t>(n));
        common::FillRandom(r.data(), static_cast<int64_t>(r.size()));
        for (qsizetype i = 0; i < n; ++i) p[i] = QChar(u'!' + r[static_cast<size_t>(i)] % 94);
        core::secureWipe(r);
    } else {
        for (qsizetype i = 0; i < n; ++i) p[i] = QChar(u' ');
    }
}

void WipeLineEdit(QLineEdit* edit, WipeFill fill) {
    if (edit == nullptr) return;
    QString current = edit->text();  // shares the entry's buffer
    const qsizetype n = current.size();
    WipeString(current, fill);
    current = QString();
    const bool blocked = edit->blockSignals(true);
    edit->setText(QString(n, QChar(u' ')));
    edit->clear();
    edit->blockSignals(blocked);
}

void ClearField(QLineEdit* edit) {
    if (edit == nullptr) return;
    const QSignalBlocker blocked(edit);
    edit->clear();
}

app::Secret SecretOf(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    app::Secret s(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    core::secureWipe(utf8.data(), static_cast<size_t>(utf8.size()));
    return s;
}

app::Secret TakeText(const QLineEdit* edit) { return edit ? SecretOf(edit->text()) : app::Secret(); }

void ClickLabel::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

QColor ColourOf(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

}  // namespace sablewarden::ui
