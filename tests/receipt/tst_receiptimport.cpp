/*
 * Tests the receipt import from the inside out: a single row's text read by ReadReceiptRow, lists
 * of rows stored in one run by ImportReceipts, and workbooks written, read back and then imported.
 * A row travels as a list of cell texts paired with its sheet row number, and the run returns
 * counts plus a list of the rows it did not store. The storing tests open a TestAppFolder before
 * touching the database and read the outcome back with SQL, so they judge what was stored as well
 * as what was reported. The last test compares the import with typed entry and with changing a
 * receipt, to hold the three to the same rounding and the same digit boxes.
 */
#include "receipt/AmountCapital.h"
#include "receipt/AmountInput.h"
#include "receipt/ReceiptImport.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptStore.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "support/TestSupport.h"
#include "toolkit/xls/TableWriter.h"
#include "toolkit/xls/XlsReader.h"

#include <QFile>
#include <QtTest>

namespace {

// Cells not set here stay null strings. The tests store rows built this way, so an empty payer,
// pay type, reason or remark must not get a row refused.
QStringList rowOf(const QString& number, const QString& date, const QString& amount) {
    QStringList cells(ImportColumnCount);
    cells[ImportNumber] = number;
    cells[ImportDate] = date;
    cells[ImportAmount] = amount;
    return cells;
}

// The defaults make a good row, so a test spells out just the cell it wants to spoil. The row
// argument is the sheet row that the run reports back, not an index into the list.
ImportRow importRow(int row, const QString& number, const QString& amount = QStringLiteral("10"),
                    const QString& date = QStringLiteral("2024-05-01")) {
    return ImportRow{row, rowOf(number, date, amount)};
}

// Key order stands for the order of storing, so comparing with a list checks the sequence of the
// rows as well as their presence.
QStringList storedNumbers() {
    QStringList out;
    for (const QVariantList& r : Db::query("select ReceiptNO from tb_ReceiptMain order by Id").rows)
        out << r.value(0).toString();
    return out;
}

// The user running the import. It must end up in Creator, even where the sheet names another
// issuer.
const QString Importer = QStringLiteral("收款员甲");

} // namespace

// Qt Test runs each private slot as a test and feeds it from the slot of the same name ending in
// _data, where there is one. The storing tests count on finding no receipts when they start, so
// each opens its own TestAppFolder.
class TestReceiptImport : public QObject {
    Q_OBJECT

private slots:
    // The expected date and total are given for refused rows too: a fault in one cell must not
    // stop the others from being read. A bad date with amount 1 still yields a total of 1.00, and
    // a zero amount still yields the date.
    void rowCheck_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("storedDate");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("reason"); // empty: the row is stored; else part of the reason

