/*
 * Builds a fixed one-band receipt layout and numbered rows to bind to it. The two halves meet only
 * through names: receiptTemplate writes placeholders such as [d.Payer] and [t.Payer], and
 * receiptData registers rows under the same "d" and "t" prefixes, with keys that must match the
 * field names. "d" carries one row per receipt, while "t" is a single row of captions, footer text
 * and the logo shared by them all. Functions are inline so that several sources can include the
 * header without duplicate definitions.
 */
#pragma once

#include "toolkit/report/ReportData.h"
#include "toolkit/report/ReportModel.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

// A receipt template as a cashier's office would draw it on A4, three receipts to the sheet, and
// receipts to fill it; shared by the engine's tests and its benchmark.
namespace sample {

// Gives the item a fresh id, so callers that need a variant change the returned item's other
// fields and keep that id. The rectangle is in millimetres, the font size in points.
inline ReportItem text(const QString& t, QRectF g, double pt = 10.5,
                       Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter) {
    ReportItem i;
    i.kind = ReportItemKind::Text;
    i.id = NewReportItemId();
    i.text = t;
    i.geometry = g;
    i.font.pointSize = pt;
    i.alignment = a;
    return i;
}

// Centres its content by default; the wider value cells in receiptTemplate switch to left
// alignment after the call. Neighbouring cells share an edge coordinate, so their frames meet
// without a gap.
inline ReportItem cell(const QString& t, QRectF g, double pt = 10.5) {
    ReportItem i = text(t, g, pt, Qt::AlignCenter);
    i.frame.setAll(true);
    return i;
}

inline QByteArray logoJpeg() {
    QImage logo(240, 240, QImage::Format_RGB32);
    logo.fill(Qt::white);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xc0, 0x20, 0x20));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(10, 10, 220, 220));
    // The painter has to finish before the image is encoded, since saving reads the pixels it is
    // still attached to.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "JPEG", 90);
    return bytes;
}

