#pragma once

#include "toolkit/report/ReportLayout.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class ReportPagesView;

// The print preview: the laid-out pages one under another on a grey desk, zoom (fit width, fit page,
// 50 % … 200 %), page navigation, 打印, 导出PDF and 关闭. PgUp/PgDn turn pages, Ctrl+P prints, Esc
// closes. Layout warnings (unknown fields, barcodes that could not be made) are listed under the
// pages instead of interrupting anyone.
//
// printed() is emitted once for every print run that reached the printer, never for a cancelled
// print dialog, a PDF export or closing the window; the caller counts prints by it.
class ReportPreview : public QDialog {
    Q_OBJECT

public:
    explicit ReportPreview(ReportDocument doc, QWidget* parent = nullptr);
    ~ReportPreview() override;

    const ReportDocument& document() const { return m_doc; }
    int currentPage() const { return m_current; } // 0-based
    int pageCount() const { return int(m_doc.pages.size()); }
    double zoom() const; // screen pixels per mm
    // The pages, 0-based, of the print run that printed() announced last.
    const QList<int>& lastPrintedPages() const { return m_printedPages; }
    // Asked once a PDF was written, before the export is called done: false, with its reason in
    // *error, takes the export back (the file is removed) and fails it with that reason.
    using PdfCheck = std::function<bool(const QString& fileName, QString* error)>;
    void setPdfCheck(PdfCheck check) { m_pdfCheck = std::move(check); }

public slots:
    void showPage(int index);
    void nextPage() { showPage(currentPage() + 1); }
    void previousPage() { showPage(currentPage() - 1); }
    bool print();     // print dialog, then printing
    bool exportPdf(); // file dialog, then a PDF of every page

signals:
    void printed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyZoom();
    void updatePageLabel();
    void followScroll(int value);

    ReportDocument m_doc;
    QScrollArea* m_scroll = nullptr;
    ReportPagesView* m_view = nullptr;
    QComboBox* m_zoom = nullptr;
    QLabel* m_pageLabel = nullptr;
    QPushButton* m_prev = nullptr;
    QPushButton* m_next = nullptr;
    int m_current = 0;
    QList<int> m_printedPages;
    PdfCheck m_pdfCheck;
    bool m_zooming = false;
    bool m_turning = false; // the scroll bar moves because a page was turned, not by the user
};
