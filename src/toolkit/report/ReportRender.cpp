#include "toolkit/report/ReportRender.h"

#include <QBuffer>
#include <QDir>
#include <QFontDatabase>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRawFont>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <cmath>

namespace {

constexpr double RefPerMm = ReportReferenceDpi / 25.4;
constexpr double MaxImageSide = 1 << 20; // px; a 2 m page at 1200 dpi is under 100 000

bool within(double value, double min, double max) {
    return value >= min && value <= max; // never true for NaN
}

QRectF ref(const QRectF& r) {
    return QRectF(r.x() * RefPerMm, r.y() * RefPerMm, r.width() * RefPerMm, r.height() * RefPerMm);
}
QPointF ref(const QPointF& p) {
    return p * RefPerMm;
}

QPen pen(const ReportPrimitive& p) {
    QPen pen(p.colour, p.penWidth * RefPerMm);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// CJK fonts such as Noto CJK draw an ideograph and its look-alike radical or compatibility ideograph
// with one glyph, and Qt's PDF writer names the glyph by the lowest of its code points in the
// ToUnicode map: "日期" is then found as "⽇期" and a search for it fails. Look-alikes that share a
// glyph with a character the document really uses are named by that character instead.
bool isLookAlike(char16_t c) {
    return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0xF900 && c <= 0xFAFF);
}

QHash<char16_t, char16_t> lookAlikeNames(const ReportDocument& doc) {
    QHash<QString, std::pair<ReportFont, QSet<char16_t>>> used;
    for (const ReportPageLayout& page : doc.pages) {
        for (const ReportPrimitive& p : page.primitives) {
            if (p.kind != ReportPrimitiveKind::Text)
                continue;
            auto& entry = used[p.font.family + QLatin1Char(p.font.bold ? 'b' : '-') +
                               QLatin1Char(p.font.italic ? 'i' : '-')];
            entry.first = p.font;
            for (QChar c : p.text)
                if (c.unicode() >= 0x3400 && !c.isSurrogate() && !isLookAlike(c.unicode()))
                    entry.second.insert(c.unicode());
        }
    }
    QString lookAlikes;
    for (char16_t c = 0x2E80; c <= 0x2FDF; ++c)
        lookAlikes += QChar(c);
    for (char16_t c = 0xF900; c <= 0xFAFF; ++c)
        lookAlikes += QChar(c);
    QHash<char16_t, char16_t> names;
    for (const auto& [font, chars] : std::as_const(used)) {
        const QRawFont raw = QRawFont::fromFont(ReportReferenceFont(font), QFontDatabase::SimplifiedChinese);
        QString text;
        for (char16_t c : chars)
            text += QChar(c);
        const QList<quint32> glyphs = raw.glyphIndexesForString(text);
        QHash<quint32, char16_t> byGlyph;
        for (qsizetype i = 0; i < glyphs.size() && i < text.size(); ++i)
            if (glyphs.at(i))
                byGlyph.insert(glyphs.at(i), text.at(i).unicode());
        const QList<quint32> shared = raw.glyphIndexesForString(lookAlikes);
        for (qsizetype i = 0; i < shared.size() && i < lookAlikes.size(); ++i) {
            const auto it = byGlyph.constFind(shared.at(i));
            if (shared.at(i) && it != byGlyph.constEnd())
                names.insert(lookAlikes.at(i).unicode(), it.value());
        }
    }
    return names;
}

// Same-length hex replacements inside the uncompressed map keep every stream length and
// cross-reference offset valid.
void fixToUnicodeMaps(QByteArray& pdf, const QHash<char16_t, char16_t>& names) {
    if (names.isEmpty())
        return;
    static const QRegularExpression hex(QStringLiteral("<([0-9A-Fa-f]{4})>"));
    for (qsizetype pos = pdf.indexOf("begincmap"); pos >= 0; pos = pdf.indexOf("begincmap", pos)) {
        const qsizetype end = pdf.indexOf("endcmap", pos);
        if (end < 0)
            break;
        int sources = 0; // how many leading codes on a line are glyph codes; 0 outside the mappings
        for (qsizetype lineStart = pos; lineStart < end;) {
            qsizetype lineEnd = pdf.indexOf('\n', lineStart);
            if (lineEnd < 0 || lineEnd > end)
                lineEnd = end;
            const QByteArray line = pdf.mid(lineStart, lineEnd - lineStart);
            if (line.endsWith("beginbfchar"))
                sources = 1; // "<glyph> <character>"
            else if (line.endsWith("beginbfrange"))
                sources = 2; // "<first> <last> <character>" or "<first> <last> [<character> …]"
            else if (line.startsWith("end"))
                sources = 0;
            else if (sources > 0) {
                int index = 0;
                for (auto it = hex.globalMatch(QString::fromLatin1(line)); it.hasNext(); ++index) {
                    const QRegularExpressionMatch m = it.next();
                    if (index < sources)
                        continue;
                    const char16_t code = char16_t(m.captured(1).toUShort(nullptr, 16));
                    const auto name = names.constFind(code);
                    if (name != names.constEnd())
                        pdf.replace(lineStart + m.capturedStart(1), 4,
                                    QByteArray::number(name.value(), 16).toUpper().rightJustified(4, '0'));
                }
            }
            lineStart = lineEnd + 1;
        }
        pos = end;
    }
}

} // namespace

