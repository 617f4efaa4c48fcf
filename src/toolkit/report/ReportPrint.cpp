/*
 * Prepares a QPrinter from a report document, lets the user change it in the print dialog and
 * paints the selected pages. The order matters: the template's settings go in before the dialog so
 * that it starts from them, and the paper is set once more afterwards. Printing and listing the
 * printed pages take their range from the same helper, so the two agree.
 */
#include "toolkit/report/ReportPrint.h"

#include "storage/MessageBoxes.h"
#include "toolkit/report/ReportRender.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

// Qt names trays only by kind; a template keeps the name a user knows from the printer's panel.
bool paperSourceByName(const QString& name, QPrinter::PaperSource* source) {
    static const struct {
        // Alternatives parted by "|", in lower case and without spaces, because the wanted name is
        // brought to that form before comparing.
        const char* names;
        QPrinter::PaperSource source;
    } known[] = {
        {"auto|自动", QPrinter::Auto},
        {"manual|手动|手动进纸", QPrinter::Manual},
        {"upper|onlyone|上层|纸盒1", QPrinter::Upper},
        {"middle|中层", QPrinter::Middle},
        {"lower|下层|纸盒2", QPrinter::Lower},
        {"envelope|信封", QPrinter::Envelope},
        {"tractor|拖拉器|连续纸", QPrinter::Tractor},
        {"cassette|纸盒", QPrinter::Cassette},
        {"largecapacity|大容量", QPrinter::LargeCapacity},
    };
    // " Large Capacity " becomes "largecapacity" and is found.
    const QString wanted = name.trimmed().toLower().remove(QLatin1Char(' '));
    for (const auto& k : known) {
        // Whole names are compared, so "纸盒1" is the upper tray while "纸盒" alone is the cassette.
        if (QString::fromUtf8(k.names).split(QLatin1Char('|')).contains(wanted)) {
            *source = k.source;
            return true;
        }
    }
    // *source is left untouched for an unknown or empty name; callers must test the result before
    // reading it.
    return false;
}

// The template's paper, edge to edge: the layout already holds the margins.
void applyPage(QPrinter& printer, const ReportDocument& doc) {
    printer.setFullPage(true);
    // An exact match keeps a size that is merely close to a standard one from being replaced by
    // it.
    const QPageSize size(doc.pageSize, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    printer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter));
}

} // namespace

void SetUpReportPrinter(QPrinter& printer, const ReportDocument& doc) {
    const QString wanted = doc.printer.printerName;
    // A name that is not installed is skipped, and the printer the object already has stays
    // selected.
    if (!wanted.isEmpty() && QPrinterInfo::availablePrinterNames().contains(wanted))
        printer.setPrinterName(wanted);
    printer.setDocName(doc.title);
    printer.setCopyCount(qMax(1, doc.printer.copies));
    printer.setDuplex(doc.printer.duplex ? QPrinter::DuplexAuto : QPrinter::DuplexNone);
    QPrinter::PaperSource source;
    if (paperSourceByName(doc.printer.paperSource, &source))
        printer.setPaperSource(source);
    applyPage(printer, doc);
    printer.setFromTo(1, int(doc.pages.size()));
    // The range set above counts from 1 and has no effect in pageRange until the dialog switches
    // to a page range.
    printer.setPrintRange(QPrinter::AllPages);
}

namespace {
// Turns the printer's range, counted from 1, into 0-based indexes. With five pages, 2 to 9 gives 1
// to 4; 8 to 9 gives 7 to 4, an empty range that callers must expect.
void pageRange(const QPrinter& printer, const ReportDocument& doc, int* first, int* last) {
    *first = 0;
    *last = int(doc.pages.size()) - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        *first = printer.fromPage() - 1;
        *last = qMin(*last, printer.toPage() - 1);
    }
}
} // namespace

QList<int> ReportPagesToPrint(const QPrinter& printer, const ReportDocument& doc) {
    int first, last;
    pageRange(printer, doc, &first, &last);
    QList<int> pages;
    for (int p = first; p <= last; ++p)
        pages << p;
    return pages;
}

bool PrintReportDocument(QPrinter& printer, const ReportDocument& doc, QString* error) {
    int first, last;
    pageRange(printer, doc, &first, &last);
    // An empty range has to be caught here, since PaintReportPages would still start a job for it.
    // The print offset is applied on paper; the PDF export leaves it out.
    if (doc.pages.isEmpty() || first > last || !PaintReportPages(printer, doc, true, first, last)) {
        *error = QStringLiteral("打印失败：打印机“%1”无法开始打印。").arg(printer.printerName());
        return false;
    }
    return true;
}

bool PrintReportPages(const ReportDocument& doc, QWidget* parent, QList<int>* printedPages) {
    QPrinter printer(QPrinter::HighResolution);
    SetUpReportPrinter(printer, doc);
    if (!PrintDialogs().exec(parent, printer))
        return false;
    // The dialog puts the chosen printer's default paper in (Letter or A4 for "print to file"), which
    // would cut a 241 mm continuous form short; the receipt's paper is the template's.
    applyPage(printer, doc);
    QString error;
    if (!PrintReportDocument(printer, doc, &error)) {
        ShowError(error);
        return false;
    }
    if (printedPages)
        *printedPages = ReportPagesToPrint(printer, doc);
    return true;
}
