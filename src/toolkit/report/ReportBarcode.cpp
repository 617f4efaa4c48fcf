#include "toolkit/report/ReportBarcode.h"

#include <zint.h>

#include <QList>

#include <memory>
#include <utility>

namespace {
struct SymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// The quiet zone a QR code asks for on each side, in modules.
constexpr int QrQuietModules = 4;

bool isModuleSet(const zint_symbol& s, int row, int column) {
    return (s.encoded_data[row][column >> 3] >> (column & 7)) & 1;
}

// A QR code's dark modules as rectangles in module units, its quiet zone included: each run of a row,
// carried down while the rows below repeat it, as libzint's vector output gives them. Made from the
// symbol's own bitmap instead, since building that vector output cost nearly as much as the encoding.
void matrixBars(const zint_symbol& s, BarcodeSymbol* symbol) {
    symbol->size = QSizeF(s.width + 2 * QrQuietModules, s.rows + 2 * QrQuietModules);
    struct Open {
        int from, to;
        qsizetype bar;
    };
    QList<Open> above, here;
    for (int row = 0; row < s.rows; ++row) {
        here.clear();
        qsizetype next = 0; // runs of the row above are in order: a run can only continue one after it
        for (int x = 0; x < s.width;) {
            if (!isModuleSet(s, row, x)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < s.width && isModuleSet(s, row, end))
                ++end;
            while (next < above.size() && above[next].from < x)
                ++next;
            if (next < above.size() && above[next].from == x && above[next].to == end) {
                symbol->bars[above[next].bar].setBottom(row + 1 + QrQuietModules);
                here.append(above[next]);
            } else {
                symbol->bars.append(QRectF(x + QrQuietModules, row + QrQuietModules, end - x, 1));
                here.append({x, end, symbol->bars.size() - 1});
            }
            x = end;
        }
        std::swap(above, here);
    }
}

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
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.constData());
    if (type == ReportBarcodeType::QrCode) {
        const int rc = ZBarcode_Encode(s.get(), bytes, int(utf8.size()));
        if (rc >= ZINT_ERROR || s->rows <= 0 || s->width <= 0) {
            *error = QStringLiteral("无法生成条码（%1）").arg(QString::fromLatin1(s->errtxt));
            return false;
        }
        matrixBars(*s, symbol);
        return true;
    }
    const int rc = ZBarcode_Encode_and_Buffer_Vector(s.get(), bytes, int(utf8.size()), 0);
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
