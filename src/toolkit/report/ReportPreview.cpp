/*
 * Shows a laid-out report in a scrolling dialog and hands the same document to the printer or to a
 * PDF file. The dialog owns the document; the widget in its scroll area refers to it, paints it,
 * and converts between page numbers and vertical pixels at the current zoom. That conversion runs
 * both ways: turning a page moves the scroll bar, and moving the scroll bar picks the current
 * page. Two flags, one for turning and one for zooming, stop these reactions from setting each
 * other off.
 */
#include "toolkit/report/ReportPreview.h"

#include "storage/MessageBoxes.h"
#include "toolkit/report/ReportPrint.h"
#include "toolkit/report/ReportRender.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
constexpr int Gap = 12; // px between pages and around them
}

// Paints the pages at the current zoom, only those the viewport shows.
class ReportPagesView : public QWidget {
public:
    ReportPagesView(const ReportDocument& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
        // Qt no longer clears the background for this widget, so paintEvent has to fill the whole
        // exposed area itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void setPixelsPerMm(double ppm) {
        // A fitting zoom divides by the page's size, which may be next to nothing.
        m_ppm = qBound(0.2, ppm, 100.0);
        const QSizeF page = pageSizePx();
        // The top of the page after the last one is also the full height, bottom gap included: two
        // pages of 300 px give 12 + 2 * 312 = 636.
        resize(int(page.width()) + 2 * Gap, pageTop(int(m_doc.pages.size())));
        update();
    }
    double pixelsPerMm() const { return m_ppm; }
    QSizeF pageSizePx() const { return m_doc.pageSize * m_ppm; }
    // Thousands of tall pages reach past what an int holds; the view is never that tall anyway.
    int pageTop(int index) const {
        return int(
            qMin<qint64>(Gap + qint64(index) * (qint64(pageSizePx().height()) + Gap), QWIDGETSIZE_MAX));
    }
    // The inverse of pageTop, with the border between two pages in the middle of their gap. For
    // pages 300 px high the second starts at 324; y = 317 still gives index 0, y = 318 gives 1.
    // Positions outside the pages go to the nearest one, and an empty document gives 0.
    int pageAt(int y) const {
        const int pitch = int(pageSizePx().height()) + Gap;
        return pitch > 0 ? qBound(0, (y - Gap / 2) / pitch, qMax(0, int(m_doc.pages.size()) - 1)) : 0;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(0x80, 0x80, 0x80));
        const QSizeF size = pageSizePx();
        // Centred while the view is wider than the page, but never closer to the edge than the
        // gap.
        const int left = qMax(Gap, (width() - int(size.width())) / 2);
        for (int i = 0; i < m_doc.pages.size(); ++i) {
            const QRect page(left, pageTop(i), int(size.width()), int(size.height()));
            // The page is tested together with its shadow, which sticks out 3 px to the right and
            // below; otherwise a strip showing just the shadow would stay grey.
            if (!page.adjusted(0, 0, 4, 4).intersects(event->rect()))
                continue;
            painter.fillRect(page.translated(3, 3), QColor(0x50, 0x50, 0x50));
            painter.fillRect(page, Qt::white);
            painter.save();
            // Content laid out past the paper's edge must not spill onto the desk or the next
            // page. The save and restore around it also undo the translation, which would
            // otherwise add up from page to page.
            painter.setClipRect(page);
            painter.translate(page.topLeft());
            PaintReportPage(painter, m_doc.pages.at(i), m_ppm);
            painter.restore();
        }
    }

private:
    // A reference, so the document must stay valid and in place for as long as the view measures
    // or paints.
    const ReportDocument& m_doc;
    double m_ppm = 3;
};

