/*
 * Derives page geometry from the template's settings and finds papers, bands and items in it.
 * Sizes build on one another: the paper as fed, turned for orientation, then reduced by the
 * margins. Lookups return pointers into the report's own lists, which hold until those lists
 * change.
 */
#include "toolkit/report/ReportModel.h"

#include <QUuid>

QSizeF ReportPaperSize(ReportPaper paper) {
    switch (paper) {
    case ReportPaper::A4:
        return {210, 297};
    case ReportPaper::A5:
        return {148, 210};
    case ReportPaper::B5:
        return {176, 250};
    case ReportPaper::Form241:
        return {241, 93};
    case ReportPaper::Custom:
        break;
    }
    return {};
}

QString ReportPaperName(ReportPaper paper) {
    switch (paper) {
    case ReportPaper::A4:
        return QStringLiteral("A4");
    case ReportPaper::A5:
        return QStringLiteral("A5");
    case ReportPaper::B5:
        return QStringLiteral("B5");
    case ReportPaper::Form241:
        return QStringLiteral("241x93");
    case ReportPaper::Custom:
        break;
    }
    return QStringLiteral("Custom");
}

// Tries each paper's name from ReportPaperName(), ignoring case, so "a4" is accepted. A new paper
// must join this list too, or its saved name will not be found. *paper is left alone on failure.
bool ReportPaperFromName(const QString& name, ReportPaper* paper) {
    for (ReportPaper p :
         {ReportPaper::A4, ReportPaper::A5, ReportPaper::B5, ReportPaper::Form241, ReportPaper::Custom}) {
        if (name.compare(ReportPaperName(p), Qt::CaseInsensitive) == 0) {
            *paper = p;
            return true;
        }
    }
    return false;
}

QSizeF ReportPageSetup::paperSize() const {
    return paper == ReportPaper::Custom ? customSize : ReportPaperSize(paper);
}

QSizeF ReportPageSetup::pageSize() const {
    const QSizeF s = paperSize();
    return orientation == ReportOrientation::Landscape ? s.transposed() : s;
}

// Margins come off the turned page: landscape A4 with 10 mm margins gives 277 × 190 at (10, 10).
QRectF ReportPageSetup::printableRect() const {
    return QRectF(QPointF(0, 0), pageSize()).marginsRemoved(margins);
}

// If a kind occurs twice, the first in the list wins.
const ReportBand* Report::band(ReportBandKind kind) const {
    for (const ReportBand& b : bands)
        if (b.kind == kind)
            return &b;
    return nullptr;
}

ReportBand* Report::band(ReportBandKind kind) {
    for (ReportBand& b : bands)
        if (b.kind == kind)
            return &b;
    return nullptr;
}

ReportItem* Report::findItem(const QString& id, ReportBand** owner) {
    for (ReportBand& b : bands) {
        for (ReportItem& item : b.items) {
            if (item.id == id) {
                // *owner is written on a match alone.
                if (owner)
                    *owner = &b;
                return &item;
            }
        }
    }
    return nullptr;
}

QString NewReportItemId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
