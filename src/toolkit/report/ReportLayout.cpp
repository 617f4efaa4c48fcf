/*
 * Turns a template and its data into pages of positioned primitives, all in mm. One Layouter
 * serves one call: run() parses the bands' item texts, works out how many rows a page holds, then
 * places header, rows and footer page by page, with items appending primitives to the current
 * page. Barcodes take two passes: placing one reserves its primitive and queues the data, and
 * encodeBarcodes() fills or removes the reserved primitives once the pages are complete. Warnings
 * gather across both passes, so they are copied into the document last. Font measurements and
 * decoded pictures are cached for the whole run.
 */
#include "toolkit/report/ReportLayout.h"

#include "toolkit/report/ReportBarcode.h"

#include <QFontMetricsF>
#include <QHash>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Reference pixels per mm, 1200 / 25.4 ≈ 47.24. Font metrics come in these pixels and are divided
// by this to get mm.
constexpr double PxPerMm = ReportReferenceDpi / 25.4;
constexpr double Epsilon = 0.01;       // mm; rounding in measured widths must not force a shrink
constexpr double SmallestShrink = 3.0; // pt; below this nobody reads a receipt
// A loaded template keeps the bounds in ReportModel.h; one built in code may not. Everything placed
// stays within this many mm of the page, so that no coordinate overflows when a painter or the PDF
// writer turns it into device units.
constexpr double Reach = 4 * ReportMaxPaperMm;

double reachable(double mm) {
    return qBound(-Reach, mm, Reach); // NaN comes out as Reach
}

// Corner and size are bounded apart, so a box that is merely misplaced keeps its size: x 9000,
// width 50 becomes x 8000, width 50.
QRectF reachable(const QRectF& r) {
    return QRectF(reachable(r.x()), reachable(r.y()), reachable(r.width()), reachable(r.height()));
}

// A negative width becomes 0, which for a rectangle means no outline; 250 becomes 100.
double lineWidth(double mm) {
    return qBound(0.0, mm, ReportMaxLineMm);
}

// `metrics` still answers in reference pixels; `lineHeight` is already converted.
struct FontEntry {
    QFont font;
    QFontMetricsF metrics;
    double lineHeight; // mm
};

class FontCache {
public:
    const FontEntry& get(const ReportFont& f) {
        // Underline is left out of the key because it changes neither widths nor line height. The
        // cached font is used for measuring alone; a placed primitive carries its own ReportFont,
        // underline included.
        const QString key = f.family + QLatin1Char('|') + QString::number(f.pointSize) + QLatin1Char('|') +
                            QLatin1Char(f.bold ? 'b' : '-') + QLatin1Char(f.italic ? 'i' : '-');
        auto it = m_cache.find(key);
        if (it == m_cache.end()) {
            const QFont font = ReportReferenceFont(f);
            QFontMetricsF fm(font);
            it = m_cache.insert(key, std::make_shared<FontEntry>(FontEntry{font, fm, fm.height() / PxPerMm}));
        }
        return *it.value();
    }

private:
    // Entries sit behind pointers so that a reference from get() stays valid when a later insert
    // makes the hash move its contents.
    QHash<QString, std::shared_ptr<FontEntry>> m_cache;
};

struct BrokenText {
    QStringList lines;
    double maxWidth = 0; // mm
    double lineHeight = 0;
    double height() const { return lines.size() * lineHeight; }
};

// Splits paragraphs into lines for a width in mm. Without wrapping each paragraph stays one line
// however long, and the caller compares maxWidth with the room it has.
BrokenText breakText(const QStringList& paragraphs, const FontEntry& fe, double width, bool wrap) {
    BrokenText out;
    out.lineHeight = fe.lineHeight;
    if (!wrap) {
        for (const QString& p : paragraphs) {
            out.lines.append(p);
            out.maxWidth = qMax(out.maxWidth, fe.metrics.horizontalAdvance(p) / PxPerMm);
        }
        return out;
    }
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    for (const QString& p : paragraphs) {
        // A blank paragraph still counts as a line, so "a\n\nb" takes three line heights.
        if (p.isEmpty()) {
            out.lines.append(QString());
            continue;
        }
        QTextLayout tl(p, fe.font);
        tl.setTextOption(option);
        tl.setCacheEnabled(false);
        tl.beginLayout();
        for (QTextLine line = tl.createLine(); line.isValid(); line = tl.createLine()) {
            // The layout works in reference pixels: 50 mm is about 2362.
            line.setLineWidth(width * PxPerMm);
            // The space at which a line was broken belongs to that line; left in, it would shift
            // right-aligned and centred text.
            QString text = p.mid(line.textStart(), line.textLength());
            while (!text.isEmpty() && text.back().isSpace())
                text.chop(1);
            out.lines.append(text);
            out.maxWidth = qMax(out.maxWidth, line.naturalTextWidth() / PxPerMm);
        }
        tl.endLayout();
    }
    return out;
}

