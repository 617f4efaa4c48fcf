#include "toolkit/report/ReportBarcode.h"

#include <zint.h>

#include <memory>

namespace {
struct SymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

bool isAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0x7f)
            return false;
    return true;
}
} // namespace

bool IsMatrixBarcode(ReportBarcodeType type) {
    return type == ReportBarcodeType::QrCode;
}

bool EncodeBarcode(ReportBarcodeType type, const QString& data, BarcodeSymbol* symbol, QString* error) {
    *symbol = BarcodeSymbol();
    if (data.isEmpty()) {
        *error = QStringLiteral("条码内容为空");
        return false;
    }
    std::unique_ptr<zint_symbol, SymbolDeleter> s(ZBarcode_Create());
    if (!s) {
        *error = QStringLiteral("内存不足");
        return false;
    }
    s->input_mode = UNICODE_MODE;
    s->show_hrt = 0;
    // The symbol brings its own quiet zone, so a code drawn against a table line still scans.
    s->output_options |= BARCODE_QUIET_ZONES;
    switch (type) {
    case ReportBarcodeType::QrCode:
        s->symbology = BARCODE_QRCODE;
        s->option_1 = 2; // error correction M: survives a smudged print without growing the symbol much
        if (!isAscii(data))
            s->eci = 26;
        break;
    case ReportBarcodeType::Code128:
        s->symbology = BARCODE_CODE128;
        break;
    case ReportBarcodeType::Ean13:
        s->symbology = BARCODE_EANX;
        break;
    }
    const QByteArray utf8 = data.toUtf8();
    const int rc = ZBarcode_Encode_and_Buffer_Vector(
        s.get(), reinterpret_cast<const unsigned char*>(utf8.constData()), int(utf8.size()), 0);
    if (rc >= ZINT_ERROR || !s->vector) {
        *error = QStringLiteral("无法生成条码（%1）").arg(QString::fromLatin1(s->errtxt));
        return false;
    }
    symbol->size = QSizeF(s->vector->width, s->vector->height);
    for (const zint_vector_rect* r = s->vector->rectangles; r; r = r->next) {
        // Colour -1 is the foreground; others would be the white of an inverted symbol.
        if (r->colour == -1 || r->colour == 7)
            symbol->bars.append(QRectF(r->x, r->y, r->width, r->height));
    }
    return true;
}
