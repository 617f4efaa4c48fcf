#pragma once

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// The report template: what a designer edits, what the file holds and what the layout reads. Plain
// values with no ties to widgets, scenes or data sources. Every length is in millimetres, every font
// size in points.
//
// Each part keeps the keys of its file object that this version does not know in `extra`, so that a
// template written by a newer program survives being opened and saved here.

// What a real template stays within. A file past these is refused on load (and never written), and
// the layout keeps a template built in code inside them, so that no length grows large enough to
// overflow a conversion to device pixels.
inline constexpr double ReportMinPaperMm = 10;
inline constexpr double ReportMaxPaperMm = 2000; // either side of the paper
inline constexpr double ReportMaxFontPt = 1000;
inline constexpr double ReportMaxLineMm = 100; // line and frame widths
inline constexpr int ReportMaxRowsPerPage = 1000;
inline constexpr int ReportMaxCopies = 999;
inline constexpr int ReportMaxItemsPerBand = 1000;
inline constexpr qsizetype ReportMaxPictureBytes = 20 * 1024 * 1024; // an embedded picture's file bytes

enum class ReportPaper {
    A4,      // 210 × 297
    A5,      // 148 × 210
    B5,      // ISO B5, 176 × 250
    Form241, // continuous form 241 × 93, the usual pin-feed receipt paper
    Custom,  // ReportPageSetup::customSize
};

// Relative to the paper as fed: Portrait keeps paperSize() as it is (so a 241 × 93 form is wide in
// Portrait), Landscape turns it.
enum class ReportOrientation { Portrait, Landscape };

struct ReportPageSetup {
    ReportPaper paper = ReportPaper::A4;
    QSizeF customSize{210, 297}; // width × height as the paper is fed, used for ReportPaper::Custom
    ReportOrientation orientation = ReportOrientation::Portrait;
    QMarginsF margins{10, 10, 10, 10};
    // Moves everything printed by this much (right and down when positive), so that one printer's
    // feed can be matched to pre-printed paper without moving any item.
    QPointF printOffset{0, 0};
    QJsonObject extra;

    // The paper's width × height as fed, before orientation.
    QSizeF paperSize() const;
    // The page as laid out and printed: paperSize() turned for landscape.
    QSizeF pageSize() const;
    // The area inside the margins, in page coordinates.
    QRectF printableRect() const;

    bool operator==(const ReportPageSetup&) const = default;
};

// Printer choices remembered with the template. An empty or no longer installed printer name means
// the default printer.
struct ReportPrinterSettings {
    QString printerName;
    int copies = 1;
    QString paperSource; // tray name as the printer calls it; empty for the printer's own choice
    bool duplex = false;
    QJsonObject extra;

    bool operator==(const ReportPrinterSettings&) const = default;
};

struct ReportFont {
    QString family = QStringLiteral("Noto Serif CJK SC");
    double pointSize = 10.5;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const ReportFont&) const = default;
};

struct ReportFrame {
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;
    double width = 0.2; // mm
    QColor colour = Qt::black;

    bool any() const { return left || top || right || bottom; }
    void setAll(bool on) { left = top = right = bottom = on; }
    bool operator==(const ReportFrame&) const = default;
};

enum class ReportItemKind { Text, Picture, Line, Rectangle, Barcode, CheckBox };

enum class ReportPictureFit {
    KeepAspect, // as large as fits, aspect kept, centred
    Stretch,    // fills the item
    Centre,     // natural size at the picture's own resolution, centred and clipped
};

enum class ReportBarcodeType { QrCode, Code128, Ean13 };

// One item on a band. Geometry is relative to the band's top-left corner, which sits at the left
// margin. Fields that do not apply to an item's kind are ignored and not written.
struct ReportItem {
    ReportItemKind kind = ReportItemKind::Text;
    QString id;   // stable identity for a designer's undo commands; made on load when missing
    QString name; // optional, shown by a designer
    QRectF geometry;

    // Text: a template such as "No.[d.ReceiptNO]" (see ReportExpression.h).
    // Picture: a field reference such as "[t.Logo]" whose value holds image bytes; empty for an
    //   embedded picture.
    // Barcode: the data template. CheckBox: the value tested against checkedText.
    QString text;

    // Text, and the human-readable line of a 1D barcode.
    ReportFont font;
    QColor colour = Qt::black;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter; // justified text is laid out left
    bool wordWrap = false;
    bool shrinkToFit = false; // makes the font smaller until the text fits, never larger
    QColor background;        // invalid: none (also used by Rectangle as its fill)
    ReportFrame frame;        // Text and Picture

    // Picture.
    QByteArray image; // embedded picture file bytes (PNG, JPEG …)
    ReportPictureFit fit = ReportPictureFit::KeepAspect;

    // Line (from the geometry's top-left to its bottom-right corner), Rectangle and CheckBox.
    double lineWidth = 0.2; // mm

    // Barcode.
    ReportBarcodeType barcode = ReportBarcodeType::QrCode;
    bool showText = true; // human-readable text under a 1D code

    // CheckBox: ticked when the evaluated text contains checkedText; with an empty checkedText,
    // when it is neither empty nor "0".
    QString checkedText;

    QJsonObject extra;

    bool operator==(const ReportItem&) const = default;
};

enum class ReportBandKind { PageHeader, Detail, PageFooter };

struct ReportBand {
    ReportBandKind kind = ReportBandKind::Detail;
    double height = 20;                    // mm
    QString dataset = QStringLiteral("d"); // Detail only: one band per row of this dataset
    // Detail only. 0: as many rows as fit between header and footer; 1: a new page for every row;
    // N: at most N rows on a page.
    int rowsPerPage = 0;
    // Detail only: distance from one row's top to the next row's top; 0 means the band's height.
    // A fixed pitch lets two or three receipts share a sheet and land on its pre-printed parts.
    double pitch = 0;
    QList<ReportItem> items;
    QJsonObject extra;

    double rowPitch() const { return pitch > 0 ? pitch : height; }
    bool operator==(const ReportBand&) const = default;
};

struct Report {
    QString title;
    ReportPageSetup page;
    ReportPrinterSettings printer;
    QList<ReportBand> bands; // laid out in the order PageHeader, Detail, PageFooter whatever the list order
    QJsonObject extra;

    const ReportBand* band(ReportBandKind kind) const;
    ReportBand* band(ReportBandKind kind);
    // The item with this id and, in *owner, its band; nullptr when there is none. Undo commands keep
    // ids rather than pointers, which a change to the band's item list would leave dangling.
    ReportItem* findItem(const QString& id, ReportBand** owner = nullptr);

    // Every field, unknown keys included. Qt's geometry types compare with a tolerance, so a nudge there
    // and back again, which leaves rounding dust behind, is no change.
    bool operator==(const Report&) const = default;
};

// Paper names as the file spells them ("A4", "A5", "B5", "241x93", "Custom").
QString ReportPaperName(ReportPaper paper);
bool ReportPaperFromName(const QString& name, ReportPaper* paper);
// Size as fed, width × height, in mm; empty for Custom.
QSizeF ReportPaperSize(ReportPaper paper);

// A fresh id for a new item.
QString NewReportItemId();