// f(0) … f(n - 1), on several threads when there are enough to share. Each call must touch only its own
// element.
template <typename F> void forEachInParallel(qsizetype n, F&& f) {
    // hardware_concurrency() may return 0 when the count is unknown; the bound turns that into 1,
    // which takes the serial path below.
    const int threads = int(qBound(1u, std::thread::hardware_concurrency(), 8u));
    if (threads == 1 || n < 16) {
        for (qsizetype i = 0; i < n; ++i)
            f(i);
        return;
    }
    // Threads draw the next index from one counter instead of getting fixed shares, so a slow
    // element holds up just the thread that drew it. Each thread's last draw is n or more and ends
    // its loop.
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype i = next++; i < n; i = next++)
            f(i);
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too: 8 threads means 7 in the pool.
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    // The workers use `next` and `f` by reference, so all must finish before this function
    // returns.
    for (std::thread& t : pool)
        t.join();
}

// Holds references to the report and data, and its helper structs hold pointers into the report's
// bands and items. Both must outlive the Layouter and stay unchanged while run() works.
class Layouter {
public:
    Layouter(const Report& report, const ReportData& data) : m_report(report), m_data(data) {}
    ReportDocument run();

private:
    // An item with its text already parsed, so that a run over many rows parses it once and
    // evaluates it per row.
    struct Compiled {
        const ReportItem* item;
        ReportExpression expr;
    };
    struct PlacedBand {
        // Null when the template has no band of this kind; `items` is then empty.
        const ReportBand* band = nullptr;
        QList<Compiled> items;
    };
    PlacedBand compile(ReportBandKind kind);
    void placeBand(const PlacedBand& band, QPointF origin, const ReportContext& ctx, ReportPageLayout& page);
    void placeItem(const Compiled& c, QRectF box, const ReportContext& ctx, ReportPageLayout& page);
    void placeText(const ReportItem& item, const QRectF& box, const QString& text, ReportPageLayout& page);
    void placeFrame(const ReportItem& item, const QRectF& box, ReportPageLayout& page);
    void placePicture(const ReportItem& item, const QRectF& box, const QImage& image, ReportPageLayout& page);
    void placeBarcode(const ReportItem& item, const QRectF& box, const QString& data, ReportPageLayout& page);
    void placeCheckBox(const ReportItem& item, const QRectF& box, bool checked, ReportPageLayout& page);
    void encodeBarcodes(QList<ReportPageLayout>& pages);
    QImage decoded(const QByteArray& bytes);

    // A barcode is placed at once and drawn once all pages are laid out: encoding a print run's
    // signed QR codes, one per receipt, is most of the run's work, and each code is encoded apart.
    struct PendingBarcode {
        const ReportItem* item = nullptr;
        QString data;
        QRectF bars;                               // the room for the symbol
        // Indexes, not pointers: the primitive list may reallocate as it grows, and the page is
        // moved into the document before the code is encoded.
        int page = 0, primitive = 0, caption = -1; // caption -1: none
        BarcodeSymbol symbol;
        QString error;
        bool encoded = false;
    };
    QList<PendingBarcode> m_barcodes;
    // Set by run() before it places anything on a page; placeBarcode() records it.
    int m_page = 0; // the page being laid out

    const Report& m_report;
    const ReportData& m_data;
    ReportWarnings m_warnings;
    FontCache m_fonts;
    // Pictures from fields are the same bytes on every receipt (the logo); decode them once.
    QHash<const char*, std::pair<QByteArray, QImage>> m_images;
};