// The parameter is moved from at once; everything below has to read m_doc.
ReportPreview::ReportPreview(ReportDocument doc, QWidget* parent) : QDialog(parent), m_doc(std::move(doc)) {
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(m_doc.title.isEmpty() ? QStringLiteral("打印预览")
                                         : QStringLiteral("打印预览 - %1").arg(m_doc.title));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(900, 700);

    auto* print = new QPushButton(QStringLiteral("打印(&P)"), this);
    print->setObjectName(QStringLiteral("btnPrint"));
    auto* pdf = new QPushButton(QStringLiteral("导出PDF"), this);
    pdf->setObjectName(QStringLiteral("btnPdf"));
    m_prev = new QPushButton(QStringLiteral("上一页"), this);
    m_prev->setObjectName(QStringLiteral("btnPrevPage"));
    m_next = new QPushButton(QStringLiteral("下一页"), this);
    m_next->setObjectName(QStringLiteral("btnNextPage"));
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("lblPage"));
    m_zoom = new QComboBox(this);
    m_zoom->setObjectName(QStringLiteral("cbbZoom"));
    m_zoom->setAccessibleName(QStringLiteral("缩放"));
    // The item data carries the mode: negative values are the fitting zooms, positive ones are
    // percentages. applyZoom and eventFilter rely on the sign.
    m_zoom->addItem(QStringLiteral("适合宽度"), -1);
    m_zoom->addItem(QStringLiteral("适合页面"), -2);
    for (int percent : {50, 75, 100, 125, 150, 200})
        m_zoom->addItem(QStringLiteral("%1%").arg(percent), percent);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    // Push buttons in a QDialog are auto-default, so Enter would press one of them and might start
    // a print.
    for (QPushButton* b : {print, pdf, m_prev, m_next, close})
        b->setAutoDefault(false);

    auto* bar = new QHBoxLayout;
    bar->addWidget(print);
    bar->addWidget(pdf);
    bar->addSpacing(16);
    bar->addWidget(m_prev);
    bar->addWidget(m_pageLabel);
    bar->addWidget(m_next);
    bar->addSpacing(16);
    bar->addWidget(m_zoom);
    bar->addStretch();
    bar->addWidget(close);

    m_view = new ReportPagesView(m_doc, this);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrPages"));
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setWidget(m_view);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_scroll, 1);
    if (!m_doc.warnings.isEmpty()) {
        auto* warnings =
            new QLabel(QStringLiteral("提示：") + m_doc.warnings.join(QStringLiteral("；")), this);
        warnings->setObjectName(QStringLiteral("lblWarnings"));
        warnings->setWordWrap(true);
        warnings->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(warnings);
    }

    connect(print, &QPushButton::clicked, this, &ReportPreview::print);
    connect(pdf, &QPushButton::clicked, this, &ReportPreview::exportPdf);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_prev, &QPushButton::clicked, this, &ReportPreview::previousPage);
    connect(m_next, &QPushButton::clicked, this, &ReportPreview::nextPage);
    connect(m_zoom, &QComboBox::currentIndexChanged, this, &ReportPreview::applyZoom);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ReportPreview::followScroll);
    // The scroll area would take PgUp/PgDn for scrolling by a screen; here they turn pages.
    auto* pgUp = new QShortcut(QKeySequence(Qt::Key_PageUp), this, this, &ReportPreview::previousPage);
    auto* pgDn = new QShortcut(QKeySequence(Qt::Key_PageDown), this, this, &ReportPreview::nextPage);
    auto* ctrlP = new QShortcut(QKeySequence::Print, this, this, &ReportPreview::print);
    for (QShortcut* s : {pgUp, pgDn, ctrlP})
        s->setContext(Qt::WindowShortcut);

    m_scroll->viewport()->installEventFilter(this);
    // The combo box took its first item as current before its signal was connected, so the initial
    // zoom has to be applied by hand, once the view and the label exist.
    applyZoom();
}

ReportPreview::~ReportPreview() = default;

double ReportPreview::zoom() const {
    return m_view->pixelsPerMm();
}

