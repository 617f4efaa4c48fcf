/*
 * Drives the receipt import window through its own widgets, from picking a workbook to the rows
 * stored in tb_ReceiptMain. Each test builds a Fixture, which opens the list window, clicks its
 * import button and keeps the window that appears. The import tests then write a workbook, load it
 * with choose, run import and compare the label, grid, fault list and database. Fakes answer for
 * message boxes, clock, file dialogs and desktop. Grid rows count from 0 and include a title row,
 * so N2 of ThreeRows is grid row 2 and carries row number 3.
 */
#include "forms/history/ImportReceiptFrm.h"
#include "forms/history/ListFrm.h"
#include "receipt/AmountCapital.h"
#include "receipt/ReceiptImport.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "support/TestSupport.h"
#include "support/WidgetFakes.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/widgets/WidgetServices.h"
#include "toolkit/xls/TableWriter.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

// The template's header and three receipts, the second a number stored beforehand by nobody.
const QList<QVariantList> ThreeRows{
    {"N1", "2024-05-01 10:00:00", "甲公司", "现金", "货款", "", 100.0, "", "别人", "乙"},
    {"N2", "2024/5/2", "乙公司", "转账", "房租", "", 1234.567, "", "", ""},
    {"N3", "2024年5月3日 8:05", "丙公司", "现金", "押金", "", "1,000", "", "", ""},
};

// Returns the path so that the call can be nested in choose(). The default header comes from the
// program's own captions, which keeps the test workbooks in step with them. A failing finish
// prints a warning and the path is still returned.
QString writeWorkbook(const QString& path, const QList<QVariantList>& rows,
                      const QStringList& header = ImportColumnCaptions()) {
    const auto writer = TableWriter::create(path);
    QList<XlsColumn> columns;
    for (const QString& caption : header)
        columns << XlsColumn{caption, 12, false};
    writer->setColumns(columns);
    for (const QVariantList& r : rows)
        writer->addRow(r);
    QString error;
    if (!writer->finish(&error))
        qWarning("%s", qPrintable(error));
    return path;
}

// Ordered by Id, so the result shows the order in which receipts were stored; the correction test
// relies on that to see N2 come last.
QStringList storedNumbers() {
    QStringList out;
    for (const QVariantList& r : Db::query("select ReceiptNO from tb_ReceiptMain order by Id").rows)
        out << r.value(0).toString();
    return out;
}

// Members are built in declaration order, so the folder and the fakes exist before the constructor
// body opens a window. The destructor body deletes the list before the members go, so the list
// never outlives them. Keep the fakes as members declared here.
struct Fixture {
    TestAppFolder app;
    FakeMessages boxes;
    FakeClock clock{QDateTime(QDate(2024, 5, 6), QTime(9, 0))};
    FakeFileDialogs files;
    FakeDesktop desktop;
    TfrmList* list = nullptr;
    TfrmImportReceipt* w = nullptr;

    Fixture() {
        // CurrentUser is global state and is set before the windows are created. The name given
        // here is the one expected later in Creator.
        CurrentUser =
            TUser{QStringLiteral("1"), QStringLiteral("收款员甲"), QString(), PowerSuperAdmin, StatusValid};
        list = new TfrmList;
        list->show();
        QTest::mouseClick(list->btnImport, Qt::LeftButton);
        // Borrowed from the list window; the destructor deletes only list. The pointer is read
        // straight after the click, so the import window has to be created within it.
        w = list->frmImportReceipt;
    }
    ~Fixture() { delete list; }

    QString file(const QString& name) const { return QDir(app.path()).filePath(name); }
    // Reports success by the path field, which takes the new path when the file was read and keeps
    // the old one when it was refused. The field shows native separators, so the expected path is
    // converted too.
    bool choose(const QString& path) {
        files.answer = path;
        QTest::mouseClick(w->btnSelect, Qt::LeftButton);
        return w->edtExcel->text() == QDir::toNativeSeparators(path);
    }
    void import() { QTest::mouseClick(w->btnImport, Qt::LeftButton); }
    QString cell(int row, int col) const {
        return w->sg->item(row, col) ? w->sg->item(row, col)->text() : "<none>";
    }
    // The list has to finish loading before its rows are counted. A wait that fails gives -1,
    // which no row count can equal.
    int listed() {
        if (!list->tvList->waitForIdle())
            return -1;
        return list->tvList->rowCount();
    }
};

} // namespace