// Items keep the template's order, which is also the order in which their primitives reach the
// page.
Layouter::PlacedBand Layouter::compile(ReportBandKind kind) {
    PlacedBand placed;
    placed.band = m_report.band(kind);
    if (placed.band)
        for (const ReportItem& item : placed.band->items)
            placed.items.append({&item, ReportExpression(item.text)});
    return placed;
}

ReportDocument Layouter::run() {
    ReportDocument doc;
    doc.title = m_report.title;
    const QSizeF size = m_report.page.pageSize();
    doc.pageSize =
        QSizeF(qBound(0.0, size.width(), ReportMaxPaperMm), qBound(0.0, size.height(), ReportMaxPaperMm));
    doc.printOffset = QPointF(qBound(-ReportMaxPaperMm, m_report.page.printOffset.x(), ReportMaxPaperMm),
                              qBound(-ReportMaxPaperMm, m_report.page.printOffset.y(), ReportMaxPaperMm));
    doc.printer = m_report.printer;

    const QRectF area = m_report.page.printableRect();
    const PlacedBand header = compile(ReportBandKind::PageHeader);
    const PlacedBand detail = compile(ReportBandKind::Detail);
    const PlacedBand footer = compile(ReportBandKind::PageFooter);
    // On A4 with 10 mm margins, a 20 mm header and a 15 mm footer, the rows get the space from 30
    // to 272 mm.
    const double detailTop = area.top() + (header.band ? header.band->height : 0);
    const double detailBottom = area.bottom() - (footer.band ? footer.band->height : 0);

    const QString dataset = detail.band ? detail.band->dataset : QString();
    // Without a detail band there are no rows, which leads to a single page with header and
    // footer.
    const int rows = detail.band ? m_data.rowCount(dataset) : 0;
    int perPage = 1;
    if (detail.band) {
        // The floor keeps the division below from hitting zero when both pitch and height are 0.
        const double pitch = qMax(0.1, detail.band->rowPitch());
        // Space left below the first row. The last row needs its height, not a full pitch, so the
        // first is taken out here and added back as the + 1. With 242 mm for rows, height and
        // pitch 80: room is 162, floor(2.025 + 0.01) + 1 = 3 rows.
        const double room = detailBottom - detailTop - detail.band->height;
        // Counted in double and bounded before it becomes an int: a tiny pitch on a tall page is no count
        // an int can hold.
        const double fit = room >= -Epsilon ? std::floor(room / pitch + Epsilon) + 1 : 1;
        // The template's own count wins over the computed fit; 0 or less means fit.
        perPage = detail.band->rowsPerPage > 0 ? detail.band->rowsPerPage
                                               : int(qMin(fit, double(ReportMaxRowsPerPage)));
        perPage = qBound(1, perPage, ReportMaxRowsPerPage);
        // Measured against the paper's edge, not the margin. Three rows of 93 mm starting at 30
        // end at 309, past A4's 297, and are reported but still laid out.
        if (perPage > 1 &&
            detailTop + (perPage - 1) * pitch + detail.band->height > doc.pageSize.height() + Epsilon)
            m_warnings.add(QStringLiteral("每页 %1 行时，最后一行超出了纸张").arg(perPage));
    }
    // Rounds up: 7 rows at 3 a page is 6 / 3 + 1 = 3 pages. Zero rows need their own case, since
    // at one row a page the formula would give -1 / 1 + 1 = 0 pages.
    const int pages = rows == 0 ? 1 : (rows - 1) / perPage + 1;

    doc.pages.reserve(pages);
    for (int p = 0; p < pages; ++p) {
        m_page = p;
        ReportPageLayout page;
        page.size = doc.pageSize;
        // The row starts at the page's first, which is what the header reads: with 3 rows a page,
        // the third page starts at row 6. Page numbers count from 1.
        ReportContext ctx{&m_data, dataset, p * perPage, p + 1, pages};
        if (header.band)
            placeBand(header, area.topLeft(), ctx, page);
        if (detail.band) {
            // The product is taken in 64 bits because on the last page of a huge dataset it can
            // pass the int range before it is cut to `rows`.
            const int last = int(qMin<qint64>(rows, qint64(p + 1) * perPage));
            for (int r = p * perPage; r < last; ++r) {
                ctx.row = r;
                // Computed from the row's index instead of added up, so rounding does not build up
                // down the page and rows stay aligned with pre-printed paper.
                const double y = detailTop + (r - p * perPage) * detail.band->rowPitch();
                placeBand(detail, QPointF(area.left(), y), ctx, page);
                page.rows << r;
            }
            // The loop leaves the context on the page's last row; the footer is to read the first,
            // as the header did.
            ctx.row = p * perPage;
        }
        // The footer keeps its place above the bottom margin even when the rows end higher up.
        if (footer.band)
            placeBand(footer, QPointF(area.left(), detailBottom), ctx, page);
        doc.pages.append(std::move(page));
    }
    // Must come before the warnings are copied, because codes that fail to encode add to them.
    encodeBarcodes(doc.pages);
    doc.warnings = m_warnings.list();
    return doc;
}