        // A null string, which rowCheck takes as "no reason, the row is accepted".
        const QString ok;
        // A date without a time is stored as midnight, so the stored text has the same shape
        // whichever form was typed.
        const QString may1 = QStringLiteral("2024-05-01 00:00:00");
        QTest::newRow("stored form") << "N1"
                                     << "2024-05-01 08:05:09"
                                     << "100"
                                     << "2024-05-01 08:05:09"
                                     << "100.00" << ok;
        QTest::newRow("date alone") << "N1"
                                    << "2024-05-01"
                                    << "1" << may1 << "1.00" << ok;
        QTest::newRow("slashes, no zeros") << "N1"
                                           << "2024/5/1"
                                           << "1" << may1 << "1.00" << ok;
        QTest::newRow("slashes, short time") << "N1"
                                             << "2024/5/1 8:05"
                                             << "1"
                                             << "2024-05-01 08:05:00"
                                             << "1.00" << ok;
        QTest::newRow("chinese") << "N1"
                                 << "2024年5月1日"
                                 << "1" << may1 << "1.00" << ok;
        QTest::newRow("chinese with time") << "N1"
                                           << "2024年5月1日 08:05:09"
                                           << "1"
                                           << "2024-05-01 08:05:09"
                                           << "1.00" << ok;
        // Digits, dashes and the colon are all full-width here, and the hour has one digit: the
        // characters must be folded to plain ones before the date is matched.
        QTest::newRow("full-width date") << "N1"
                                         << "２０２４－０５－０１ ８：０５"
                                         << "1"
                                         << "2024-05-01 08:05:00"
                                         << "1.00" << ok;
        QTest::newRow("no such day") << "N1"
                                     << "2024-02-30"
                                     << "1"
                                     << ""
                                     << "1.00"
                                     << "开票日期无法识别：2024-02-30";
        // An impossible time refuses the date as a whole; the valid day in front of it is not
        // kept.
        QTest::newRow("no such hour") << "N1"
                                      << "2024-05-01 25:00"
                                      << "1"
                                      << ""
                                      << "1.00"
                                      << "开票日期无法识别";
        QTest::newRow("mixed separators") << "N1"
                                          << "2024-05/01"
                                          << "1"
                                          << ""
                                          << "1.00"
                                          << "开票日期无法识别";
        // 45413 is the day number a spreadsheet keeps for 2024-05-01. A bare number is refused,
        // not turned into a date.
        QTest::newRow("serial number") << "N1"
                                       << "45413"
                                       << "1"
                                       << ""
                                       << "1.00"
                                       << "开票日期无法识别";
        // A cell of blanks counts as empty, so the reason says the date is missing and not that it
        // can't be read.
        QTest::newRow("no date") << "N1"
                                 << " "
                                 << "1"
                                 << ""
                                 << "1.00"
                                 << "开票日期为空";

        QTest::newRow("thousands") << "N1"
                                   << "2024-05-01"
                                   << "1,000" << may1 << "1000.00" << ok;
        QTest::newRow("full-width digits") << "N1"
                                           << "2024-05-01"
                                           << "１２３．４５" << may1 << "123.45" << ok;
        QTest::newRow("as money") << "N1"
                                  << "2024-05-01"
                                  << "￥1,280.50" << may1 << "1280.50" << ok;
        QTest::newRow("rounded to fen") << "N1"
                                        << "2024-05-01"
                                        << "1234.567" << may1 << "1234.57" << ok;
        QTest::newRow("zero") << "N1"
                              << "2024-05-01"
                              << "0" << may1 << ""
                              << "金额不能为零";
        QTest::newRow("negative") << "N1"
                                  << "2024-05-01"
                                  << "-5" << may1 << ""
                                  << "金额不能为负数";
        // One fen above the largest accepted amount, 9999999999999.99. As with the other refused
        // amounts, Total stays empty.
        QTest::newRow("too large") << "N1"
                                   << "2024-05-01"
                                   << "10000000000000" << may1 << ""
                                   << "金额超出范围";
        QTest::newRow("text") << "N1"
                              << "2024-05-01"
                              << "十元" << may1 << ""
                              << "金额不是数字：十元";
        QTest::newRow("no amount") << "N1"
                                   << "2024-05-01"
                                   << "" << may1 << ""
                                   << "金额为空";