// One receipt per detail band, 93 mm high at a 99 mm pitch.
inline Report receiptTemplate() {
    Report r;
    r.title = QStringLiteral("收据");
    r.page.paper = ReportPaper::A4;
    // Side margins of 12 leave 210 - 24 = 186 mm of A4 width, which is W below. Top and bottom
    // stay at zero because three pitches of 99 mm use the full 297 mm height.
    r.page.margins = QMarginsF(12, 0, 12, 0);
    ReportBand d;
    d.kind = ReportBandKind::Detail;
    d.height = 93;
    d.pitch = 99;
    d.rowsPerPage = 3;
    const double W = 186;
    ReportItem logo;
    logo.kind = ReportItemKind::Picture;
    logo.id = NewReportItemId();
    logo.text = QStringLiteral("[t.Logo]");
    logo.geometry = QRectF(0, 4, 16, 16);
    d.items << logo;
    ReportItem title = text(QStringLiteral("[t.Title]"), QRectF(40, 4, W - 80, 12), 20, Qt::AlignCenter);
    title.font.bold = true;
    title.shrinkToFit = true;
    d.items << title;
    d.items << text(QStringLiteral("No.[d.ReceiptNO]"), QRectF(W - 52, 6, 52, 7), 12,
                    Qt::AlignRight | Qt::AlignVCenter);
    d.items << text(QStringLiteral("日期：[d.ReceiptDate]"), QRectF(40, 17, W - 80, 6), 10.5,
                    Qt::AlignCenter);
    // The table has four rows of 9 mm starting at 25, so it ends at 25 + 36 = 61. Its column edges
    // are 0, 30, 126, 150 and 186; moving one means changing the cells on both sides of it.
    const double top = 25, row = 9;
    ReportItem payer = cell(QStringLiteral("[t.Payer]"), QRectF(0, top, 30, row));
    d.items << payer;
    ReportItem payerValue = cell(QStringLiteral("[d.Payer]"), QRectF(30, top, 96, row));
    payerValue.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    payerValue.shrinkToFit = true;
    d.items << payerValue;
    d.items << cell(QStringLiteral("[t.Paytype]"), QRectF(126, top, 24, row));
    // The three boxes read the same field and differ in checkedText, which must stay spelled as in
    // the types list of receiptRow. Each box and its caption step 12 mm to the right, so the boxes
    // start at 151, 163 and 175. Both are centred on y = 29.5, the middle of the row.
    for (int k = 0; k < 3; ++k) {
        static const char* kinds[] = {"现金", "转账", "微信"};
        ReportItem box;
        box.kind = ReportItemKind::CheckBox;
        box.id = NewReportItemId();
        box.text = QStringLiteral("[d.Paytype]");
        // fromUtf8 relies on the narrow literals being compiled as UTF-8, unlike the
        // QStringLiteral texts around it.
        box.checkedText = QString::fromUtf8(kinds[k]);
        box.geometry = QRectF(151 + k * 12, top + 2.5, 4, 4);
        d.items << box;
        d.items << text(QString::fromUtf8(kinds[k]), QRectF(155 + k * 12, top + 1.5, 8, 6), 7.5);
    }
    // One rectangle closes the last column of the first row, where separate boxes and captions
    // stand instead of a framed cell.
    ReportItem payBorder;
    payBorder.kind = ReportItemKind::Rectangle;
    payBorder.id = NewReportItemId();
    payBorder.geometry = QRectF(150, top, W - 150, row);
    d.items << payBorder;
    d.items << cell(QStringLiteral("[t.Reason]"), QRectF(0, top + row, 30, row));
    ReportItem reason = cell(QStringLiteral("[d.Reason1] [d.Reason2]"), QRectF(30, top + row, W - 30, row));
    reason.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    reason.wordWrap = true;
    reason.shrinkToFit = true;
    d.items << reason;
    d.items << cell(QStringLiteral("[t.TotalBig]"), QRectF(0, top + 2 * row, 30, row));
    ReportItem big = cell(QStringLiteral("[d.TotalBig]"), QRectF(30, top + 2 * row, 96, row), 12);
    big.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    big.shrinkToFit = true;
    d.items << big;
    d.items << cell(QStringLiteral("¥[d.Total]"), QRectF(126, top + 2 * row, W - 126, row), 12);
    d.items << cell(QStringLiteral("[t.Remark]"), QRectF(0, top + 3 * row, 30, row));
    ReportItem remark = cell(QStringLiteral("[d.Remark]"), QRectF(30, top + 3 * row, W - 30, row), 9);
    remark.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    remark.wordWrap = true;
    remark.shrinkToFit = true;
    d.items << remark;
    ReportItem qr;
    qr.kind = ReportItemKind::Barcode;
    qr.id = NewReportItemId();
    qr.barcode = ReportBarcodeType::QrCode;
    qr.text = QStringLiteral("收据[d.ReceiptNO] 金额[d.Total]元");
    // Starts 1 mm below the table and spans x from 164 to 184, y from 62 to 82. The label further
    // down is W - 26 = 160 mm wide to stay clear of it.
    qr.geometry = QRectF(W - 22, top + 4 * row + 1, 20, 20);
    d.items << qr;
    // Works out to 65, so the signature line covers 65 to 72 and the label 74 to 84, inside the 93
    // mm band.
    const double foot = top + 4 * row + 4;
    d.items << text(QStringLiteral("[t.Signet]"), QRectF(0, foot, 50, 7));
    d.items << text(QStringLiteral("[t.Creator][d.Creator]"), QRectF(55, foot, 50, 7));
    d.items << text(QStringLiteral("[t.Payee][d.Payee]"), QRectF(110, foot, 50, 7));
    ReportItem label = text(QStringLiteral("[t.Label]"), QRectF(0, foot + 9, W - 26, 10), 9);
    label.wordWrap = true;
    d.items << label;
    ReportItem cut;
    cut.kind = ReportItemKind::Line;
    cut.id = NewReportItemId();
    // At y = 96 the line lies outside the band's 93 mm height, halfway through the 6 mm gap before
    // the next receipt at 99.
    cut.geometry = QRectF(0, 96, W, 0);
    cut.lineWidth = 0.1;
    cut.colour = Qt::gray;
    d.items << cut;
    r.bands << d;
    return r;
}

