#pragma once

// Pictures with QR codes in them, as a phone or a scanner would give them, for the tests that read
// codes back. Header-only: the tests that include it link the report engine.
#include "toolkit/report/ReportBarcode.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTransform>

// Each QR code of `codes` painted into its rectangle of a white picture of `size`.
inline QImage PictureOfCodes(QSize size, const QList<QPair<QString, QRect>>& codes) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (const auto& [text, where] : codes) {
        BarcodeSymbol symbol;
        QString error;
        if (!EncodeBarcode(ReportBarcodeType::QrCode, text, &symbol, &error))
            qFatal("%s", qPrintable(error));
        const double scale = where.width() / symbol.size.width();
        for (const QRectF& bar : std::as_const(symbol.bars))
            painter.fillRect(QRectF(where.topLeft() + bar.topLeft() * scale, bar.size() * scale), Qt::black);
    }
    return image;
}

// The picture as a file of `format` ("png", "jpeg" …) would hold it.
inline QByteArray EncodedPicture(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A page as a hand-held photo shows it: scaled, turned by `degrees`, on a grey desk with a margin.
inline QImage PhotoOfPage(const QImage& page, double scale, double degrees) {
    QTransform turn;
    turn.rotate(degrees);
    const QRectF turned = turn.mapRect(QRectF(QPointF(0, 0), QSizeF(page.size()) * scale));
    QImage photo((turned.size() * 1.1).toSize(), QImage::Format_RGB32);
    photo.fill(QColor(110, 105, 100));
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(photo.width() / 2.0, photo.height() / 2.0);
    painter.rotate(degrees);
    painter.scale(scale, scale);
    painter.drawImage(QPointF(-page.width() / 2.0, -page.height() / 2.0), page);
    return photo;
}
