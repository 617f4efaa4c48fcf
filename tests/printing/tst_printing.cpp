/*
 * Drives receipt printing through the list form as a cashier would and checks the outcome in the
 * database, the message boxes, the dialogs and the laid out pages. Most interactive tests build a
 * Fixture, choose receipts in the grid, queue the answers of the faked dialogs and then click a
 * button. The answers must be queued before the click, since the dialogs are asked while it is
 * handled. Other tests skip the form and call the loading, layout, signing and template functions
 * directly. Print counts and audit rows are read back with plain SQL, so they show what was stored
 * rather than what the form displays.
 */
#include "forms/history/GridSupport.h"
#include "forms/history/ListFrm.h"
#include "printing/ReceiptPrinting.h"
#include "printing/TemplateFiles.h"
#include "printing/TemplateMenu.h"
#include "receipt/AmountCapital.h"
#include "receipt/AuditTrail.h"
#include "receipt/PrintableReceipts.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptSignature.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "support/CodePictures.h"
#include "support/ReportFixtures.h"
#include "support/TestSupport.h"
#include "support/WidgetFakes.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/report/ReportFile.h"
#include "toolkit/report/ReportLayout.h"
#include "toolkit/report/ReportPreview.h"
#include "toolkit/report/ReportRender.h"
#include "toolkit/scan/CodeScan.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes the row with plain SQL and leaves LastPrint out, so every receipt starts with zero prints
// and no print time. The returned id is the key by which the grid and the loaders know the
// receipt.
qint64 addReceipt(const QString& number, const QString& status = StatusValid) {
    return Db::insert("insert into tb_ReceiptMain(Selected, Status, ReceiptNO, ReceiptDate, Payer, Total, "
                      "PrintTimes) values(0, ?, ?, '2024-05-01 09:00:00', '甲公司', '10.00', 0)",
                      {status, number});
}

// Joins the count and the time of the last print so that one comparison checks both. A receipt
// never printed gives "0|", because coalesce turns the missing time into an empty text; without it
// the whole concatenation would be null.
QString printTimes(qint64 id) {
    return ScalarText("select PrintTimes || '|' || coalesce(LastPrint, '') from tb_ReceiptMain where Id = ?",
                      {id});
}

// The texts of the QR codes on a page rendered at 200 dpi, one a line as zbarimg reads them; empty
// without zbarimg.
QStringList scannedCodes(const ReportPageLayout& page) {
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // Must outlive the process below: the directory and the image in it are removed when this
    // object goes out of scope.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("page.png"));
    if (zbarimg.isEmpty() || !RenderReportPageImage(page, 200).save(png))
        return {};
    QProcess p;
    // QR codes only: with every symbology on, zbarimg now and then reads the digit boxes as a 1D code.
    p.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                      QStringLiteral("-Sqrcode.enable"), png});
    // The output is read only after the process has ended, so codes reported late are not lost.
    // The limit is one minute.
    p.waitForFinished(60000);
    // Dropping the empty parts keeps the newline after the last code from counting as one more
    // code.
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// The template `file` laid out for the stored receipts `keys` as printing reads them; false, with the
// reason (a load failure or the layout's warnings), otherwise.
bool LayOutTemplate(const QString& file, const QList<qint64>& keys, Report* report, ReportDocument* doc,
                    QString* error) {
    // Goes through the same steps as a print: load the rows, offer them to the template, lay it
    // out. The caller owns both the report and the document, and the document is filled even when
    // warnings make the result false.
    QList<QVariantMap> rows;
    if (!LoadPrintableReceipts(keys, &rows)) {
        *error = QStringLiteral("the receipts did not load");
        return false;
    }
    // The names given here are those the template's expressions use: [d.Total1] reads a field of
    // the receipt's row, and "t" holds the single row of print texts.
    ReportData data;
    data.setRows(QStringLiteral("d"), rows);
    data.setRow(QStringLiteral("t"), LoadPrintTexts());
    if (!LoadReport(file, report, error))
        return false;
    *doc = LayoutReport(*report, data);
    *error = doc->warnings.join(u'\n');
    // The warnings were just written over the error text, so an empty text means a layout without
    // a single warning.
    return error->isEmpty();
}

// The moment at which the fake clock stands. It is later than the date of the receipts, so a print
// time taken from the receipt instead of the clock would show up in the comparison.
const QDateTime Noon(QDate(2024, 5, 2), QTime(12, 30, 15));

// The surroundings of a test that works through the list form. The fakes are members and the form
// is a raw pointer, which gives the order of destruction: the destructor's body deletes the form
// first, while the folder, the clock and the dialogs it may still use are alive.
struct Fixture {
    TestAppFolder app;
    FakeMessages boxes;
    FakeClock clock{Noon};
    FakePrintDialogs dialogs;
    FakeFileDialogs files;
    TfrmList* list = nullptr;
    qint64 a = 0, v = 0, c = 0; // valid, void, valid

    // The order matters: the template file is written before the templates are loaded, and the
    // receipts are stored before the form that lists them is created. Without a template the
    // folder stays empty, which is the state the refusal for a missing template needs.
    explicit Fixture(bool withTemplate = true) {
        // The current user and the current receipt are shared by the whole program and outlast a
        // single test, so both are set anew here; otherwise one test's choice could leak into the
        // next.
        CurrentUser =
            TUser{QStringLiteral("1"), QStringLiteral("收款员甲"), QString(), PowerSuperAdmin, StatusValid};
        CurrentReceipt = TReceiptMain();
        if (withTemplate)
            WriteTemplate(QStringLiteral("收据.fr3"));
        Templates::LoadTemplates();
        a = addReceipt(QStringLiteral("A001"));
        v = addReceipt(QStringLiteral("A002"), StatusVoid);
        c = addReceipt(QStringLiteral("A003"));
        list = new TfrmList;
        list->show();
        // The grid fills in its own time, and the tests look rows up in its model right
        // afterwards, so the fixture waits until the load has settled.
        QVERIFY(list->tvList->waitForIdle());
    }
    ~Fixture() { delete list; }