class TestImportReceiptFrm : public QObject {
    Q_OBJECT

private slots:
    void opensOnceAndKeepsItsRowsWhenHidden() {
        Fixture f;
        // Stops the test here if the click produced no window, since the lines below use the
        // pointer.
        QVERIFY(f.w);
        QVERIFY(f.w->isVisible());
        QCOMPARE(f.w->windowTitle(), QStringLiteral("批量导入收据"));
        QVERIFY(f.w->chkFirstTitle->isChecked());
        QCOMPARE(f.w->lblMsg->text(), QStringLiteral("导入结果: 总数: 0"));
        QCOMPARE(f.w->sg->rowCount(), 0);
        QCOMPARE(f.w->sg->columnCount(), 10);
        QCOMPARE(f.w->sg->horizontalHeaderItem(0)->text(), QStringLiteral("行号"));

        QVERIFY(f.choose(writeWorkbook(f.file("a.xls"), ThreeRows)));
        QCOMPARE(f.files.filters, QStringList{QStringLiteral("Excel 文件 (*.xls *.xlsx)")});
        QCOMPARE(f.w->sg->rowCount(), 4); // the title row stays in view, marked as not imported
        QCOMPARE(f.cell(0, 1), QStringLiteral("单据编号"));
        QCOMPARE((QStringList{f.cell(0, 0), f.cell(1, 0), f.cell(3, 0)}), (QStringList{"1", "2", "4"}));
        QVERIFY(!(f.w->sg->item(1, 0)->flags() & Qt::ItemIsEditable));
        // Grid column 0 is the row number, so the amount, at index 6 in the sheet row, is in
        // column 7. It is shown with its three decimals; rounding comes with storing.
        QCOMPARE(f.cell(2, 7), QStringLiteral("1234.567"));
        QCOMPARE(f.w->lblMsg->text(), QStringLiteral("待导入: 总数 3"));

        // Escape hides the window and does not destroy it. The next click must bring back the same
        // object with its four rows, without the file being chosen again.
        QTest::keyClick(f.w, Qt::Key_Escape);
        QVERIFY(!f.w->isVisible());
        QTest::mouseClick(f.list->btnImport, Qt::LeftButton);
        QCOMPARE(f.list->frmImportReceipt, f.w);
        QVERIFY(f.w->isVisible());
        QCOMPARE(f.w->sg->rowCount(), 4);
        QCOMPARE(f.boxes.shown.size(), 0);
    }

    // Ticked, the first sheet row is a title; unticked, it is a row like the others and is refused here.
    void firstRowTitleOrData_data() {
        QTest::addColumn<bool>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("ticked") << true << "导入结果: 总数 3，成功 3，重复 0，有误 0";
        QTest::newRow("unticked") << false << "导入结果: 总数 4，成功 3，重复 0，有误 1";
    }
    void firstRowTitleOrData() {
        QFETCH(bool, title);
        Fixture f;
        // Reads the history list while it is still empty, so the 3 after the import shows a reload
        // and not a first load.
        QCOMPARE(f.listed(), 0);
        QVERIFY(f.choose(writeWorkbook(f.file("a.xls"), ThreeRows)));
        f.w->chkFirstTitle->setChecked(title);
        // The pending count follows the check box without the file being loaded again: four sheet
        // rows, less one when the first is a title.
        QCOMPARE(f.w->lblMsg->text(), QStringLiteral("待导入: 总数 %1").arg(title ? 3 : 4));
        f.import();
        QTEST(f.w->lblMsg->text(), "message");
        // The same three receipts are stored either way, so a refused title row does not hold back
        // the good rows after it.
        QCOMPARE(storedNumbers(), (QStringList{"N1", "N2", "N3"}));
        QCOMPARE(f.listed(), 3); // the history list was read again
        QCOMPARE(f.w->lstFaults->count(), title ? 0 : 1);
        QCOMPARE(f.boxes.count("error"), 0);
    }