// Item geometry is relative to the band: an item at (5, 3) on a band placed at (10, 30) lands at
// (15, 33).
void Layouter::placeBand(const PlacedBand& band, QPointF origin, const ReportContext& ctx,
                         ReportPageLayout& page) {
    for (const Compiled& c : band.items)
        placeItem(c, reachable(c.item->geometry.translated(origin)), ctx, page);
}

void Layouter::placeItem(const Compiled& c, QRectF box, const ReportContext& ctx, ReportPageLayout& page) {
    const ReportItem& item = *c.item;
    switch (item.kind) {
    case ReportItemKind::Text:
        placeText(item, box, c.expr.evaluate(ctx, &m_warnings), page);
        break;
    case ReportItemKind::Picture: {
        QByteArray bytes = item.image;
        // A non-blank text is a field reference and replaces the embedded picture completely. When
        // its value is not a byte array the item stays empty, without falling back to the embedded
        // one and without a warning here; bytes that do not decode are reported below.
        if (!item.text.trimmed().isEmpty()) {
            const QVariant v = c.expr.evaluateValue(ctx, &m_warnings);
            bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
        }
        const QImage image = decoded(bytes);
        if (image.isNull() && !bytes.isEmpty())
            m_warnings.add(
                QStringLiteral("图片无法识别 %1").arg(item.text.isEmpty() ? item.name : item.text));
        placePicture(item, box, image, page);
        break;
    }
    case ReportItemKind::Line: {
        ReportPrimitive p;
        p.kind = ReportPrimitiveKind::Line;
        // A box of height 0 gives a horizontal line, one of width 0 a vertical one.
        p.line = QLineF(box.topLeft(), box.bottomRight());
        p.penWidth = lineWidth(item.lineWidth);
        p.colour = item.colour;
        page.primitives.append(p);
        break;
    }
    case ReportItemKind::Rectangle: {
        ReportPrimitive p;
        p.kind = ReportPrimitiveKind::Rect;
        p.rect = box;
        p.penWidth = lineWidth(item.lineWidth);
        p.colour = item.colour;
        p.fill = item.background;
        page.primitives.append(p);
        break;
    }
    case ReportItemKind::Barcode:
        placeBarcode(item, box, c.expr.evaluate(ctx, &m_warnings), page);
        break;
    case ReportItemKind::CheckBox: {
        const QString value = c.expr.evaluate(ctx, &m_warnings);
        // With no checkedText the comparison is textual: "0" and blanks leave the box empty, but
        // "0.00" ticks it. Otherwise a part match is enough, so checkedText "1" also ticks for
        // "10".
        const bool checked = item.checkedText.isEmpty()
                                 ? !value.trimmed().isEmpty() && value.trimmed() != QLatin1String("0")
                                 : value.contains(item.checkedText);
        placeCheckBox(item, box, checked, page);
        break;
    }
    }
}

void Layouter::placeFrame(const ReportItem& item, const QRectF& box, ReportPageLayout& page) {
    const ReportFrame& f = item.frame;
    if (!f.any())
        return;
    ReportPrimitive p;
    p.colour = f.colour;
    p.penWidth = lineWidth(f.width);
    // Four sides become one rectangle, which gives closed corners and a single primitive. It has
    // no fill, so it does not cover what was placed before it.
    if (f.left && f.top && f.right && f.bottom) {
        p.kind = ReportPrimitiveKind::Rect;
        p.rect = box;
        page.primitives.append(p);
        return;
    }
    p.kind = ReportPrimitiveKind::Line;
    // Reuses `p` for each side; append() stores a copy, so changing the line afterwards leaves
    // earlier sides alone.
    const auto side = [&](bool on, QPointF a, QPointF b) {
        if (on) {
            p.line = QLineF(a, b);
            page.primitives.append(p);
        }
    };
    side(f.left, box.topLeft(), box.bottomLeft());
    side(f.top, box.topLeft(), box.topRight());
    side(f.right, box.topRight(), box.bottomRight());
    side(f.bottom, box.bottomLeft(), box.bottomRight());
}

