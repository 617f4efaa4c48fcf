/*
 * Drives the report preview and the print function through fake message, print and file dialogs,
 * then checks what came out: signals, labels, zoom values and the PDF files written. The tests
 * share no state; each lays out its own document from the sample receipt, mostly as three pages,
 * and queues the fake dialogs' answers before the action that opens them. The finished PDFs are
 * inspected by running pdfinfo and pdftotext as separate processes. Where those tools are absent,
 * the checks that need them are left out and the rest of the test still counts.
 */
#include "SampleReceipt.h"
#include "support/TestSupport.h"
#include "support/WidgetFakes.h"

#include "toolkit/report/ReportLayout.h"
#include "toolkit/report/ReportPreview.h"
#include "toolkit/report/ReportPrint.h"
#include "toolkit/report/ReportRender.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One row per page turns three data rows into three pages, which the page counts and labels below
// rely on. The printer name is one no machine should have, so that printing must cope with a
// template naming an unknown printer.
ReportDocument threePages() {
    Report r = sample::receiptTemplate();
    r.bands[0].rowsPerPage = 1;
    r.printer.printerName = QStringLiteral("不存在的打印机");
    return LayoutReport(r, sample::receiptData(3));
}

QString pdfInfo(const QString& file) {
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    // An empty result is how callers learn that the tool is missing; they leave out their PDF
    // checks instead of failing.
    if (pdfinfo.isEmpty())
        return {};
    QProcess p;
    p.start(pdfinfo, {file});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Gives -1 when pdfinfo produced nothing, so callers test for >= 0 before comparing. Output
// without a "Pages:" line gives 0 instead, since an empty capture converts to 0, and that does
// fail the comparison.
int pdfPages(const QString& file) {
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    const QString info = pdfInfo(file);
    return info.isEmpty() ? -1 : pages.match(info).captured(1).toInt();
}

// Where pdftotext finds a word, in points from the page's left edge; -1 when it is not there.
double wordLeft(const QString& pdf, const QString& word) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    QProcess p;
    p.start(pdftotext, {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    // With -bbox each word is an element carrying its box, such as <word xMin="72.0"
    // ...>text</word>. [^>]* keeps the match inside one tag, and the closing "<" demands the whole
    // word. The word is escaped because a receipt number like "No.SJ2026000002" contains a dot,
    // which would otherwise match any character.
    const QRegularExpression re(
        QStringLiteral("xMin=\"([\\d.]+)\"[^>]*>%1<").arg(QRegularExpression::escape(word)));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

QString pageLabel(const ReportPreview& preview) {
    return preview.findChild<QLabel*>(QStringLiteral("lblPage"))->text();
}

} // namespace

class TestReportPreview : public QObject {
    Q_OBJECT

private slots:
    void printedOnceForEveryFinishedPrintRun() {
        // The fakes are declared before the preview, so they are destroyed after it and are in
        // place for as long as it exists.
        FakeMessages messages;
        FakePrintDialogs dialogs;
        FakeFileDialogs files;
        QTemporaryDir dir;
        ReportPreview preview(threePages());
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        // The spy must be connected before the first click, because it counts only signals emitted
        // after its creation.
        QSignalSpy printed(&preview, &ReportPreview::printed);
        auto* print = preview.findChild<QPushButton*>(QStringLiteral("btnPrint"));

        // One answer is used up per print dialog, in order: the first click is cancelled, the
        // second click and Ctrl+P go through. The signal count therefore goes 0, 1, 2, and only
        // two outputs exist.
        dialogs.answers = {false, true, true};
        QTest::mouseClick(print, Qt::LeftButton);
        QCOMPARE(printed.count(), 0); // cancelled dialog
        QTest::mouseClick(print, Qt::LeftButton);
        QCOMPARE(printed.count(), 1);
        QTest::keyClick(&preview, Qt::Key_P, Qt::ControlModifier); // a second run from the same preview
        QCOMPARE(printed.count(), 2);
        QCOMPARE(dialogs.outputs.size(), 2);
        if (pdfPages(dialogs.outputs.last()) >= 0)
            QCOMPARE(pdfPages(dialogs.outputs.last()), 3);
        // The template's printer is not installed here: the default one is offered instead.
        QVERIFY(!dialogs.printerNames.contains(QStringLiteral("不存在的打印机")));

        // The answer is the path the fake file dialog returns, while proposed holds the name the
        // preview suggested to it. The two differ here, so the file must land where the user
        // chose, not under the suggestion.
        files.answer = dir.filePath(QStringLiteral("导出.pdf"));
        QTest::mouseClick(preview.findChild<QPushButton*>(QStringLiteral("btnPdf")), Qt::LeftButton);
        QVERIFY(QFile::exists(files.answer));
        QVERIFY(files.proposed.endsWith(QStringLiteral("收据.pdf")));
        QCOMPARE(messages.lastKind(), QStringLiteral("done"));
        files.answer.clear(); // cancelled export
        QTest::mouseClick(preview.findChild<QPushButton*>(QStringLiteral("btnPdf")), Qt::LeftButton);

        // Escape closes the preview. The count is still 2 afterwards, which shows that neither the
        // PDF export nor closing is reported as a print run, and the cancelled export raised no
        // error message.
        QTest::keyClick(&preview, Qt::Key_Escape);
        QVERIFY(!preview.isVisible());
        QCOMPARE(printed.count(), 2);
        QCOMPARE(messages.count(QStringLiteral("error")), 0);
    }

    // The caller is asked once a PDF was written; an export it refuses is taken back with its reason.
    void aPdfTheCallerRefusesIsTakenBack() {
        FakeMessages messages;
        FakeFileDialogs files;
        QTemporaryDir dir;
        ReportPreview preview(threePages());
        QStringList asked;
        bool accept = false;
        // The lambda holds accept and asked by reference, so setting accept later changes the
        // verdict of the check already installed. It fills in the error text even when it accepts;
        // the second export still ends with "done", so the text matters only on refusal.
        preview.setPdfCheck([&](const QString& file, QString* error) {
            asked << file;
            *error = QStringLiteral("导出PDF失败\r\n操作日志无法写入");
            return accept;
        });
        files.answer = dir.filePath(QStringLiteral("导出.pdf"));
        QVERIFY(!preview.exportPdf());
        QVERIFY(!QFile::exists(files.answer));
        QCOMPARE(messages.lastKind(), QStringLiteral("error"));
        QCOMPARE(messages.last(), QStringLiteral("导出PDF失败\r\n操作日志无法写入"));
        accept = true;
        QVERIFY(preview.exportPdf());
        QVERIFY(QFile::exists(files.answer));
        QCOMPARE(messages.lastKind(), QStringLiteral("done"));
        files.answer.clear(); // a cancelled dialog asks nobody
        QVERIFY(!preview.exportPdf());
        // Two entries for three exports: the refused one and the accepted one were each asked
        // about once.
        QCOMPARE(asked, (QStringList{dir.filePath(QStringLiteral("导出.pdf")),
                                     dir.filePath(QStringLiteral("导出.pdf"))}));
    }

    void pagesTurnByKeysAndButtons() {
        ReportPreview preview(threePages());
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        auto* next = preview.findChild<QPushButton*>(QStringLiteral("btnNextPage"));
        auto* prev = preview.findChild<QPushButton*>(QStringLiteral("btnPrevPage"));
        // The label counts from 1 and currentPage() from 0, so "第 3 页" goes with index 2. Each
        // button is disabled at its own end of the document, which is why going past the last page
        // is tried by key.
        QCOMPARE(pageLabel(preview), QStringLiteral("第 1 页 / 共 3 页"));
        QVERIFY(!prev->isEnabled());
        QTest::keyClick(&preview, Qt::Key_PageDown);
        QCOMPARE(pageLabel(preview), QStringLiteral("第 2 页 / 共 3 页"));
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(preview.currentPage(), 2);
        QVERIFY(!next->isEnabled());
        QTest::keyClick(&preview, Qt::Key_PageDown); // stays on the last page
        QCOMPARE(pageLabel(preview), QStringLiteral("第 3 页 / 共 3 页"));
        QTest::keyClick(&preview, Qt::Key_PageUp);
        QCOMPARE(preview.currentPage(), 1);
    }

    void zoomFitsOrScales() {
        ReportPreview preview(threePages());
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        auto* zoom = preview.findChild<QComboBox*>(QStringLiteral("cbbZoom"));
        auto* scroll = preview.findChild<QWidget*>(QStringLiteral("scrPages"));
        const QSizeF page = preview.document().pageSize;

        zoom->setCurrentIndex(zoom->findText(QStringLiteral("100%")));
        // Zoom is in pixels per millimetre, the unit of the page size. At 96 dpi, 100% is 96 /
        // 25.4, about 3.78.
        QVERIFY(qAbs(preview.zoom() - preview.logicalDpiX() / 25.4) < 1e-9);
        zoom->setCurrentIndex(zoom->findText(QStringLiteral("适合宽度")));
        // The page must not be wider than the scroll area, yet must fill more than 80% of it; the
        // lower bound catches a zoom that fits only by being far too small.
        QVERIFY(page.width() * preview.zoom() <= scroll->width());
        QVERIFY(page.width() * preview.zoom() > scroll->width() * 0.8);
        zoom->setCurrentIndex(zoom->findText(QStringLiteral("适合页面")));
        QVERIFY(page.height() * preview.zoom() <= scroll->height());
        const double before = preview.zoom();
        // Only the height grows, so the zoom can rise only if height is what limits the fit.
        // Events are processed first so that the resize has taken effect before the zoom is read.
        preview.resize(preview.width(), preview.height() + 200); // a fitting zoom follows the window
        QCoreApplication::processEvents();
        QVERIFY(preview.zoom() > before);
    }

    // Whatever paper the print dialog's printer defaults to, a receipt prints on the template's.
    void printsOnTheTemplatesPaper() {
        FakeMessages messages;
        FakePrintDialogs dialogs;
        Report r = sample::receiptTemplate();
        r.page.paper = ReportPaper::Custom;
        // Millimetres, and a size unlike the usual sheet formats, so a printout that fell back to
        // the printer's own paper cannot pass by chance.
        r.page.customSize = QSizeF(241, 93);
        r.bands[0].rowsPerPage = 1;
        r.bands[0].pitch = 0;
        const ReportDocument doc = LayoutReport(r, sample::receiptData(1));
        dialogs.answers = {true};
        dialogs.defaultPaper = true;
        QVERIFY(PrintReportPages(doc));
        const QString info = pdfInfo(dialogs.outputs.first());
        if (info.isEmpty())
            QSKIP("pdfinfo is not installed");
        static const QRegularExpression size(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts"));
        const QRegularExpressionMatch m = size.match(info);
        QVERIFY2(m.hasMatch(), qPrintable(info));
        // pdfinfo reports points, 72 to the inch: 241 mm is about 683.1 and 93 mm about 263.6. One
        // point of tolerance absorbs rounding to whole points.
        QVERIFY2(qAbs(m.captured(1).toDouble() - 241 / 25.4 * 72) < 1 &&
                     qAbs(m.captured(2).toDouble() - 93 / 25.4 * 72) < 1,
                 qPrintable(info));
    }

    void printingWithoutPreview() {
        FakeMessages messages;
        FakePrintDialogs dialogs;
        ReportDocument doc = threePages();
        doc.printOffset = QPointF(3, -1);
        // The first call is cancelled and must return false without leaving an output, so the
        // single output checked below belongs to the second call.
        dialogs.answers = {false, true};
        QVERIFY(!PrintReportPages(doc));
        // The range counts from 1 and includes both ends, so 2 to 2 is one page. It is the page
        // with receipt number ...002, which the position check looks for.
        dialogs.fromPage = 2;
        dialogs.toPage = 2;
        QVERIFY(PrintReportPages(doc));
        QCOMPARE(dialogs.outputs.size(), 1);
        if (pdfPages(dialogs.outputs.first()) >= 0)
            QCOMPARE(pdfPages(dialogs.outputs.first()), 1); // only the range the dialog chose
        QCOMPARE(messages.count(QStringLiteral("error")), 0);

        // The print offset moves the printout to fit the paper; a PDF for reading stays unmoved.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            return;
        QTemporaryDir dir;
        const QString exported = dir.filePath(QStringLiteral("page.pdf"));
        QString error;
        QVERIFY2(WriteReportPdf(doc, exported, &error), qPrintable(error));
        const double printed = wordLeft(dialogs.outputs.first(), QStringLiteral("No.SJ2026000002"));
        const double plain = wordLeft(exported, QStringLiteral("No.SJ2026000002"));
        // wordLeft gives -1 for a word it cannot find, so both positions must be real before their
        // difference means anything.
        QVERIFY(printed > 0 && plain > 0);
        // The 3 mm horizontal offset is 3 / 25.4 * 72, about 8.5 points; the printed word must sit
        // that much further right than the exported one, to within half a point.
        QVERIFY2(qAbs(printed - plain - 3 / 25.4 * 72) < 0.5,
                 qPrintable(QStringLiteral("%1 %2").arg(printed).arg(plain)));
    }
};

QTEST_MAIN(TestReportPreview)
#include "tst_reportpreview.moc"