    // A refused row is red with its reason, listed, and goes in once corrected by hand; the rows
    // stored before count as duplicates.
    void refusedRowsAreMarkedAndCanBeCorrected() {
        Fixture f;
        QList<QVariantList> rows = ThreeRows;
        // Replaces the amount of N2, the middle receipt, so there is a good row on each side of
        // the bad one.
        rows[1][6] = "abc";
        QVERIFY(f.choose(writeWorkbook(f.file("a.xls"), rows)));
        f.import();
        QCOMPARE(f.w->lblMsg->text(), QStringLiteral("导入结果: 总数 3，成功 2，重复 0，有误 1"));
        QCOMPARE(storedNumbers(), (QStringList{"N1", "N3"}));
        QCOMPARE(f.w->lstFaults->count(), 1);
        // The number is the sheet row: the title is 1, N1 is 2 and N2 is 3.
        QCOMPARE(f.w->lstFaults->item(0)->text(), QStringLiteral("第 3 行 有误：金额不是数字：abc"));
        QTableWidgetItem* bad = f.w->sg->item(2, 4);
        QCOMPARE(bad->background().color().red(), 255);
        // White also has a red part of 255, so the limit on green is what proves a visible red
        // tint.
        QVERIFY(bad->background().color().green() < 220);
        QCOMPARE(bad->toolTip(), QStringLiteral("有误：金额不是数字：abc"));
        QCOMPARE(f.w->sg->item(1, 4)->background().style(), Qt::NoBrush);

        // Edits the grid and not the workbook, so the second import has to read its values from
        // the grid.
        f.w->sg->item(2, 7)->setText("12.5");
        f.import();
        // The whole grid is imported again: N1 and N3 are already stored and count as duplicates,
        // and N2 alone is new.
        QCOMPARE(f.w->lblMsg->text(), QStringLiteral("导入结果: 总数 3，成功 1，重复 2，有误 0"));
        QCOMPARE(storedNumbers(), (QStringList{"N1", "N3", "N2"}));
        QCOMPARE(Db::query("select Total from tb_ReceiptMain where ReceiptNO = 'N2'").text("Total"),
                 QStringLiteral("12.50"));
        // The marks belong to the latest run: the corrected row loses its reason, while N1,
        // accepted before, now carries the duplicate one.
        QVERIFY(f.w->sg->item(2, 4)->toolTip().isEmpty());
        QVERIFY(f.w->sg->item(1, 4)->toolTip().startsWith(QStringLiteral("重复：")));
    }

    // A failing insert in the middle stores none of the run's rows and shows the engine's text.
    void databaseFailureIsShownAndStoresNothing() {
        Fixture f;
        // The refusal is tied to N2, which follows N1 in the sheet, so the empty table below shows
        // that the insert of N1 was undone as well.
        RefuseWrites("tb_ReceiptMain", "insert", "不允许的单据编号", "new.ReceiptNO = 'N2'");
        QVERIFY(f.choose(writeWorkbook(f.file("a.xls"), ThreeRows)));
        f.import();
        QCOMPARE(f.boxes.count("error"), 1);
        QVERIFY2(f.boxes.last().contains(QStringLiteral("不允许的单据编号")), qPrintable(f.boxes.last()));
        QCOMPARE(f.w->lblMsg->text(), QStringLiteral("导入结果: 总数 3，导入失败，没有保存任何收据"));
        QCOMPARE(storedNumbers(), QStringList());
    }