void Layouter::placeText(const ReportItem& item, const QRectF& box, const QString& text,
                         ReportPageLayout& page) {
    // Background and frame come before the empty-text test, so a cell without a value still shows
    // both. The pen width stays 0, which keeps the fill from getting an outline.
    if (item.background.isValid()) {
        ReportPrimitive bg;
        bg.kind = ReportPrimitiveKind::Rect;
        bg.rect = box;
        bg.fill = item.background;
        page.primitives.append(bg);
    }
    placeFrame(item, box, page);
    if (text.isEmpty())
        return;

    const QRectF inner = box.adjusted(ReportTextPadding, 0, -ReportTextPadding, 0);
    QString plain = text;
    // Windows line ends would otherwise leave a carriage return at the end of each line, to be
    // measured and drawn.
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList paragraphs = plain.split(QLatin1Char('\n'));

    ReportFont font = item.font;
    BrokenText broken = breakText(paragraphs, m_fonts.get(font), inner.width(), item.wordWrap);
    // Reads `broken` by reference, so each call judges the latest attempt. Wrapped text is judged
    // by height alone, as its lines were already broken to the width.
    const auto fits = [&] {
        return broken.height() <= inner.height() + Epsilon &&
               (item.wordWrap || broken.maxWidth <= inner.width() + Epsilon);
    };
    if (!fits() && item.shrinkToFit) {
        // A single line scales straight to the width; wrapped text is tried in small steps because
        // each smaller size can change where the lines break.
        if (!item.wordWrap && broken.maxWidth > 0) {
            // The tighter of the two ratios decides, rounded down to a step of 0.05 pt so that
            // rounding cannot make the text larger again. Text 60 mm wide in 39 mm at 10.5 pt:
            // 10.5 × 0.65 = 6.825, which becomes 6.8 pt.
            const double byWidth = inner.width() / broken.maxWidth;
            const double byHeight = inner.height() / broken.height();
            font.pointSize = std::floor(font.pointSize * qMin(byWidth, byHeight) * 20) / 20;
            font.pointSize = qMax(SmallestShrink, font.pointSize);
            broken = breakText(paragraphs, m_fonts.get(font), inner.width(), false);
        }
        // Also finishes off a single line that is still a little too wide, because fonts are
        // rounded to whole reference pixels and widths do not scale exactly. Each step takes at
        // least 8 % off (10.5, 9.65, 8.85 …) until the text fits or the smallest size is reached,
        // so the loop ends.
        while (!fits() && font.pointSize > SmallestShrink) {
            font.pointSize = qMax(SmallestShrink, std::floor(font.pointSize * 0.92 * 20) / 20);
            broken = breakText(paragraphs, m_fonts.get(font), inner.width(), item.wordWrap);
        }
    }
    const bool overflow = !fits();

    const double total = broken.height();
    double y = inner.top();
    // Text taller than its box starts at the top whatever its alignment, so that clipping cuts the
    // end and not the beginning.
    if (total < inner.height()) {
        if (item.alignment & Qt::AlignVCenter)
            y += (inner.height() - total) / 2;
        else if (item.alignment & Qt::AlignBottom)
            y += inner.height() - total;
    }
    ReportPrimitive p;
    p.kind = ReportPrimitiveKind::Text;
    p.font = font;
    p.colour = item.colour;
    // The vertical part is already worked into `y`; each line's rectangle is exactly one line
    // high.
    Qt::Alignment h = item.alignment & Qt::AlignHorizontal_Mask;
    if (!h || h == Qt::AlignJustify)
        h = Qt::AlignLeft;
    p.alignment = h;
    // Text that fits gets no clip.
    if (overflow)
        p.clip = box;
    for (const QString& line : std::as_const(broken.lines)) {
        // Blank lines move `y` on but place nothing.
        if (!line.isEmpty()) {
            p.rect = QRectF(inner.left(), y, inner.width(), broken.lineHeight);
            p.text = line;
            page.primitives.append(p);
        }
        y += broken.lineHeight;
    }
}

