#pragma once

#include "toolkit/report/ReportModel.h"

#include <QList>
#include <QRectF>
#include <QString>

// A barcode as dark rectangles in the symbol's own units (origin top-left), ready to be scaled into
// an item. The size includes the quiet zone the symbology asks for. Made with libzint; no human-readable
// text, which the layout draws in the item's font.
struct BarcodeSymbol {
    QSizeF size;
    QList<QRectF> bars;
    bool isEmpty() const { return bars.isEmpty(); }
};

// Encodes `data`. QR codes carry UTF-8 and, when the text is not plain ASCII, the ECI 26 marker so
// that phones read Chinese as UTF-8 instead of guessing a legacy code page. EAN-13 takes 12 digits
// (the check digit is added) or 13 with a correct check digit. On failure returns false and sets
// *error to a Chinese reason.
bool EncodeBarcode(ReportBarcodeType type, const QString& data, BarcodeSymbol* symbol, QString* error);

// True for codes whose modules must stay square (the symbol keeps its aspect inside the item).
bool IsMatrixBarcode(ReportBarcodeType type);