// The keys are the field names behind the [t.…] placeholders. Logo differs from the rest in
// holding encoded JPEG bytes rather than a string, and it is drawn and encoded again on every
// call.
inline QVariantMap translateRow() {
    return {{QStringLiteral("Title"), QStringLiteral("收　据")},
            {QStringLiteral("Payer"), QStringLiteral("交款单位")},
            {QStringLiteral("Paytype"), QStringLiteral("收款方式")},
            {QStringLiteral("Reason"), QStringLiteral("收款事由")},
            {QStringLiteral("TotalBig"), QStringLiteral("人民币（大写）")},
            {QStringLiteral("Remark"), QStringLiteral("备注")},
            {QStringLiteral("Signet"), QStringLiteral("收款单位（盖章）")},
            {QStringLiteral("Creator"), QStringLiteral("开票人：")},
            {QStringLiteral("Payee"), QStringLiteral("收款人：")},
            {QStringLiteral("Label"),
             QStringLiteral("第一联：存根（白）  第二联：收据（红）  第三联：记账（黄）  "
                            "本收据盖章后有效，手写涂改无效。")},
            {QStringLiteral("Logo"), logoJpeg()}};
}

// The result depends on n alone, so repeated runs get identical data. n must not be negative,
// because it indexes the lists through a remainder. Payer and payment type both cycle with period
// 3 and therefore move together: n = 1 takes the second entry of each, n = 3 the first.
inline QVariantMap receiptRow(int n) {
    static const QStringList payers = {QStringLiteral("北京市海淀区中关村第三小学"), QStringLiteral("张三"),
                                       QStringLiteral("上海浦东新区陆家嘴金融贸易区管理委员会后勤服务中心")};
    static const QStringList types = {QStringLiteral("现金"), QStringLiteral("转账"), QStringLiteral("微信")};
    // Pads n with zeros to six digits, so 1 becomes SJ2026000001; a longer number widens the text
    // instead of being cut.
    return {{QStringLiteral("ReceiptNO"), QStringLiteral("SJ2026%1").arg(n, 6, 10, QLatin1Char('0'))},
            {QStringLiteral("ReceiptDate"), QStringLiteral("2026-12-14")},
            {QStringLiteral("Payer"), payers.at(n % payers.size())},
            {QStringLiteral("Paytype"), types.at(n % types.size())},
            {QStringLiteral("Reason1"), QStringLiteral("学杂费")},
            {QStringLiteral("Reason2"), QStringLiteral("2026年秋季学期")},
            {QStringLiteral("Total"), QStringLiteral("12,345.60")},
            {QStringLiteral("TotalBig"), QStringLiteral("壹万贰仟叁佰肆拾伍元陆角整")},
            {QStringLiteral("Remark"),
             n % 2
                 ? QString()
                 : QStringLiteral("含教材费、住宿费及校服费，凭此收据于开学后两周内到财务室换取正式发票。")},
            {QStringLiteral("Creator"), QStringLiteral("李四")},
            {QStringLiteral("Payee"), QStringLiteral("王五")}};
}

// Numbers receipts from 1 to count inclusive; a count of 0 registers an empty "d" list but still
// supplies the "t" row.
inline ReportData receiptData(int count) {
    QList<QVariantMap> rows;
    rows.reserve(count);
    for (int i = 1; i <= count; ++i)
        rows << receiptRow(i);
    ReportData data;
    data.setRows(QStringLiteral("d"), rows);
    data.setRow(QStringLiteral("t"), translateRow());
    return data;
}

} // namespace sample