QImage Layouter::decoded(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    // Looked up by the buffer's address, which avoids hashing megabytes for each receipt. The
    // stored QByteArray shares that buffer and keeps it alive, so the address cannot be reused for
    // another picture during the run.
    auto it = m_images.constFind(bytes.constData());
    if (it != m_images.constEnd() && it->first.size() == bytes.size())
        return it->second;
    QImage image = QImage::fromData(bytes);
    // A failed decode is stored too, as a null image, so a damaged logo is not tried again on each
    // receipt.
    m_images.insert(bytes.constData(), {bytes, image});
    return image;
}

void Layouter::placePicture(const ReportItem& item, const QRectF& box, const QImage& image,
                            ReportPageLayout& page) {
    // Without a usable picture the frame below is still placed.
    if (!image.isNull() && !image.size().isEmpty()) {
        ReportPrimitive p;
        p.kind = ReportPrimitiveKind::Image;
        p.image = image;
        QSizeF size = box.size();
        if (item.fit == ReportPictureFit::KeepAspect) {
            // The largest size of the same proportions: 200 × 100 pixels in a 40 × 40 mm box
            // become 40 × 20 mm.
            size = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        } else if (item.fit == ReportPictureFit::Centre) {
            // A picture without a stored resolution is taken at 96 dpi, as image programs show it.
            const double dpmX = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() : 96 / 0.0254;
            const double dpmY = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() : 96 / 0.0254;
            // Pixels over dots per metre, times 1000, gives mm: 300 pixels at 96 dpi are about
            // 79.4 mm.
            size = QSizeF(image.width() / dpmX * 1000, image.height() / dpmY * 1000);
            // A picture that claims a handful of dots per metre would be kilometres wide.
            if (size.width() > Reach || size.height() > Reach)
                size.scale(Reach, Reach, Qt::KeepAspectRatio);
            // The other two fits cannot outgrow the box, so the clip is set in this branch alone.
            if (size.width() > box.width() || size.height() > box.height())
                p.clip = box;
        }
        p.rect = QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
        page.primitives.append(p);
    }
    placeFrame(item, box, page);
}

void Layouter::placeBarcode(const ReportItem& item, const QRectF& box, const QString& data,
                            ReportPageLayout& page) {
    // An empty value is taken as "no code here": no symbol, no caption and no warning.
    if (data.isEmpty())
        return;
    QRectF bars = box;
    const bool caption = item.showText && !IsMatrixBarcode(item.barcode);
    if (caption) {
        const FontEntry& fe = m_fonts.get(item.font);
        // The caption takes one text line off the bottom: in a 15 mm box with a 4 mm line the bars
        // keep 11 mm. In a box lower than a line the bars shrink to height 0, not below.
        bars.setBottom(qMax(bars.top(), bars.bottom() - fe.lineHeight));
    }
    ReportPrimitive p;
    p.kind = ReportPrimitiveKind::Bars;
    p.colour = item.colour;
    PendingBarcode pending;
    pending.item = &item;
    pending.data = data;
    pending.bars = bars;
    pending.page = m_page;
    // Taken before the append below, so it is the index the reserved primitive is about to get.
    // The caption must follow directly for the + 1 to hold.
    pending.primitive = int(page.primitives.size());
    pending.caption = caption ? pending.primitive + 1 : -1;
    m_barcodes.append(std::move(pending));
    page.primitives.append(p);
    if (caption) {
        ReportPrimitive t;
        t.kind = ReportPrimitiveKind::Text;
        t.font = item.font;
        t.colour = item.colour;
        t.alignment = Qt::AlignHCenter;
        t.rect = QRectF(box.left(), bars.bottom(), box.width(), box.bottom() - bars.bottom());
        t.text = data;
        page.primitives.append(t);
    }
}