// Turns the chosen mode into pixels per mm. With a viewport 880 px wide and a scroll bar of 16,
// fit width has 880 - 24 - 16 = 840 px, so a 210 mm page gets 4 px per mm. The bar's width is
// taken off whether or not it shows.
void ReportPreview::applyZoom() {
    const int mode = m_zoom->currentData().toInt();
    const QSize room = m_scroll->viewport()->size() -
                       QSize(2 * Gap + m_scroll->verticalScrollBar()->sizeHint().width(), 2 * Gap);
    const QSizeF page = m_doc.pageSize;
    double ppm;
    // Percentages are relative to real size by the screen's logical resolution: 100 % at 96 dpi is
    // 96 / 25.4, about 3.78 px per mm.
    if (mode == -1)
        ppm = room.width() / page.width();
    else if (mode == -2)
        ppm = qMin(room.width() / page.width(), room.height() / page.height());
    else
        ppm = mode / 100.0 * logicalDpiX() / 25.4;
    // Resizing the view can show or hide a scroll bar, which resizes the viewport; without the
    // flag eventFilter would call back into this method.
    m_zooming = true;
    m_view->setPixelsPerMm(ppm);
    m_zooming = false;
    // The scroll value was in pixels of the old zoom, so it is set again from the page number.
    showPage(m_current);
}

// A fitting zoom follows the room the pages have, which changes after the window's own resize.
bool ReportPreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && !m_zooming &&
        m_zoom->currentData().toInt() < 0)
        applyZoom();
    return QDialog::eventFilter(watched, event);
}

// Looks a third of the way down the viewport. With pages 300 px high and a viewport of 600, value
// 0 looks at y = 200, the first page, and value 130 at y = 330, the second.
void ReportPreview::followScroll(int value) {
    // showPage has already set the page. Near the end the bar stops before the last page reaches
    // the top, and working the page out from its position could give an earlier one.
    if (m_turning)
        return;
    // The page that fills the upper part of the window is the one being read.
    m_current = m_view->pageAt(value + m_scroll->viewport()->height() / 3);
    updatePageLabel();
}

// Clamps the index, so nextPage and previousPage may ask for one page too far. Taking the gap off
// leaves a strip of desk above the page and puts the first page at scroll value 0.
void ReportPreview::showPage(int index) {
    m_current = qBound(0, index, qMax(0, pageCount() - 1));
    m_turning = true;
    m_scroll->verticalScrollBar()->setValue(m_view->pageTop(m_current) - Gap);
    m_turning = false;
    updatePageLabel();
}

void ReportPreview::updatePageLabel() {
    const int current = m_current;
    m_pageLabel->setText(QStringLiteral("第 %1 页 / 共 %2 页").arg(current + 1).arg(pageCount()));
    m_prev->setEnabled(current > 0);
    m_next->setEnabled(current + 1 < pageCount());
}

// The page list is filled before the signal goes out, so a slot can already read
// lastPrintedPages().
bool ReportPreview::print() {
    if (!PrintReportPages(m_doc, this, &m_printedPages))
        return false;
    emit printed();
    return true;
}

bool ReportPreview::exportPdf() {
    const QString folder = SaveFolder();
    const QString name =
        (m_doc.title.isEmpty() ? QStringLiteral("报表") : m_doc.title) + QStringLiteral(".pdf");
    const QString file = FileDialogs().saveFileName(
        this, QStringLiteral("导出PDF"), QDir(folder).filePath(name), {QStringLiteral("PDF 文件 (*.pdf)")});
    // An empty name ends the export without a message.
    if (file.isEmpty())
        return false;
    RememberSaveFolder(file);
    QString error;
    // A failed write leaves nothing to remove, as WriteReportPdf puts the file in place through
    // QSaveFile only when it is complete.
    if (!WriteReportPdf(m_doc, file, &error)) {
        ShowError(error);
        return false;
    }
    // The check gets the name of a finished file, so it has to come after the write and before the
    // success message.
    if (m_pdfCheck && !m_pdfCheck(file, &error)) {
        QFile::remove(file);
        ShowError(error);
        return false;
    }
    ShowDone(QStringLiteral("已导出 PDF：%1").arg(QDir::toNativeSeparators(file)));
    return true;
}
