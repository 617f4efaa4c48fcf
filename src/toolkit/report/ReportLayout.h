#pragma once

#include "toolkit/report/ReportData.h"
#include "toolkit/report/ReportModel.h"

#include <QFont>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QStringList>

// What the layout produces and the renderer paints. Every coordinate is in mm from the page's
// top-left corner, before any print offset.
enum class ReportPrimitiveKind {
    Text,  // one line of text, already broken and shrunk; drawn in `rect` with `alignment`
    Line,  // `line`, `penWidth` wide
    Rect,  // `rect` filled with `fill` (if valid), outlined when `penWidth` > 0
    Image, // `image` scaled into `rect`
    Bars,  // barcode modules `bars` (in the symbol's units from `rect`'s corner, each `barScale` mm), filled
           // with `colour`
};

struct ReportPrimitive {
    ReportPrimitiveKind kind = ReportPrimitiveKind::Text;
    QRectF rect;
    QLineF line;
    QString text;
    ReportFont font; // Text: the size finally used
    Qt::Alignment alignment = Qt::AlignLeft;
    QColor colour = Qt::black;
    QColor fill;
    double penWidth = 0;
    QRectF clip; // null: no clipping; otherwise the item's box that the primitive must not leave
    QImage image;
    QList<QRectF> bars;
    QSizeF barScale; // Bars: mm per unit of `bars`, across and down

    bool operator==(const ReportPrimitive&) const = default;
};

struct ReportPageLayout {
    QSizeF size; // mm
    QList<ReportPrimitive> primitives;
    // The detail dataset's rows on this page, 0-based, so that a caller can tell which records a
    // printout of some pages holds.
    QList<int> rows;

    bool operator==(const ReportPageLayout&) const = default;
};

// A laid-out report: everything the renderer, the preview and printing need, with no reference to
// the template or the data it came from.
struct ReportDocument {
    QString title;
    QSizeF pageSize; // mm
    QPointF printOffset;
    ReportPrinterSettings printer;
    QList<ReportPageLayout> pages;
    // Unknown fields and barcodes that could not be made, each named once. Shown by the caller
    // after the report is out, never in the middle of it.
    QStringList warnings;
};

// Text sits this far inside its item's left and right edges, so a frame line never touches it.
inline constexpr double ReportTextPadding = 0.5; // mm

// Lays out the report. Pure: the result depends only on the template and the data, never on a
// screen, a printer or their resolution. Text is measured unhinted on a fixed 1200 dpi reference.
//
// Pages: the page header at the top margin, the page footer at the bottom margin, and detail rows
// from below the header, one per row of the detail band's dataset at the band's pitch. A page holds
// rowsPerPage rows when that is set (the template's own choice, even past the bottom margin, which
// is reported as a warning when a row would leave the paper), otherwise as many as fit above the
// footer. With no rows, one page with header and footer. Header and footer read the detail dataset at the
// page's first row.
ReportDocument LayoutReport(const Report& report, const ReportData& data);

// The reference device's resolution and a font for it: measure and draw text with this font in a
// coordinate system of ReportReferenceDpi units per inch, and it has the same size on every device.
inline constexpr int ReportReferenceDpi = 1200;
QFont ReportReferenceFont(const ReportFont& font);
