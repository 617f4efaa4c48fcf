/*
 * Turns typed text into a QR code picture and hands it to the picture window it extends. The make
 * button and Enter in the text box both lead to btnMakeClick, which draws the code, encodes it as
 * JPEG and puts both into the preview through showPicture. Nothing is stored at that point: the
 * inherited save takes the picture that is then shown.
 */
#include "forms/admin/QRCodeFrm.h"

#include "toolkit/report/ReportBarcode.h"

#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <limits>

namespace {
constexpr int PixelsPerModule = 8;
constexpr int QuietModules = 4;
} // namespace

// Both image and error must point to real objects. The image is written only on success, so a
// caller's picture survives a failure.
bool MakeQRCodeImage(const QString& text, QImage* image, QString* error) {
    BarcodeSymbol symbol;
    if (!EncodeBarcode(ReportBarcodeType::QrCode, text, &symbol, error))
        return false;
    // The symbol comes in libzint's own units; a module is the thinnest bar, so whole pixels can be
    // given to every module whatever unit the library version uses.
    double module = std::numeric_limits<double>::max();
    for (const QRectF& r : std::as_const(symbol.bars))
        module = std::min({module, r.width(), r.height()});
    if (symbol.isEmpty() || module <= 0) {
        *error = QStringLiteral("无法生成二维码");
        return false;
    }
    // For example, a symbol 42 units wide whose thinnest bar is 2 units has 21 modules, which
    // gives a side of (21 + 2 * 4) * 8 = 232 pixels.
    const int modules = qRound(symbol.size.width() / module);
    const int side = (modules + 2 * QuietModules) * PixelsPerModule;
    QImage out(side, side, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    // Positions are shifted by the quiet zone, sizes are not: with a module of 2 units, a bar at x
    // = 4 that is 6 units wide starts at (2 + 4) * 8 = 48 and is 3 * 8 = 24 pixels wide.
    auto px = [&](double units, int quiet) { return (qRound(units / module) + quiet) * PixelsPerModule; };
    for (const QRectF& r : std::as_const(symbol.bars))
        p.fillRect(
            QRect(px(r.x(), QuietModules), px(r.y(), QuietModules), px(r.width(), 0), px(r.height(), 0)),
            Qt::black);
    // The painter must let go of the image before the image is moved out.
    p.end();
    *image = std::move(out);
    return true;
}

TfrmQRCode::TfrmQRCode(QWidget* parent)
    : TfrmPicture(QStringLiteral("QRCode"), QStringLiteral("设置二维码"), parent) {
    setObjectName(QStringLiteral("frmQRCode"));
    edtText = new QLineEdit(dxLayoutGroupEdit);
    edtText->setObjectName(QStringLiteral("edtText"));
    edtText->setPlaceholderText(QStringLiteral("文字或网址"));
    edtText->installEventFilter(this);
    btnMake = new QPushButton(QStringLiteral("生成二维码"), dxLayoutGroupEdit);
    btnMake->setObjectName(QStringLiteral("btnMake"));
    btnMake->setAutoDefault(false);
    auto* label = new QLabel(QStringLiteral("内容"), dxLayoutGroupEdit);
    label->setBuddy(edtText);
    edtText->setAccessibleName(label->text());
    auto* row = new QHBoxLayout;
    row->addWidget(edtText, 1);
    row->addWidget(btnMake);
    editForm()->addRow(label, row);
    connect(btnMake, &QPushButton::clicked, this, &TfrmQRCode::btnMakeClick);
    edtText->setFocus();
}

bool TfrmQRCode::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the text box makes the code; it must not reach the default button and store at once.
    if (watched == edtText && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnMakeClick();
            return true;
        }
    }
    return TfrmPicture::eventFilter(watched, event);
}

void TfrmQRCode::btnMakeClick() {
    const QString text = edtText->text().trimmed();
    if (text.isEmpty()) {
        lblMsg->setText(QStringLiteral("提示: 请填写二维码内容"));
        edtText->setFocus();
        return;
    }
    QImage image;
    QString why;
    if (!MakeQRCodeImage(text, &image, &why)) {
        lblMsg->setText(QStringLiteral("提示: 内容太长，无法生成二维码"));
        return;
    }
    const QByteArray jpeg = EncodeJpeg(image);
    if (jpeg.isEmpty()) {
        lblMsg->setText(QStringLiteral("提示: 无法生成二维码"));
        return;
    }
    // The preview no longer comes from a chosen file, so the file box is emptied. The early
    // returns above leave both the box and the preview as they were.
    edtPic->clear();
    showPicture(image, jpeg);
    lblMsg->setText(QStringLiteral("提示: 二维码已生成，保存后生效"));
}
