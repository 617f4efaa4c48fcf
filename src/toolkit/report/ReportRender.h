#pragma once

#include "toolkit/report/ReportLayout.h"

#include <QImage>
#include <QString>

class QPagedPaintDevice;
class QPainter;
class QPaintDevice;

// Paints laid-out pages. Painting reads the pages and never changes them, so the same document
// prints the same every time.

// Paints one page with the painter's current origin at the page's top-left corner, `pixelsPerMm`
// device units to the millimetre, everything moved by `offset` mm. The painter is left as it was.
void PaintReportPage(QPainter& painter, const ReportPageLayout& page, double pixelsPerMm,
                     QPointF offset = QPointF());

// Device units per mm for a printer, PDF writer or image, from its logical resolution.
double ReportPixelsPerMm(const QPaintDevice& device);

// Paints every page (or pages first..last, 0-based inclusive) on a paged device whose page size is
// already set, starting a new page between them. The print offset is applied when asked; a PDF
// made for reading has no printer to line up with, a printout does. False when painting could not
// begin.
bool PaintReportPages(QPagedPaintDevice& device, const ReportDocument& doc, bool applyOffset, int first = 0,
                      int last = -1);

// Writes the document as a PDF with the fonts embedded, so its text can be searched and copied.
// Every page gets the document's page size. Written atomically; on failure *error names the file.
bool WriteReportPdf(const ReportDocument& doc, const QString& fileName, QString* error);

// One page as a white image at `dpi`, without the print offset; a null image for a size or resolution
// no image could have.
QImage RenderReportPageImage(const ReportPageLayout& page, double dpi);