double ReportPixelsPerMm(const QPaintDevice& device) {
    return device.logicalDpiX() / 25.4;
}

void PaintReportPage(QPainter& painter, const ReportPageLayout& page, double pixelsPerMm, QPointF offset) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(offset * pixelsPerMm);
    // Drawing happens in the reference device's units, so text uses the very fonts it was measured
    // with and keeps its laid-out width on every device.
    const double scale = pixelsPerMm / RefPerMm;
    painter.scale(scale, scale);
    for (const ReportPrimitive& p : page.primitives) {
        const bool clipped = !p.clip.isNull();
        if (clipped) {
            painter.save();
            painter.setClipRect(ref(p.clip), Qt::IntersectClip);
        }
        switch (p.kind) {
        case ReportPrimitiveKind::Text:
            painter.setFont(ReportReferenceFont(p.font));
            painter.setPen(p.colour);
            painter.drawText(ref(p.rect), int(p.alignment | Qt::AlignVCenter | Qt::TextDontClip), p.text);
            break;
        case ReportPrimitiveKind::Line:
            painter.setPen(pen(p));
            painter.drawLine(QLineF(ref(p.line.p1()), ref(p.line.p2())));
            break;
        case ReportPrimitiveKind::Rect:
            painter.setPen(p.penWidth > 0 ? pen(p) : QPen(Qt::NoPen));
            painter.setBrush(p.fill.isValid() ? QBrush(p.fill) : QBrush(Qt::NoBrush));
            painter.drawRect(ref(p.rect));
            painter.setBrush(Qt::NoBrush);
            break;
        case ReportPrimitiveKind::Image:
            painter.drawImage(ref(p.rect), p.image);
            break;
        case ReportPrimitiveKind::Bars: {
            painter.save();
            // Modules touch edge to edge; antialiasing would leave hairline seams between them.
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(Qt::NoPen);
            painter.setBrush(p.colour);
            // Drawn in the symbol's own units, whole numbers for a QR code's modules: a PDF then holds
            // each of a code's hundreds of rectangles in a few digits.
            painter.translate(ref(p.rect.topLeft()));
            painter.scale(p.barScale.width() * RefPerMm, p.barScale.height() * RefPerMm);
            painter.drawRects(p.bars.constData(), int(p.bars.size()));
            painter.restore();
            break;
        }
        }
        if (clipped)
            painter.restore();
    }
    painter.restore();
}

bool PaintReportPages(QPagedPaintDevice& device, const ReportDocument& doc, bool applyOffset, int first,
                      int last) {
    if (last < 0 || last >= doc.pages.size())
        last = int(doc.pages.size()) - 1;
    first = qMax(0, first);
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const double ppm = ReportPixelsPerMm(device);
    const QPointF offset = applyOffset ? doc.printOffset : QPointF();
    for (int i = first; i <= last; ++i) {
        if (i > first)
            device.newPage();
        PaintReportPage(painter, doc.pages.at(i), ppm, offset);
    }
    return painter.end();
}

bool WriteReportPdf(const ReportDocument& doc, const QString& fileName, QString* error) {
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    bool painted = false;
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(ReportReferenceDpi);
        writer.setTitle(doc.title);
        writer.setCreator(QStringLiteral("Kelvane"));
        const QPageSize size(doc.pageSize, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
        writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter));
        painted = PaintReportPages(writer, doc, false);
    }
    fixToUnicodeMaps(pdf, lookAlikeNames(doc));
    QSaveFile file(fileName);
    if (!painted || !file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit()) {
        *error = QStringLiteral("无法写入 PDF 文件：%1\n%2")
                     .arg(QDir::toNativeSeparators(fileName), file.errorString());
        return false;
    }
    return true;
}

QImage RenderReportPageImage(const ReportPageLayout& page, double dpi) {
    const double ppm = dpi / 25.4;
    const double width = std::ceil(page.size.width() * ppm);
    const double height = std::ceil(page.size.height() * ppm);
    // Checked before they become ints; QImage refuses what it cannot allocate, but not an int overflow.
    if (!within(width, 0, MaxImageSide) || !within(height, 0, MaxImageSide) || !within(dpi, 1, MaxImageSide))
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintReportPage(painter, page, ppm);
    return image;
}
