/*
 * A dialog base that bypasses QDialog's own key handling once it is marked as embedded, and
 * otherwise behaves as a plain QDialog.
 */
#include "toolkit/widgets/BaseFrm.h"

#include <QKeyEvent>

TfrmBase::TfrmBase(QWidget* parent) : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void TfrmBase::setEmbedded(bool embedded) {
    m_embedded = embedded;
    if (embedded)
        setWindowFlags(Qt::Widget);
}

void TfrmBase::keyPressEvent(QKeyEvent* event) {
    if (m_embedded) {
        // The QWidget handler leaves Esc and Enter unaccepted, so they travel on to the parent
        // widget.
        QWidget::keyPressEvent(event);
        return;
    }
    QDialog::keyPressEvent(event);
}