    // Looked up on every call instead of being kept, because the preview comes and goes during a
    // test. Null means that no preview is open, which is how the tests prove that a refused print
    // opened nothing.
    ReportPreview* preview() const { return list->findChild<ReportPreview*>(); }
    // The grid's row of `key` becomes current, as a click or the arrow keys would make it.
    void focus(qint64 key) {
        // Walks the rows of the view's model and compares the key held in column 1. If that column
        // moves, this lookup has to follow.
        QAbstractItemView* view = list->tvList->view();
        for (int row = 0; row < view->model()->rowCount(); ++row)
            if (view->model()->index(row, 1).data().toLongLong() == key) {
                // The change goes through the view, so the grid has to notice it by itself; the
                // comparison after it proves that the focused key followed.
                view->setCurrentIndex(view->model()->index(row, 1));
                QCOMPARE(list->tvList->focusedKey(), key);
                return;
            }
        QFAIL("no such row");
    }
};

} // namespace

// Each slot whose name ends in _data fills the table for the slot of the same name without the
// ending. Qt Test runs that slot once for each row, so the fixture built in its body is new for
// each case.
class TestPrinting : public QObject {
    Q_OBJECT

private slots:
    void printReportRefusesWhatCannotBePrinted_data() {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<QString>("choice"); // "a", "v", "c" for the fixture's receipts, "x" for a gone one
        QTest::addColumn<bool>("withTemplate");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        const QString chooseOne = QStringLiteral("请先选择要打印的收据");
        const QString tickSome = QStringLiteral("请先在【选择】列中勾选收据");
        // Without a choice the two buttons complain differently: the single print asks for a
        // current receipt, the batch asks for ticks.
        QTest::newRow("nothing current") << false << "" << true << "tips" << chooseOne;
        QTest::newRow("nothing ticked") << true << "" << true << "tips" << tickSome;
        QTest::newRow("current is void")
            << false << "v" << true << "error" << QStringLiteral("你选择的是作废单据，不允许打印");
        // A receipt that no longer exists is refused with the same words as a void one, because in
        // both cases no valid receipt is left to print.
        QTest::newRow("current was deleted meanwhile")
            << false << "x" << true << "error" << QStringLiteral("你选择的是作废单据，不允许打印");
        // Both ticks drop out, one as void and one as deleted. The message speaks of ticked
        // receipts, unlike the one for the current receipt.
        QTest::newRow("only void ticked")
            << true << "vx" << true << "error" << QStringLiteral("你勾选的是作废单据，不允许打印");
        // The chosen receipt is valid here, so the missing template is the one reason left for the
        // refusal.
        QTest::newRow("no template") << false << "a" << false << "error"
                                     << QStringLiteral("模板目录中没有模板");
    }
    // The choice is made in the grid: "a", "v" for the fixture's receipts, "x" for c, deleted behind the
    // list's back.
    void printReportRefusesWhatCannotBePrinted() {
        QFETCH(bool, batch);
        QFETCH(QString, choice);
        QFETCH(bool, withTemplate);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Fixture f(withTemplate);
        // A freshly loaded list may have a current row, so a search that matches nothing empties
        // the grid; the focused key is then 0, which stands for no receipt.
        if (choice.isEmpty() && !batch) {
            f.list->tvList->setSearchText(QStringLiteral("没有这样的收据"));
            QVERIFY(f.list->tvList->waitForIdle());
            QCOMPARE(f.list->tvList->focusedKey(), 0);
        }
        // For "vx" the loop ticks the void receipt and then c, which is still in the table at this
        // point.
        for (const QChar c : choice) {
            const qint64 key = c == u'a' ? f.a : c == u'v' ? f.v : f.c;
            if (batch)
                f.list->tvList->setTicked(key, true);
            else
                f.focus(key);
        }
        // Deleted after the choice and straight in the database, so the grid still holds the key
        // and the print itself has to find out that the row is gone.
        if (choice.contains(u'x'))
            Db::exec("delete from tb_ReceiptMain where Id = ?", {f.c});
        // The dialog would be accepted if it were reached. A print that slipped past the refusal
        // would therefore show in the printed count and in PrintTimes, instead of being hidden by
        // a cancelled dialog.
        f.dialogs.answers = {true};
        f.boxes.clear();
        QTest::mouseClick(batch ? f.list->btnBatchPrint : f.list->btnPrint, Qt::LeftButton);
        QCOMPARE(f.boxes.lastKind(), kind);
        QCOMPARE(f.boxes.last(), message);
        // One message and no more: a refusal must not be followed by a second complaint from a
        // later step.
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.dialogs.printed, 0);
        QCOMPARE(ScalarText("select coalesce(sum(PrintTimes), 0) from tb_ReceiptMain"), QStringLiteral("0"));
    }

    // The fixture has already listed the template when its file is overwritten with JSON that
    // breaks off. The damage is thus met when the preview loads the file, and the message must
    // name the file so that the user knows which one to replace.
    void damagedTemplateIsNamed() {
        Fixture f;
        QFile file(QDir(AppPaths::templateDir()).filePath(QStringLiteral("收据.fr3")));
        // Opening with WriteOnly alone truncates the file, so nothing of the good template remains
        // behind the broken text.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"format\": \"kelvane-report\", \"bands\": [");
        file.close();
        f.focus(f.a);
        f.boxes.clear();
        f.list->btnPreview->click();
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("error"));
        QVERIFY2(f.boxes.last().contains(QStringLiteral("收据.fr3")), qPrintable(f.boxes.last()));
        QVERIFY(!f.preview());
    }

    // A template whose boxes would drop the highest digits prints nothing; one that holds the amount, or
    // draws no boxes, prints it. The preview is named like the template menu: after the file.
    void amountMustFitTheBoxes_data() {
        QTest::addColumn<QString>("total");
        QTest::addColumn<int>("boxes"); // [d.Total1] … [d.TotalN] on the template; 0 none
        QTest::addColumn<QString>("refusal");
        // Eight integer digits and two decimals make ten digits, which fill the ten boxes exactly.
        QTest::newRow("fits ten boxes") << "99999999.99" << 10 << "";
        // Nine integer digits and two decimals need eleven boxes, one more than the template has.
        // The refusal shows the amount with grouped digits and names the template without its file
        // ending.
        QTest::newRow("亿 without its box")
            << "123456789.50" << 10
            << "金额 123,456,789.50 超出模板《收据》的数字格子，请使用更大的模板或修改模板";
        QTest::newRow("亿 box") << "123456789.50" << 11 << "";
        // Thirteen integer digits and two decimals fill all fifteen boxes.
        QTest::newRow("largest amount, all boxes") << "9999999999999.99" << 15 << "";
        // A template without any box has nothing that could drop a digit, so even this amount is
        // let through.
        QTest::newRow("no boxes at all") << "9999999999999.99" << 0 << "";
    }
    void amountMustFitTheBoxes() {
        QFETCH(QString, total);
        QFETCH(int, boxes);
        QFETCH(QString, refusal);
        Fixture f;
        Report report = PlainReceiptTemplate();
        // The title inside the report differs from the file name on purpose; the window title
        // checked below shows which of the two the preview takes.
        report.title = QStringLiteral("内部标题");
        // The boxes run from right to left, each 5 wide: box 1 starts at 125, box 10 at 80 and box
        // 15 at 55. Total1 is therefore the last decimal, and a higher number means a higher
        // digit.
        for (int box = 1; box <= boxes; ++box) {
            ReportItem digit;
            digit.text = QStringLiteral("[d.Total%1]").arg(box);
            digit.geometry = QRectF(130 - 5 * box, 15, 5, 8);
            report.bands.first().items << digit;
        }
        WriteTemplate(QStringLiteral("收据.fr3"), report);
        TReceiptMain r;
        r.Status = StatusValid;
        r.ReceiptNO = QStringLiteral("BIG");
        // The amount passes through a double here, so the comparison that follows makes sure that
        // the stored text is the wanted one to the last decimal, even with fifteen digits.
        FillReceiptAmount(r, total.toDouble(), CapitalSimplifiedAmount);
        QCOMPARE(r.Total, total);
        const qint64 key = InsertReceipt(r);
        // The receipt was stored after the form had loaded its list, so the list is read again
        // before its row can become current.
        f.list->BindReceipt();
        QVERIFY(f.list->tvList->waitForIdle());
        f.focus(key);
        f.boxes.clear();
        // The check is asked directly first and then through the button. An empty text means that
        // the amount fits, and the preview has to come to the same decision.
        QCOMPARE(CurrentTemplateAmountRefusal(total), refusal);
        f.list->btnPreview->click();
        if (!refusal.isEmpty()) {
            QCOMPARE(f.boxes.last(), refusal);
            QCOMPARE(f.boxes.lastKind(), QStringLiteral("error"));
            QVERIFY(!f.preview());
            return;
        }
        QCOMPARE(f.boxes.shown.size(), 0);
        ReportPreview* p = f.preview();
        QVERIFY(p);
        QCOMPARE(p->windowTitle(), QStringLiteral("打印预览 - 收据"));
        // The added boxes start at 15 from the top, and the limit keeps the template's other texts
        // out of the collected string. That is why the case without boxes expects an empty one.
        QString printed;
        for (const ReportPrimitive& prim : p->document().pages.first().primitives)
            if (prim.rect.top() >= 15)
                printed.prepend(prim.text); // boxes were added from the right
        // Without the point the amount is the plain run of digits that the boxes hold, so
        // 99999999.99 is compared as ten nines. Where a template has more boxes than the amount
        // needs, the currency sign is expected in front of the highest digit.
        QString digits = total;
        digits.remove(u'.');
        QCOMPARE(printed, boxes == 0                         ? QString()
                          : boxes > AmountBoxesNeeded(total) ? QStringLiteral("￥") + digits
                                                             : digits);
        p->close();
    }

    // Every finished print run counts the receipts it printed, once; nothing else counts.
    void printRunsCountWhatTheyPrinted_data() {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<QString>("steps");     // in the preview: print, cancel, pdf
        QTest::addColumn<QList<int>>("counts"); // PrintTimes of a, v, c afterwards
        // Opening and closing a preview is no print run, so all three counts stay at zero.
        QTest::newRow("preview closed") << false << true << "" << QList<int>{0, 0, 0};
        QTest::newRow("print from preview") << false << true << "print" << QList<int>{1, 0, 0};
        // The count belongs to the run and not to the preview: two accepted dialogs in one preview
        // give 2.
        QTest::newRow("two runs from one preview") << false << true << "print,print" << QList<int>{2, 0, 0};
        QTest::newRow("cancelled dialog in preview") << false << true << "cancel" << QList<int>{0, 0, 0};
        QTest::newRow("pdf export") << false << true << "pdf" << QList<int>{0, 0, 0};
        QTest::newRow("direct print") << false << false << "print" << QList<int>{1, 0, 0};
        QTest::newRow("direct print cancelled") << false << false << "cancel" << QList<int>{0, 0, 0};
        // The void receipt is ticked as well but is not printed, so its count stays at zero while
        // the other two rise.
        QTest::newRow("batch with a void one") << true << false << "print" << QList<int>{1, 0, 1};
        // The cancelled dialog between the two runs adds nothing and does not disturb the run
        // after it.
        QTest::newRow("batch preview, two runs")
            << true << true << "print,cancel,print" << QList<int>{2, 0, 2};
        // The list shows c, v, a: the second page holds a.
        QTest::newRow("batch preview, second page only") << true << true << "page2" << QList<int>{1, 0, 0};
    }
    void printRunsCountWhatTheyPrinted() {
        QFETCH(bool, batch);
        QFETCH(bool, preview);
        QFETCH(QString, steps);
        QFETCH(QList<int>, counts);
        Fixture f;
        // One receipt is made current and all three are ticked in every case. A single print that
        // followed the ticks, or a batch that followed the current row, would thus give wrong
        // counts.
        f.focus(f.a);
        for (const qint64 key : {f.a, f.v, f.c})
            f.list->tvList->setTicked(key, true);
        f.files.answer = QDir(f.app.path()).filePath(QStringLiteral("out.pdf"));
        const QStringList list = steps.split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (!preview) {
            // The dialog appears while the click is being handled, so its answer is ready
            // beforehand: "print" accepts, and the other step used without a preview, "cancel",
            // refuses.
            f.dialogs.answers = {list.value(0) == QLatin1String("print")};
            (batch ? f.list->btnBatchPrint : f.list->btnPrint)->click();
        } else {
            (batch ? f.list->btnBatchPreview : f.list->btnPreview)->click();
            ReportPreview* p = f.preview();
            QVERIFY(p);
            // Three ticks give two pages, since the void receipt is left out and each of the
            // others takes a page of its own.
            QCOMPARE(p->pageCount(), batch ? 2 : 1);
            for (const QString& step : list) {
                if (step == QLatin1String("pdf")) {
                    QVERIFY(p->exportPdf());
                    continue;
                }
                // Every step but "cancel" accepts the dialog, "page2" included; that one also
                // narrows the page range to the second page before the click.
                f.dialogs.answers = {step != QLatin1String("cancel")};
                if (step == QLatin1String("page2"))
                    f.dialogs.fromPage = f.dialogs.toPage = 2;
                p->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
            }
            p->close();
            // Closing does not have to remove the window at once, so the check is repeated while
            // events are processed until the preview is gone.
            QTRY_VERIFY(!f.preview());
        }
        // The clock stands still, so however many runs there were, each counted receipt carries
        // this one time; an uncounted one must have none. The ids follow the order of the expected
        // counts: a, v, c.
        const QString stamp = FormatDateTime(Noon);
        const qint64 ids[] = {f.a, f.v, f.c};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(printTimes(ids[i]),
                     counts[i] ? QStringLiteral("%1|%2").arg(counts[i]).arg(stamp) : QStringLiteral("0|"));
        QCOMPARE(f.boxes.count(QStringLiteral("error")), 0);
    }

    // A PDF written from the preview leaves one row naming its receipts and its file; a PDF whose row
    // cannot be written is taken back and the export fails with the trail's reason.
    void pdfExportLeavesItsRow() {
        // The form, the preview and the export are used as they are; only the answer of the file
        // dialog is set. The preview stays open between the two exports, so the second differs
        // from the first in the refused row and the file name alone.
        Fixture f;
        for (const qint64 key : {f.a, f.v, f.c})
            f.list->tvList->setTicked(key, true);
        f.list->btnBatchPreview->click();
        ReportPreview* p = f.preview();
        QVERIFY(p);
        f.files.answer = QDir(f.app.path()).filePath(QStringLiteral("五月.pdf"));
        QVERIFY(p->exportPdf());
        // Exactly one action is expected, so neither the ticks nor the opening of the preview may
        // write a row of their own.
        QCOMPARE(ColumnTexts("select Action from tb_Audit"), QStringList{AuditTrail::ExportPdf});
        // The count is 2 although three receipts were ticked, because the void one is not on the
        // pages. The row names the ids of the two exported receipts and ends with the file.
        const QString detail = ScalarText("select Detail from tb_Audit");
        QVERIFY2(detail.startsWith(QStringLiteral("导出 2 张（收据 Id：")) && detail.endsWith("五月.pdf") &&
                     detail.contains(QString::number(f.a)) && detail.contains(QString::number(f.c)),
                 qPrintable(detail));

        // From here on every insert into the audit table fails with this text, which lets the last
        // check recognise the reason in the message.
        RefuseWrites("tb_Audit", "insert", "操作日志拒绝写入");
        f.files.answer = QDir(f.app.path()).filePath(QStringLiteral("六月.pdf"));
        QVERIFY(!p->exportPdf());
        // The trail and the file stand or fall together: no PDF may stay on disk without a row
        // that tells of it.
        QVERIFY(!QFile::exists(f.files.answer));
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("error"));
        QVERIFY2(f.boxes.last().startsWith(QStringLiteral("导出PDF失败")) &&
                     f.boxes.last().contains(QStringLiteral("操作日志拒绝写入")),
                 qPrintable(f.boxes.last()));
        p->close();
        QTRY_VERIFY(!f.preview());
    }

    // A batch prints in the order of the ticks, the valid receipts only.
    void batchFollowsTheTickOrder() {
        Fixture f;
        QList<QVariantMap> rows;
        // Five keys give two rows: c comes first as it was asked for first, the void receipt and
        // the unknown key 999 drop out, and the repeated c is not loaded again.
        QVERIFY(LoadPrintableReceipts({f.c, f.v, f.a, 999, f.c}, &rows));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].value(QStringLiteral("ReceiptNO")).toString(), QStringLiteral("A003"));
        QCOMPARE(rows[1].value(QStringLiteral("ReceiptNO")).toString(), QStringLiteral("A001"));
        QVERIFY(rows[0].contains(QStringLiteral("VoidDate")));
        QList<qint64> keys;
        // The text form of a selection follows the same rule: "3,1,3" becomes 3 and 1, in the
        // order of their first appearance. One part that is no number makes the whole text fail
        // instead of being skipped.
        QVERIFY(ReceiptKeysFromText(QStringLiteral("3,1,3"), &keys));
        QCOMPARE(keys, (QList<qint64>{3, 1}));
        QVERIFY(!ReceiptKeysFromText(QStringLiteral("3,x"), &keys));
    }

    // 全选 over a long list: the cashier is asked before tens of thousands of receipts are laid out,
    // and the receipts are read a chunk of keys at a time, never reaching the engine's limit of values.
    void largeSelectionIsAskedForAndReadInChunks() {
        Fixture f;
        constexpr int extra = 40000;
        {
            // One transaction for all the inserts spares a commit for each row. The block ends it
            // before the list is read again.
            Db::Transaction t;
            for (int i = 0; i < extra; ++i)
                addReceipt(QStringLiteral("B%1").arg(i), i % 1000 == 0 ? StatusVoid : StatusValid);
            t.commit();
        }
        // Every thousandth receipt is void, from B0 to B39000, which makes 40 of 40,000. With the
        // fixture's two valid ones that leaves 39,962.
        const int valid = 2 + extra - extra / 1000;
        f.list->BindReceipt();
        QVERIFY(f.list->tvList->waitForIdle(180000)); // 40,000 keys: slow under the sanitizers
        f.list->tvList->tickAll();
        f.boxes.clear();
        // The question is answered with no, so the test sees its wording without laying out all
        // the pages, and no preview may open.
        f.boxes.answers = {false};
        QTest::mouseClick(f.list->btnBatchPreview, Qt::LeftButton);
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("confirm"));
        QCOMPARE(f.boxes.last(), QStringLiteral("将打印 %1 张收据，是否继续？").arg(valid));
        QVERIFY(!f.preview());

        // All but two (one void): handed over as the list's keys and the exceptions, read in chunks.
        const QList<qint64> keys = f.list->tvList->tickedKeys();
        // The ticks include the void receipts, so 40,003 keys are ticked while the question above
        // names the 39,962 valid ones.
        QCOMPARE(keys.size(), extra + 3);
        // Looks the id up by the receipt's number. The value() calls yield a default for a missing
        // row, so an unknown number would give 0 and not an access out of range.
        auto keyOf = [](const QString& number) {
            return Db::query(QStringLiteral("select Id from tb_ReceiptMain where ReceiptNO = ?"), {number})
                .rows.value(0)
                .value(0)
                .toLongLong();
        };
        f.list->tvList->setTicked(keyOf(QStringLiteral("B1")), false);
        f.list->tvList->setTicked(keyOf(QStringLiteral("B1000")), false); // void
        // Two of the 40,003 ticks are gone, so 40,001 remain. The selection comes back as a value,
        // and the ids in the shared current receipt must stay empty.
        const ReceiptSelection selection = GetcxGridSelection(f.list->tvList);
        QCOMPARE(selection.size(), extra + 1);
        QVERIFY(CurrentReceipt.Ids.isEmpty());
        const auto rows = PrintableReceipts::load(selection);
        QVERIFY2(rows.ok(), qPrintable(rows.outcome.message));
        // Only one less than before: B1 was valid and is now missing, while B1000 was void and
        // never counted among the valid ones.
        QCOMPARE(rows.value.size(), valid - 1);
        // The position moves forward only. A row that came before its predecessor in the list
        // would not be found any more, the search would run to the end and the check below would
        // fail. This compares the order in one pass over both lists.
        qsizetype at = 0; // in the list's order
        for (const QVariantMap& row : rows.value) {
            const qint64 key = row.value(QStringLiteral("Id")).toLongLong();
            while (at < keys.size() && keys.at(at) != key)
                ++at;
            QVERIFY(at < keys.size());
        }
        QCOMPARE(PrintableReceipts::countValid(selection).value, valid - 1);
    }

    // The names probe the edges of the match: an ending in capitals, the ending twice, the ending
    // in the middle, the ending with a letter behind it, and a folder that carries the right
    // ending. None but the files ending exactly in .fr3 may be listed.
    void searchFileListsExactEndings() {
        QTemporaryDir dir;
        for (const char* name : {"b.fr3", "Receipt.FR3", "a.fr3b.fr3", "x.fr3.bak", "甲&乙.fr3", ".fr3x"}) {
            QFile file(dir.filePath(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.fr3")));
        // The list starts with an old entry to show that a search replaces what it finds there.
        // The second search, in a folder that does not exist, has to leave it empty.
        QStringList list{QStringLiteral("old")};
        SearchFile(list, dir.path(), QStringLiteral(".fr3"), true);
        // Only the last ending is cut off, so a.fr3b.fr3 becomes a.fr3b. The names come back
        // sorted, although b.fr3 was created first.
        QCOMPARE(list, (QStringList{QStringLiteral("a.fr3b"), QStringLiteral("b"), QStringLiteral("甲&乙")}));
        SearchFile(list, dir.filePath(QStringLiteral("missing")), QStringLiteral(".fr3"), true);
        QVERIFY(list.isEmpty());
    }

    void templateMenuKeepsIndexInRange() {
        TestAppFolder app;
        FakeMessages boxes;
        for (const char* name : {"c.fr3", "a.fr3", "甲&乙.fr3"})
            WriteTemplate(QString::fromUtf8(name));
        // Three templates allow the indexes 0 to 2. Loading the menu with 5 has to fall back to 0
        // and write that back to the settings, so the wrong value does not return at the next
        // start.
        QVERIFY(ConfigWriteInteger(QStringLiteral("TemplateIndex"), 5));
        QMenu menu;
        LoadTemplateMenu(&menu);
        QCOMPARE(Templates::currentIndex(), 0);
        QCOMPARE(ConfigReadInteger(QStringLiteral("TemplateIndex"), -1), 0);
        const QList<QAction*> items = menu.actions();
        QCOMPARE(items.size(), 3);
        QVERIFY(items[0]->isChecked());
        // A single ampersand in an action's text marks the shortcut letter and is not shown, so
        // the menu doubles it; the path and the audit row keep the real name.
        QCOMPARE(items[2]->text(), QStringLiteral("甲&&乙"));

        items[2]->trigger();
        QVERIFY(items[2]->isChecked() && !items[0]->isChecked());
        QCOMPARE(ConfigReadInteger(QStringLiteral("TemplateIndex"), -1), 2);
        QCOMPARE(QFileInfo(Templates::currentPath()).fileName(), QStringLiteral("甲&乙.fr3"));
        // The user's choice is in the audit trail; the repair of an index out of range is not.
        QCOMPARE(ColumnTexts("select Detail from tb_Audit"),
                 QStringList{QStringLiteral("当前模板：a → 甲&乙")});

        LoadTemplateMenu(&menu); // the refresh keeps the choice
        // Three entries and not six: loading the menu again replaces its actions instead of adding
        // to them.
        QCOMPARE(menu.actions().size(), 3);
        QVERIFY(menu.actions()[2]->isChecked());

        // A choice whose row cannot be written is no choice: the menu and the settings keep the old one.
        RefuseWrites("tb_Audit", "insert", "操作日志拒绝写入");
        // Triggering a checkable action ticks it by itself, so after the refused write the menu
        // has to put the tick back to the third entry. The menu, the settings and the loaded index
        // are each checked for that.
        menu.actions()[1]->trigger();
        QVERIFY(menu.actions()[2]->isChecked() && !menu.actions()[1]->isChecked());
        QCOMPARE(ConfigReadInteger(QStringLiteral("TemplateIndex"), -1), 2);
        QCOMPARE(Templates::currentIndex(), 2);
        QCOMPARE(boxes.lastKind(), QStringLiteral("error"));
        QVERIFY2(boxes.last().startsWith(QStringLiteral("更换模板失败")), qPrintable(boxes.last()));
    }

    // Each printed row carries its receipt's signed text as it stands; a receipt the text cannot carry
    // prints with none.
    void printedRowsCarryTheirCode_data() {
        // The expected amount is a count of hundredths, so 12.30 stands as 1230. The value -1
        // marks the receipts that cannot have a code.
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("payer");
        QTest::addColumn<QString>("total");
        QTest::addColumn<qint64>("fen"); // -1: no code
        QTest::newRow("plain") << "A9"
                               << "甲公司"
                               << "10.00" << qint64(1000);
        QTest::newRow("separators in the payer") << "A|9"
                                                 << "甲|乙%丙~丁"
                                                 << "0.01" << qint64(1);
        // The payer is longer than the code can hold, yet the receipt still gets a valid one, and
        // the check of the payer has to accept the full name.
        QTest::newRow("payer longer than the code") << "A9" << QString(120, u'长') << "12.30" << qint64(1230);
        QTest::newRow("no number") << ""
                                   << "甲公司"
                                   << "10.00" << qint64(-1);
        // 10.005 is no whole number of hundredths, so no code can state it exactly and the receipt
        // gets none.
        QTest::newRow("amount with three decimals") << "A9"
                                                    << "甲公司"
                                                    << "10.005" << qint64(-1);
    }
    void printedRowsCarryTheirCode() {
        QFETCH(QString, number);
        QFETCH(QString, payer);
        QFETCH(QString, total);
        QFETCH(qint64, fen);
        TestAppFolder app;
        // Stored with plain SQL so that an empty number or an amount with three decimals reaches
        // the table as it stands, without passing through the code that saves receipts.
        const qint64 key =
            Db::insert("insert into tb_ReceiptMain(Selected, Status, ReceiptNO, ReceiptDate, Payer, Total, "
                       "PrintTimes) values(0, ?, ?, '2024-05-01 09:00:00', ?, ?, 0)",
                       {StatusValid, number, payer, total});
        const auto rows = PrintableReceipts::load(ReceiptSelection::of({key}));
        QVERIFY2(rows.ok(), qPrintable(rows.outcome.message));
        // The row is there in every case: a receipt without a code is still loaded for printing,
        // with the field left empty.
        QCOMPARE(rows.value.size(), 1);
        const QString code = rows.value.first().value(PrintableReceipts::VerifyCodeField).toString();
        if (fen < 0) {
            QCOMPARE(code, QString());
            return;
        }
        // Verified with the public key alone, as a checker would do it, and then compared field by
        // field with what was stored.
        const ReceiptSignature::Verdict v =
            ReceiptSignature::verifyWithKey(code, ReceiptSignature::publicKey().value);
        QVERIFY2(v.check == ReceiptSignature::Check::Valid, qPrintable(v.reason));
        QCOMPARE(v.fields.receiptNo, number);
        QCOMPARE(v.fields.amount.count, fen);
        // Asked through payerMatches and not compared as text, because a payer longer than the
        // code is not carried in full.
        QVERIFY(v.fields.payerMatches(payer));
        QCOMPARE(v.fields.status, StatusValid);
        QCOMPARE(v.fields.date, QDate(2024, 5, 1));
    }

    // A key that does not open prints nothing (a receipt without its code would pass for a forgery),
    // and says why; the designer still previews the receipt, without a code.
    void unopenableKeyStopsThePrint() {
        Fixture f;
        // The key still opens here, so the refusal further down comes from the damage done by the
        // update and from nothing else.
        QVERIFY(ReceiptSignature::publicKey().ok());
        Db::exec("update tb_SigningKey set SecretKey = ?", {QStringLiteral("损坏")});
        f.focus(f.a);
        // The dialog would be accepted, so the zero printed count shows that the print stopped
        // before it, and the receipt's own count must stay untouched as well.
        f.dialogs.answers = {true};
        f.boxes.clear();
        QTest::mouseClick(f.list->btnPrint, Qt::LeftButton);
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("error"));
        QVERIFY2(f.boxes.last().contains(QStringLiteral("防伪码无法生成")), qPrintable(f.boxes.last()));
        QCOMPARE(f.dialogs.printed, 0);
        QCOMPARE(printTimes(f.a), QStringLiteral("0|"));
        const QVariantMap shown = PrintableReceipts::previewRow(f.a, 0, QStringLiteral("收款员甲"));
        QCOMPARE(shown.value(QStringLiteral("ReceiptNO")).toString(), QStringLiteral("A001"));
        QCOMPARE(shown.value(PrintableReceipts::VerifyCodeField).toString(), QString());
    }

    // Before any receipt the designer previews a sample whose code no checker takes for a receipt's.
    void sampleCodeIsNoReceipts() {
        // The key 0 stands for no receipt, and the row that comes back is the sample.
        TestAppFolder app;
        const QVariantMap sample = PrintableReceipts::previewRow(0, 0, QStringLiteral("收款员甲"));
        const QString code = sample.value(PrintableReceipts::VerifyCodeField).toString();
        QVERIFY(code.startsWith(QStringLiteral("示例防伪码")));
        // The limit counts the bytes of the UTF-8 form and not the characters; the Chinese
        // characters of the sample take three bytes each.
        QVERIFY(code.toUtf8().size() <= ReceiptSignature::MaxTextBytes);
        // The sample has to be unreadable as a code, which is a different verdict from a code
        // whose signature is wrong.
        QCOMPARE(ReceiptSignature::verifyWithKey(code, ReceiptSignature::publicKey().value).check,
                 ReceiptSignature::Check::Unreadable);
    }

    // Each shipped template prints a full receipt inside its paper: every field it names exists,
    // the long payer and the capitals are there, each digit stands under its heading.
    void shippedTemplatesPrintAFullReceipt_data() {
        QTest::addColumn<QString>("file");
        // The templates are taken from the source tree, so the environment variable has to name
        // its root. A wrong path would list no files and leave nothing to test, which is why at
        // least three are demanded.
        const QDir shipped(qEnvironmentVariable("KELVANE_SOURCE_DIR") + QStringLiteral("/data/Template"));
        const QStringList names = shipped.entryList({QStringLiteral("*.fr3")}, QDir::Files);
        QVERIFY(names.size() >= 3);
        for (const QString& name : names)
            QTest::newRow(qPrintable(name)) << shipped.filePath(name);
    }
    void shippedTemplatesPrintAFullReceipt() {
        QFETCH(QString, file);
        TestAppFolder app;
        // The values are long on purpose, so that a field that is too narrow or runs off the paper
        // shows up.
        TReceiptMain r;
        r.Status = StatusValid;
        r.ReceiptNO = QStringLiteral("SJ20240502-0001");
        r.ReceiptDate = QStringLiteral("2024-05-02 12:30:15");
        r.Payer = QStringLiteral("广州市天河区某某科技发展有限公司第二分公司财务结算中心");
        r.Paytype = QStringLiteral("转账");
        r.Reason1 = QStringLiteral("2024年第二季度物业管理费及公共设施维护费");
        r.Reason2 = QStringLiteral("含停车费");
        r.Remark = QStringLiteral("已开具增值税普通发票，发票号码00012345");
        r.Creator = QStringLiteral("收款员甲");
        r.Payee = QStringLiteral("出纳乙");
        // Nine integer digits: the 亿 box is filled, the capitals and figures say the same amount.
        FillReceiptAmount(r, 123456789.50, CapitalSimplifiedAmount);
        QList<qint64> keys;
        for (int i = 0; i < 4; ++i)
            keys << InsertReceipt(r);
        Report report;
        ReportDocument doc;
        QString error;
        QVERIFY2(LayOutTemplate(file, keys, &report, &doc, &error), qPrintable(error));
        // The pages needed are the receipts divided by those on a page, rounded up: with 3 on a
        // page, (4 + 3 - 1) / 3 gives 2. The lower bound of 1 keeps a template that sets no number
        // from dividing by zero.
        const int perPage = qMax(1, report.band(ReportBandKind::Detail)->rowsPerPage);
        QCOMPARE(doc.pages.size(), (4 + perPage - 1) / perPage);

        const ReportPageLayout& page = doc.pages.first();
        const QRectF paper(QPointF(0, 0), page.size);
        QString all;
        QList<ReportPrimitive> texts;
        for (const ReportPrimitive& p : page.primitives) {
            if (p.kind != ReportPrimitiveKind::Text)
                continue;
            // The whole rectangle of a text has to lie on the paper, not just its starting corner.
            QVERIFY2(paper.contains(p.rect), qPrintable(p.text));
            all += p.text;
            texts << p;
        }
        for (const QString& wanted : {r.Payer, r.TotalBig, r.ReceiptNO, QStringLiteral("￥123456789.50")})
            QVERIFY2(all.contains(wanted), qPrintable(wanted));

        // Eleven boxes: nine integer digits fit, ten do not.
        QCOMPARE(TemplateAmountBoxes(report), 11);
        QCOMPARE(AmountBoxesRefusal(r.Total, 11, "T"), QString());
        QCOMPARE(AmountBoxesRefusal(QStringLiteral("1234567890.00"), 11, "T"),
                 QStringLiteral("金额 1,234,567,890.00 超出模板《T》的数字格子，请使用更大的模板或修改模板"));

        // The first receipt's digit boxes: the headings in one row, a digit under each.
        const QString heads = QStringLiteral("亿千百十万千百十元角分");
        const QStringList digits = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "5", "0"};
        QList<ReportPrimitive> row;
        // The first matching text fixes the height of the row, and others join if they stand
        // within 0.01 of it. That leaves out the headings of further receipts lower on the page.
        for (const ReportPrimitive& p : texts)
            if (p.text.size() == 1 && heads.contains(p.text) && p.rect.top() < 90 &&
                (row.isEmpty() || qAbs(p.rect.top() - row.first().rect.top()) < 0.01))
                row << p;
        if (row.isEmpty())
            return; // a template without digit boxes
        // The primitives come in the order in which they were drawn, so they are sorted from left
        // to right before the headings are read as one string.
        std::sort(row.begin(), row.end(), [](const ReportPrimitive& a, const ReportPrimitive& b) {
            return a.rect.left() < b.rect.left();
        });
        QString headings;
        for (const ReportPrimitive& p : row)
            headings += p.text;
        QCOMPARE(headings, heads);
        for (int i = 0; i < row.size(); ++i) {
            const ReportPrimitive& head = row.at(i);
            // A digit counts as under its heading if the centres agree within 0.3, it starts no
            // higher than the heading's lower edge, and it ends less than 15 below it. The last
            // limit keeps the digits of the next receipt from being taken for this one's.
            bool under = false;
            for (const ReportPrimitive& p : texts)
                under |= p.text == digits.at(i) && qAbs(p.rect.center().x() - head.rect.center().x()) < 0.3 &&
                         p.rect.top() >= head.rect.bottom() - 0.01 &&
                         p.rect.bottom() < head.rect.bottom() + 15;
            QVERIFY2(under, qPrintable(QStringLiteral("%1 under %2").arg(digits.at(i), head.text)));
        }
    }

    // On each shipped template every receipt of a page carries its code, about 25 mm square, on paper
    // nothing else is printed on, beside its caption; read back from a 200 dpi image, each code is the
    // receipt's own, signed by this installation.
    void shippedTemplatesCarryTheirCode_data() { shippedTemplatesPrintAFullReceipt_data(); }
    void shippedTemplatesCarryTheirCode() {
        QFETCH(QString, file);
        TestAppFolder app;
        TReceiptMain r;
        r.Status = StatusValid;
        r.ReceiptDate = QStringLiteral("2024-05-02 12:30:15");
        r.Payer = QStringLiteral("广州市天河区某某科技发展有限公司第二分公司财务结算中心");
        r.Reason1 = QStringLiteral("2024年第二季度物业管理费及公共设施维护费");
        FillReceiptAmount(r, 123456789.50, CapitalSimplifiedAmount);
        QList<qint64> keys;
        for (int i = 0; i < 4; ++i) {
            // The receipts differ in their number only, from 0001 to 0004, which is what tells the
            // codes apart when they are read back.
            r.ReceiptNO = QStringLiteral("SJ20240502-000%1").arg(i + 1);
            keys << InsertReceipt(r);
        }
        Report report;
        ReportDocument doc;
        QString error;
        QVERIFY2(LayOutTemplate(file, keys, &report, &doc, &error), qPrintable(error));
        const ReportPageLayout& page = doc.pages.first();
        // The receipts to expect on the first page: with 3 on a page it is 3, with 6 it is 4, as
        // no more were stored.
        const int onPage = qMin(4, qMax(1, report.band(ReportBandKind::Detail)->rowsPerPage));

        QList<QRectF> codes;
        int captions = 0;
        for (const ReportPrimitive& p : page.primitives) {
            if (p.kind == ReportPrimitiveKind::Bars)
                codes << p.rect;
            captions += p.kind == ReportPrimitiveKind::Text && p.text == QStringLiteral("扫码验证");
        }
        QCOMPARE(codes.size(), onPage);
        QCOMPARE(captions, onPage);
        for (const QRectF& code : std::as_const(codes)) {
            QVERIFY(QRectF(QPointF(0, 0), page.size).contains(code));
            QVERIFY2(code.width() > 22 && code.width() <= 25.01 && qFuzzyCompare(code.width(), code.height()),
                     qPrintable(QString::number(code.width())));
            for (const ReportPrimitive& p : page.primitives) {
                if (p.kind == ReportPrimitiveKind::Bars)
                    continue;
                // A horizontal or vertical line has a rectangle without height or width, and such
                // a rectangle intersects nothing in Qt. Normalising it and widening it by 0.05 on
                // each side gives it an area, so a line drawn through a code is noticed.
                const QRectF other =
                    p.kind == ReportPrimitiveKind::Line
                        ? QRectF(p.line.p1(), p.line.p2()).normalized().adjusted(-0.05, -0.05, 0.05, 0.05)
                        : p.rect;
                QVERIFY2(!other.intersects(code),
                         qPrintable(QStringLiteral("%1 (%2, %3)").arg(p.text).arg(other.x()).arg(other.y())));
            }
        }

        // The skip comes after the checks of size and position, so those run even where the reader
        // is not installed.
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed");
        const Read<QByteArray> key = ReceiptSignature::publicKey();
        QVERIFY(key.ok());
        QStringList numbers;
        for (const QString& text : scannedCodes(page)) {
            const ReceiptSignature::Verdict v = ReceiptSignature::verifyWithKey(text, key.value);
            QVERIFY2(v.check == ReceiptSignature::Check::Valid, qPrintable(v.reason));
            QVERIFY(v.fields.payerMatches(r.Payer));
            // 123456789.50 in hundredths, a value that no longer fits into 32 bits.
            QCOMPARE(v.fields.amount.count, 12345678950);
            numbers << v.fields.receiptNo;
        }
        // The reader may report the codes in any order, so the numbers are sorted before they are
        // compared with the ascending list of expected ones.
        numbers.sort();
        QStringList wanted;
        for (int i = 0; i < onPage; ++i)
            wanted << QStringLiteral("SJ20240502-000%1").arg(i + 1);
        QCOMPARE(numbers, wanted);

        // The page photographed as a cashier's phone would: smaller or larger, turned, kept as a JPEG;
        // each code still reads, with the office's other codes left out, and verifies. A phone's
        // picture of a whole A4 page has some 280 dpi (8 megapixels) or more; below about 150 dpi a
        // module is two pixels or less, which no reader takes for sure, and turned and blurred by JPEG
        // at 160 dpi one code of a page in ten is missed.
        const QImage rendered = RenderReportPageImage(page, 200);
        // One way of taking the picture. The scale refers to the image rendered at 200 dpi, so 0.8
        // gives 160 dpi, 1.2 gives 240 and 1.5 gives 300.
        struct Photo {
            const char* name;
            double scale, degrees;
            int jpegQuality; // 0: PNG
        };
        for (const Photo& shot : {Photo{"smaller (160 dpi)", 0.8, 0, 0}, Photo{"larger (300 dpi)", 1.5, 0, 0},
                                  Photo{"turned 5°", 1, 5, 0}, Photo{"JPEG at 60", 1, 0, 60},
                                  Photo{"all three (240 dpi)", 1.2, 5, 60}}) {
            const QImage photo = PhotoOfPage(rendered, shot.scale, shot.degrees);
            const CodeScan::Result scan =
                CodeScan::scanData(shot.jpegQuality ? EncodedPicture(photo, "jpeg", shot.jpegQuality)
                                                    : EncodedPicture(photo, "png"));
            QStringList read;
            // The scan may return codes that are not receipts', so they are filtered first; each
            // one left must verify, and together they must be exactly those of the page.
            for (const QString& text : ReceiptSignature::receiptCodesAmong(scan.codes)) {
                const ReceiptSignature::Verdict v = ReceiptSignature::verifyWithKey(text, key.value);
                QVERIFY2(v.check == ReceiptSignature::Check::Valid, qPrintable(v.reason));
                read << v.fields.receiptNo;
            }
            read.sort();
            QVERIFY2(read == wanted,
                     qPrintable(QStringLiteral("%1: %2 %3")
                                    .arg(QLatin1String(shot.name), read.join(u','), scan.message)));
        }
    }
};

// Supplies main() with an application object, which the widgets used here need before any of them
// is created.
QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