        // The number is stored without its outer blanks. Otherwise " N1 " and "N1" would pass as
        // two different receipts.
        QTest::newRow("number trimmed") << " N1 "
                                        << "2024-05-01"
                                        << "1" << may1 << "1.00" << ok;
        QTest::newRow("no number") << "  "
                                   << "2024-05-01"
                                   << "1" << may1 << "1.00"
                                   << "单据编号为空";
        // The reasons are joined in the order number, date, amount, so the user can mend the row
        // in one go. Reading must therefore go on after the first fault.
        QTest::newRow("every fault at once") << ""
                                             << "x"
                                             << "0"
                                             << ""
                                             << ""
                                             << "单据编号为空；开票日期无法识别：x；金额不能为零";
    }
    void rowCheck() {
        QFETCH(QString, number);
        QFETCH(QString, date);
        QFETCH(QString, amount);
        QFETCH(QString, reason);
        TReceiptMain r;
        const QString got = ReadReceiptRow(rowOf(number, date, amount), 0, Importer, r);
        // An accepted row must give exactly an empty reason. For a refused one a part is enough,
        // which lets the table leave out the quoted cell or the limit.
        if (reason.isEmpty())
            QCOMPARE(got, QString());
        else
            QVERIFY2(got.contains(reason), qPrintable(got));
        // QTEST takes the expected value from the data column with the given name, which is why
        // these two columns aren't fetched above.
        QTEST(r.ReceiptDate, "storedDate");
        QTEST(r.Total, "total");
        QCOMPARE(r.ReceiptNO, number.trimmed());
    }

    // Every column lands in its field; the sheet's issuer is never read.
    void rowFieldsAndCapitalStyle() {
        // Each cell has a text of its own, so a swapped column shows up. The ninth is the sheet's
        // issuer and must not reach Creator; the eleventh, in column K, must not show up in the
        // compared fields.
        const QStringList cells{"N1",       "2024-05-01", "甲公司", "现金", "货款", "五月",
                                "1234.567", "备注甲",     "别人",   "乙",   "K列"};
        for (int style = 0; style < 4; ++style) {
            TReceiptMain r;
            QCOMPARE(ReadReceiptRow(cells, style, Importer, r), QString());
            QCOMPARE((QStringList{r.ReceiptNO, r.Payer, r.Paytype, r.Reason1, r.Reason2, r.Remark, r.Payee}),
                     (QStringList{"N1", "甲公司", "现金", "货款", "五月", "备注甲", "乙"}));
            QCOMPARE(r.Creator, Importer);
            QCOMPARE((QStringList{r.Selected, r.Status, r.PrintTimes}), (QStringList{"0", StatusValid, "0"}));
            QCOMPARE(r.Total, QStringLiteral("1234.57"));
            // The capitals are expected from 1234.57, not from the cell's 1234.567: rounding comes
            // first, so the figures and the words can't differ by a fen.
            QCOMPARE(r.TotalBig, AmountToCapital(1234.57, style));
        }
        // The loop compares with AmountToCapital, which would hide a mistake shared by both sides.
        // This fixed text pins one style independently.
        TReceiptMain r;
        ReadReceiptRow(cells, CapitalSimplifiedAmount, Importer, r);
        QCOMPARE(r.TotalBig, QStringLiteral("壹仟贰佰叁拾肆元伍角柒分"));
    }

    void duplicatesInTheRunAndAcrossRuns() {
        TestAppFolder app;
        // Row 4 repeats the number of row 3 inside one run, so the database as it stood before the
        // run can't reveal it. The second run then meets all three numbers as already stored.
        const QList<ImportRow> rows{importRow(2, "N1"), importRow(3, "N2"), importRow(4, "N2")};
        ImportResult first = ImportReceipts(rows, 0, Importer);
        QCOMPARE(ImportResultText(first), QStringLiteral("导入结果: 总数 3，成功 2，重复 1，有误 0"));
        QCOMPARE(first.notStored.size(), 1);
        // The sheet row, 4, and not the list index, 2: it is what the user needs to find the row.
        QCOMPARE(first.notStored[0].row, 4);
        QCOMPARE(first.notStored[0].outcome, ImportOutcome::Duplicate);

        const ImportResult again = ImportReceipts(rows, 0, Importer);
        QCOMPARE(ImportResultText(again), QStringLiteral("导入结果: 总数 3，成功 0，重复 3，有误 0"));
        QCOMPARE(storedNumbers(), (QStringList{"N1", "N2"}));
    }

    // Bad rows store nothing and are reported in sheet order among the duplicates; a refused row's
    // number does not keep a later good row with that number out.
    void refusedRowsAreListedAndCountsAddUp() {
        TestAppFolder app;
        // Inserted directly, so that row 2 meets a number which no import has stored.
        Db::exec("insert into tb_ReceiptMain(ReceiptNO, Status) values('OLD', '有效')");
        // Rows 1, 4 and 5 are refused, row 2 is a duplicate, rows 3 and 6 are stored. Row 3 reuses
        // the number of row 1, so a number may be marked as taken only once its row has passed the
        // checks.
        const QList<ImportRow> rows{importRow(1, "A", "abc"),
                                    importRow(2, "OLD"),
                                    importRow(3, "A"),
                                    importRow(4, "", "5"),
                                    importRow(5, "B", "5", "明天"),
                                    importRow(6, "C", "1234.567")};
        const ImportResult r = ImportReceipts(rows, 0, Importer);
        QCOMPARE(ImportResultText(r), QStringLiteral("导入结果: 总数 6，成功 2，重复 1，有误 3"));
        // These three add up to the total because the list has no blank row and no template
        // example; those have counts of their own and would have to be added.
        QCOMPARE(r.total, r.stored + r.duplicates + r.refused);
        QList<int> listed;
        for (const ImportRowResult& n : r.notStored)
            listed << n.row;
        QCOMPARE(listed, (QList<int>{1, 2, 4, 5}));
        QCOMPARE(r.notStored[0].reason, QStringLiteral("金额不是数字：abc"));
        QCOMPARE(storedNumbers(), (QStringList{"OLD", "A", "C"}));

        const TQuery c = Db::query("select * from tb_ReceiptMain where ReceiptNO = 'C'");
        QCOMPARE(c.text("Total"), QStringLiteral("1234.57"));
        QCOMPARE(c.text("TotalBig"), QStringLiteral("壹仟贰佰叁拾肆元伍角柒分"));
        QCOMPARE(c.text("Creator"), Importer);
        QCOMPARE(c.text("ReceiptDate"), QStringLiteral("2024-05-01 00:00:00"));
        QCOMPARE(c.text("Status"), StatusValid);
        QCOMPARE(c.text("PrintTimes"), QStringLiteral("0"));
        // An imported receipt has not been printed, edited or voided, so these columns must be
        // empty.
        for (const char* empty : {"LastPrint", "LastEditor", "LastEditTime", "VoidDate"})
            QVERIFY2(c.text(empty).isEmpty(), empty);
    }

    void databaseFailureStoresNothing() {
        TestAppFolder app;
        FakeMessages boxes;
        // The number BAD passes the row checks and is refused by the database itself, which makes
        // this a failure of the run and not a refused row. It stands between two good rows, so
        // both an earlier and a later one are shown to be left out.
        RefuseWrites("tb_ReceiptMain", "insert", "不允许的单据编号", "new.ReceiptNO = 'BAD'");
        const ImportResult r =
            ImportReceipts({importRow(1, "N1"), importRow(2, "BAD"), importRow(3, "N3")}, 0, Importer);
        QVERIFY(r.failed);
        QVERIFY2(r.error.contains(QStringLiteral("不允许的单据编号")), qPrintable(r.error));
        QCOMPARE(r.stored, 0);
        QCOMPARE(storedNumbers(), QStringList());
        QVERIFY(ImportResultText(r).contains(QStringLiteral("没有保存任何收据")));
        // The connection is usable afterwards: the transaction was rolled back.
        QCOMPARE(ImportReceipts({importRow(1, "N1")}, 0, Importer).stored, 1);
    }

    void cancelledWhileStoringStoresNothing() {
        TestAppFolder app;
        QList<ImportRow> rows;
        for (int i = 1; i <= 600; ++i)
            rows << importRow(i, QStringLiteral("N%1").arg(i));
        // Progress counts each row twice, once when checked and once when stored, so 600 rows make
        // 1200 steps. Returning false from 900 on lets the whole checking half pass and cancels
        // the run with rows already written in its open transaction; cancelling before step 600
        // would prove nothing about the rollback.
        const ImportResult r =
            ImportReceipts(rows, 0, Importer, [](int done, int) { return done < 600 + 300; });
        QVERIFY(r.cancelled);
        QCOMPARE(storedNumbers(), QStringList());
        QCOMPARE(ImportResultText(r), QStringLiteral("导入结果: 已取消，没有保存任何收据"));
    }

    // Number cells reach the checks with every digit: large amounts to the fen, long numbers used as a
    // receipt number or payer without exponent. Both formats, written as a spreadsheet writes numbers.
    void exactNumbersFromWorkbooks_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xls") << ".xls";
        QTest::newRow("xlsx") << ".xlsx";
    }
    void exactNumbersFromWorkbooks() {
        QFETCH(QString, suffix);
        TestAppFolder app;
        // The suffix is all that differs between the two data rows, so the path alone decides
        // which format is written and read.
        const QString path = QDir(app.path()).filePath("大额" + suffix);
        auto w = TableWriter::create(path);
        QList<XlsColumn> columns;
        for (const QString& caption : ImportColumnCaptions())
            columns << XlsColumn{caption, 12, false};
        // These columns are marked as numeric so that the doubles below reach the sheet as number
        // cells, the case under test. Texts such as N1 go through the same columns.
        for (const int numeric : {ImportNumber, ImportPayer, ImportAmount})
            columns[numeric].number = true;
        w->setColumns(columns);
        // QVariant parameters let the same column take a text in one row and a double in another.
        const auto row = [](const QVariant& number, const QVariant& payer, const QVariant& amount) {
            QVariantList cells(ImportColumnCount);
            cells[ImportNumber] = number;
            cells[ImportDate] = QStringLiteral("2024-05-01");
            cells[ImportPayer] = payer;
            cells[ImportAmount] = amount;
            return cells;
        };
        w->addRow(row("N1", "甲", 123456789.12));
        w->addRow(row("N2", 13812345678.0, 1234567890.12));
        // Fourteen digits fit a double exactly, so the number must come back digit for digit. The
        // amount is the largest accepted one.
        w->addRow(row(20240501000001.0, "乙", 9999999999999.99));
        w->addRow(row("N4", "丙", 0.125)); // an exact half fen rounds up, as typed
        // One fen too much, and the one row here that must be refused.
        w->addRow(row("N5", "丁", 10000000000000.0));
        w->addRow(QVariantList(ImportColumnCount)); // an empty row inside the data
        // The double nearest to 1.005 lies just below it, so rounding the binary value would give
        // 1.00. Rounding its decimal digits gives the expected 1.01.
        w->addRow(row("N6", "戊", 1.005));
        QString error;
        QVERIFY2(w->finish(&error), qPrintable(error));

        QList<QStringList> sheet;
        QVERIFY2(ReadWorkbook(path, &sheet, &error, NumberText::Exact), qPrintable(error));
        QList<ImportRow> rows;
        // Index 0 holds the captions and sheet rows count from 1, so index i is row i + 1 and the
        // data starts at row 2. N5 at index 5 is thus reported as row 6.
        for (int i = 1; i < sheet.size(); ++i)
            rows << ImportRow{i + 1, sheet[i]};
        const ImportResult r = ImportReceipts(rows, CapitalSimplifiedAmount, Importer);
        // 7 = 5 stored + 1 refused + 1 blank. The blank row is counted but not listed, so
        // notStored has one entry.
        QCOMPARE(ImportResultText(r), QStringLiteral("导入结果: 总数 7，成功 5，重复 0，有误 1，空行 1"));
        QCOMPARE(r.notStored.size(), 1);
        QCOMPARE(r.notStored[0].row, 6);
        QCOMPARE(r.notStored[0].reason, QStringLiteral("金额超出范围，最大为 9999999999999.99"));

        const TQuery q =
            Db::query("select ReceiptNO, Payer, Total, TotalBig from tb_ReceiptMain order by Id");
        QCOMPARE(q.recordCount(), 5);
        // In storing order, with N5 and the blank row left out: the fifth figure belongs to N6.
        const QStringList totals{"123456789.12", "1234567890.12", "9999999999999.99", "0.13", "1.01"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(q.text(i, "Total"), totals[i]);
        QCOMPARE(q.text(1, "Payer"), QStringLiteral("13812345678"));
        QCOMPARE(q.text(2, "ReceiptNO"), QStringLiteral("20240501000001"));
        QCOMPARE(q.text(2, "TotalBig"),
                 QStringLiteral("玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"));
    }

    // The example row of the shipped template is skipped and said so; a changed copy of it is a receipt.
    void sampleRowIsSkipped() {
        TestAppFolder app;
        QString error;
        // The template goes into the application folder, so the TestAppFolder above must exist
        // first.
        QVERIFY2(EnsureImportTemplate(&error), qPrintable(error));
        QList<QStringList> sheet;
        QVERIFY2(ReadWorkbook(AppPaths::importTemplateFile(), &sheet, &error, NumberText::Exact),
                 qPrintable(error));
        QCOMPARE(sheet.size(), 2);
        QVERIFY(IsImportSampleRow(sheet[1]));
        // Changing one cell, the number, is enough to make the row a receipt: only an untouched
        // example is skipped.
        QStringList mine = sheet[1];
        mine[ImportNumber] = QStringLiteral("SJ-1");
        const ImportResult r = ImportReceipts({ImportRow{2, sheet[1]}, ImportRow{3, mine}}, 0, Importer);
        // The example counts towards the total but not as duplicate or refused. Unlike a blank
        // row, it is listed in notStored.
        QCOMPARE(ImportResultText(r), QStringLiteral("导入结果: 总数 2，成功 1，重复 0，有误 0，示例行 1"));
        QCOMPARE(r.notStored.size(), 1);
        QCOMPARE(r.notStored[0].outcome, ImportOutcome::Sample);
        QCOMPARE(storedNumbers(), QStringList{"SJ-1"});
    }

    // The shipped template reads back with our reader, and its example row is one the import accepts.
    void templateRoundTrip() {
        TestAppFolder app;
        QString error;
        QVERIFY2(EnsureImportTemplate(&error), qPrintable(error));
        const QString path = AppPaths::importTemplateFile();
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(app.path()).absoluteFilePath());
        QList<QStringList> rows;
        QVERIFY2(ReadWorkbook(path, &rows, &error), qPrintable(error));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0], ImportColumnCaptions());
        TReceiptMain r;
        // ReadReceiptRow knows nothing of examples and accepts the row. Skipping it is left to
        // ImportReceipts, so both tests of this row can hold.
        QCOMPARE(ReadReceiptRow(rows[1], 0, Importer, r), QString());

        // A template the user changed is left alone.
        QFile::remove(path);
        // Four bytes that are no workbook stand in for the user's file. Finding them unchanged
        // shows that an existing file is neither replaced nor judged by its content. The file is
        // closed first so that the bytes are on disk before the call.
        QFile own(path);
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("mine");
        own.close();
        QVERIFY(EnsureImportTemplate(&error));
        QFile back(path);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), QByteArray("mine"));
    }
    // One amount, three ways into the database: typed in the entry box, imported from a workbook cell,
    // and typed again to change a receipt. Each is rounded once to fen, halves away from zero, and the
    // stored figures, digit boxes and capitals all say that one amount.
    void amountPathsAgree_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("total"); // empty: refused
        QTest::addColumn<QString>("capital");
        QTest::newRow("half a fen up") << "0.125"
                                       << "0.13" << QStringLiteral("壹角叁分");
        QTest::newRow("half a fen alone") << "0.005"
                                          << "0.01" << QStringLiteral("壹分");
        QTest::newRow("binary would round down") << "1234.565"
                                                 << "1234.57" << QStringLiteral("壹仟贰佰叁拾肆元伍角柒分");
        // Fifteen digits against ten stored boxes: the boxes can show just the last ten, while the
        // total and the capitals must still be complete.
        QTest::newRow("largest") << "9999999999999.99"
                                 << "9999999999999.99"
                                 << QStringLiteral(
                                        "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分");
        QTest::newRow("full-width digits")
            << QStringLiteral("１２３４．５６５") << "1234.57" << QStringLiteral("壹仟贰佰叁拾肆元伍角柒分");
        // The sign must not slip a zero through: both typing and import have to refuse it.
        QTest::newRow("minus zero") << "-0"
                                    << ""
                                    << "";
    }
    void amountPathsAgree() {
        QFETCH(QString, typed);
        QFETCH(QString, total);
        QFETCH(QString, capital);
        TestAppFolder app;
        FakeMessages messages;
        Db::exec("update tb_ReceiptNO set PreDate = 0");

        // Goes the way of typed entry: normalize the text, parse it to fen, fill the receipt from
        // the fen. ReceiptNO stays empty because create gives the number, and the state is
        // returned so that the caller can tell a refusal.
        auto receiptOf = [](const QString& text) {
            bool ok = false;
            const AmountInput amount = ParseAmountInput(NormalizeAmountText(text, &ok));
            TReceiptMain r;
            r.Status = StatusValid;
            r.ReceiptDate = QStringLiteral("2024-05-01 09:00:00");
            r.Selected = r.PrintTimes = QStringLiteral("0");
            FillReceiptAmount(r, amount.fen, CapitalSimplifiedAmount);
            return std::pair{amount.state, r};
        };
        auto [state, typedReceipt] = receiptOf(typed);
        // The import runs with style 0 and the typed receipts with CapitalSimplifiedAmount. Both
        // must end in the same capitals, since one expected text serves for all the rows.
        const ImportResult imported =
            ImportReceipts({importRow(2, QStringLiteral("X1"), typed)}, 0, Importer);
        // A refused amount has nothing to store, so the test ends before any save.
        if (total.isEmpty()) {
            QVERIFY(state != AmountInputState::Ok);
            QCOMPARE(imported.refused, 1);
            return;
        }
        QCOMPARE(state, AmountInputState::Ok);
        QCOMPARE(imported.stored, 1);
        QVERIFY(ReceiptStore::create(typedReceipt).isDone());
        // A receipt of 1.00 changed to the typed amount.
        auto [unused, one] = receiptOf(QStringLiteral("1"));
        // Stored first because create fills in the Id, which the change needs as its key. The
        // change then overwrites the 1.00 with the typed amount.
        QVERIFY(ReceiptStore::create(one).isDone());
        QVERIFY(ReceiptStore::change(typedReceipt, RecordKey(one.Id)).isDone());

        const TQuery rows = Db::query("select * from tb_ReceiptMain order by Id");
        // One imported, one typed and one changed. None may still show 1.00.
        QCOMPARE(rows.recordCount(), 3);
        for (int r = 0; r < rows.recordCount(); ++r) {
            QCOMPARE(rows.text(r, "Total"), total);
            QCOMPARE(rows.text(r, "TotalBig"), capital);
            // Every box of the ten stored ones under its place, the ￥ left of the highest digit.
            QString figures;
            // Box 1 holds the fen, the rightmost digit, so counting down from 10 makes the text
            // read from left to right.
            for (int box = 10; box >= 1; --box)
                figures += rows.text(r, QStringLiteral("Total%1").arg(box));
            // Without the point, each digit falls into one box: 1234.57 gives 123457 and the boxes
            // must end in ￥123457, while 0.13 gives 013 and keeps its zero for the yuan. With ten
            // digits or more, no box is left for the sign.
            const QString digits = QString(total).remove(u'.');
            QVERIFY2(figures.endsWith(digits.right(10)), qPrintable(figures));
            if (digits.size() < 10)
                QVERIFY(figures.endsWith(QStringLiteral("￥") + digits));
            QString capitals;
            // Only boxes that have a digit are read, so 1234.57 takes boxes 6 to 1.
            for (int box = qMin(10, int(digits.size())); box >= 1; --box)
                capitals += rows.text(r, QStringLiteral("TotalBig%1").arg(box));
            // The leftmost character belongs to the highest box: with six of them, index 0 is box
            // 6 and index 5 is box 1. This counting relies on one character per box.
            for (qsizetype i = 0; i < capitals.size(); ++i)
                QCOMPARE(capitals.at(i), AmountCapitalBox(total, int(capitals.size() - i)).at(0));
        }
    }
};

// Supplies main for this test class. The moc file is included after it because a Q_OBJECT class
// defined in a source file needs its generated code in the same translation unit.
QTEST_MAIN(TestReceiptImport)
#include "tst_receiptimport.moc"