    void unreadableFileKeepsTheGrid() {
        Fixture f;
        const QString good = writeWorkbook(f.file("a.xls"), ThreeRows);
        QVERIFY(f.choose(good));
        // The extension is right and the content is not, so it is reading the file that fails. It
        // is closed before choose() so that the bytes are on disk.
        QFile junk(f.file("坏文件.xls"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a workbook at all");
        junk.close();
        QVERIFY(!f.choose(junk.fileName()));
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("error"));
        QVERIFY2(f.boxes.last().contains(QStringLiteral("坏文件.xls")), qPrintable(f.boxes.last()));
        // A refused file changes nothing: the path field and the rows of the good workbook both
        // stay, so the two still belong together.
        QCOMPARE(f.w->edtExcel->text(), QDir::toNativeSeparators(good));
        QCOMPARE(f.w->sg->rowCount(), 4);
        QCOMPARE(f.cell(3, 1), QStringLiteral("N3"));
    }

    // A workbook from another program: real date cells, a number with three decimals, no title row,
    // someone else in column I, and the entry window's capital style in force.
    void workbookFromXlwt() {
        // A nonzero result means that Python could not be started or the import failed. QSKIP then
        // leaves the test before a Fixture is built.
        if (QProcess::execute("/usr/bin/python3", {"-c", "import xlwt"}) != 0)
            QSKIP("python3-xlwt is not installed");
        Fixture f;
        const QString path = f.file("xlwt.xls");
        // Writes two receipts from the first row on: X1 with a date and time cell and 1234.567, X2
        // with a date cell and an amount of zero. Cells not written stay empty.
        const QString script =
            QStringLiteral("import sys, xlwt, datetime\n"
                           "b = xlwt.Workbook(encoding='utf-8'); s = b.add_sheet('收据')\n"
                           "d = xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm:ss')\n"
                           "s.write(0, 0, 'X1'); s.write(0, 1, datetime.datetime(2024, 5, 1, 8, 5, 9), d)\n"
                           "s.write(0, 2, '甲公司'); s.write(0, 6, 1234.567); s.write(0, 8, '别人')\n"
                           "s.write(1, 0, 'X2'); s.write(1, 1, datetime.datetime(2024, 5, 2), "
                           "xlwt.easyxf(num_format_str='yyyy-mm-dd'))\n"
                           "s.write(1, 6, 0)\n"
                           "b.save(sys.argv[1])\n");
        QCOMPARE(QProcess::execute("/usr/bin/python3", {"-c", script, path}), 0);
        // Sets the style before the import, which is when the amount in words is produced.
        f.list->setCapitalStyleSource([] { return int(CapitalTraditionalAmount); });
        QVERIFY(f.choose(path));
        // The sheet has no title, so with the box ticked X1 would be passed over as one.
        f.w->chkFirstTitle->setChecked(false);
        f.import();
        QCOMPARE(f.w->lblMsg->text(), QStringLiteral("导入结果: 总数 2，成功 1，重复 0，有误 1"));
        // Without a title row the second receipt is sheet row 2. Zero is a valid number but is
        // refused as an amount.
        QCOMPARE(f.w->lstFaults->item(0)->text(), QStringLiteral("第 2 行 有误：金额不能为零"));
        const TQuery r = Db::query("select * from tb_ReceiptMain");
        QCOMPARE(r.recordCount(), 1);
        QCOMPARE(r.text("ReceiptDate"), QStringLiteral("2024-05-01 08:05:09"));
        // 1234.567 is rounded to two decimals when stored, and the words in TotalBig match the
        // rounded 1234.57.
        QCOMPARE(r.text("Total"), QStringLiteral("1234.57"));
        QCOMPARE(r.text("TotalBig"), AmountToCapital(1234.57, CapitalTraditionalAmount));
        // Proves that the two styles differ for this amount; if they gave the same words, the
        // compare above would say nothing about the style.
        QVERIFY(r.text("TotalBig") != AmountToCapital(1234.57, CapitalSimplifiedAmount));
        QCOMPARE(r.text("Creator"), QStringLiteral("收款员甲"));
    }

    void openPathShowsTheTemplateFolder() {
        Fixture f;
        QTest::mouseClick(f.w->btnOpenPath, Qt::LeftButton);
        // The fake desktop records the path it is asked to open, so no file manager is needed. The
        // folder is expected, not the template itself, and the next check makes sure the template
        // is really there.
        QCOMPARE(f.desktop.opened, QStringList{QFileInfo(AppPaths::importTemplateFile()).absolutePath()});
        QVERIFY(QFile::exists(AppPaths::importTemplateFile()));
        QCOMPARE(f.boxes.shown.size(), 0);
    }
};

QTEST_MAIN(TestImportReceiptFrm)
#include "tst_importreceiptfrm.moc"