void Layouter::encodeBarcodes(QList<ReportPageLayout>& pages) {
    // Each call writes to its own element, and m_barcodes is never copied, so indexing it does not
    // detach the list under another thread. Warnings go into one shared collection and are
    // therefore added in the serial loop below, which also keeps them in placing order.
    forEachInParallel(m_barcodes.size(), [this](qsizetype i) {
        PendingBarcode& b = m_barcodes[i];
        b.encoded = EncodeBarcode(b.item->barcode, b.data, &b.symbol, &b.error);
    });
    // A code that cannot be made leaves nothing on the page, its caption neither.
    QHash<int, QList<int>> dropped;
    for (PendingBarcode& b : m_barcodes) {
        if (!b.encoded) {
            m_warnings.add(QStringLiteral("条码“%1”：%2").arg(b.data, b.error));
            // Collected and not removed at once, because removal would shift the indexes that
            // later codes on this page still use.
            dropped[b.page] << b.primitive;
            if (b.caption >= 0)
                dropped[b.page] << b.caption;
            continue;
        }
        const QSizeF size = b.symbol.size;
        // mm per symbol unit. Linear codes fill the room on both axes; matrix codes take the
        // smaller scale to stay square. A 33 × 33 symbol in 25 × 20 mm gets 20 / 33 ≈ 0.606 both
        // ways, so it is 20 × 20 mm, centred.
        double sx = b.bars.width() / size.width();
        double sy = b.bars.height() / size.height();
        if (IsMatrixBarcode(b.item->barcode))
            sx = sy = qMin(sx, sy);
        const QPointF origin = b.bars.center() - QPointF(size.width() * sx / 2, size.height() * sy / 2);
        ReportPrimitive& p = pages[b.page].primitives[b.primitive];
        p.rect = QRectF(origin, QSizeF(size.width() * sx, size.height() * sy));
        p.bars = std::move(b.symbol.bars);
        p.barScale = QSizeF(sx, sy);
    }
    for (auto it = dropped.begin(); it != dropped.end(); ++it) {
        QList<int>& indexes = it.value();
        // Highest index first. With 3 and 4 to go, removing 3 first would move the caption to 3,
        // and removing 4 would then hit a neighbour.
        std::sort(indexes.begin(), indexes.end(), std::greater<int>());
        for (int i : std::as_const(indexes))
            pages[it.key()].primitives.removeAt(i);
    }
    m_barcodes.clear();
}

void Layouter::placeCheckBox(const ReportItem& item, const QRectF& box, bool checked,
                             ReportPageLayout& page) {
    // The square is as large as the shorter side allows, at the left edge and centred vertically:
    // a 10 × 4 mm box gives a 4 mm square.
    const double side = qMin(box.width(), box.height());
    const QRectF square(box.left(), box.center().y() - side / 2, side, side);
    ReportPrimitive p;
    p.kind = ReportPrimitiveKind::Rect;
    p.rect = square;
    p.penWidth = lineWidth(item.lineWidth);
    p.colour = item.colour;
    page.primitives.append(p);
    if (!checked)
        return;
    p.kind = ReportPrimitiveKind::Line;
    p.rect = QRectF();
    p.penWidth = lineWidth(item.lineWidth) * 1.5;
    // Points as fractions of the square, y downwards. In a 4 mm square the tick runs from (0.8,
    // 2.08) down to (1.68, 3) and up to (3.2, 1).
    const auto at = [&](double x, double y) { return square.topLeft() + QPointF(x * side, y * side); };
    p.line = QLineF(at(0.2, 0.52), at(0.42, 0.75));
    page.primitives.append(p);
    p.line = QLineF(at(0.42, 0.75), at(0.8, 0.25));
    page.primitives.append(p);
}

} // namespace

QFont ReportReferenceFont(const ReportFont& f) {
    QFont font(f.family);
    // Set in pixels so that no device's resolution enters: 10.5 pt is 10.5 × 1200 / 72 = 175. At
    // least 1, because Qt does not accept a pixel size of 0.
    font.setPixelSize(qMax(1, qRound(qBound(0.0, f.pointSize, ReportMaxFontPt) * ReportReferenceDpi / 72.0)));
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    // Hinting snaps glyphs to a device's pixel grid, which would make widths depend on the device.
    font.setHintingPreference(QFont::PreferNoHinting);
    // Receipts need no shaping (no ligatures in Chinese or Latin), and shaping would pick glyph
    // variants, such as the digits after Latin letters in Noto CJK, that the PDF writer cannot map
    // back to characters, so they would vanish from the PDF's searchable text.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::PreferNoShaping));
    return font;
}

// A new Layouter for each call, so no cache or warning carries over from one report to the next.
ReportDocument LayoutReport(const Report& report, const ReportData& data) {
    return Layouter(report, data).run();
}
