/*
 * Checks that receipts are inserted, updated and loaded column by column, and that the store
 * operations built on them report the right outcome. One table pairs column names with receipt
 * members; it fills test receipts with distinct texts and drives the comparison with the stored
 * row. The early tests call the record functions directly, some through the shared CurrentReceipt,
 * which the calls without a receipt argument read. The last test goes through ReceiptStore, puts
 * the database into a chosen state before each operation, and checks the outcome, the tables and
 * that no message was shown.
 */
#include "receipt/AmountCapital.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptStore.h"
#include "storage/Database.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <optional>

namespace {

// Ties a column name to a pointer to the member that holds its value, so one loop can set or
// compare any field of any receipt.
struct Field {
    const char* column;
    QString TReceiptMain::*field;
};

// Every stored field, so that a value landing in a neighbour's column shows.
const Field kStored[] = {
    {"Selected", &TReceiptMain::Selected},   {"Status", &TReceiptMain::Status},
    {"ReceiptNO", &TReceiptMain::ReceiptNO}, {"ReceiptDate", &TReceiptMain::ReceiptDate},
    {"Payer", &TReceiptMain::Payer},         {"Paytype", &TReceiptMain::Paytype},
    {"Reason1", &TReceiptMain::Reason1},     {"Reason2", &TReceiptMain::Reason2},
    {"Remark", &TReceiptMain::Remark},       {"Creator", &TReceiptMain::Creator},
    {"Payee", &TReceiptMain::Payee},         {"Total", &TReceiptMain::Total},
    {"Total10", &TReceiptMain::Total10},     {"Total9", &TReceiptMain::Total9},
    {"Total8", &TReceiptMain::Total8},       {"Total7", &TReceiptMain::Total7},
    {"Total6", &TReceiptMain::Total6},       {"Total5", &TReceiptMain::Total5},
    {"Total4", &TReceiptMain::Total4},       {"Total3", &TReceiptMain::Total3},
    {"Total2", &TReceiptMain::Total2},       {"Total1", &TReceiptMain::Total1},
    {"TotalBig", &TReceiptMain::TotalBig},   {"TotalBig10", &TReceiptMain::TotalBig10},
    {"TotalBig9", &TReceiptMain::TotalBig9}, {"TotalBig8", &TReceiptMain::TotalBig8},
    {"TotalBig7", &TReceiptMain::TotalBig7}, {"TotalBig6", &TReceiptMain::TotalBig6},
    {"TotalBig5", &TReceiptMain::TotalBig5}, {"TotalBig4", &TReceiptMain::TotalBig4},
    {"TotalBig3", &TReceiptMain::TotalBig3}, {"TotalBig2", &TReceiptMain::TotalBig2},
    {"TotalBig1", &TReceiptMain::TotalBig1}, {"PrintTimes", &TReceiptMain::PrintTimes},
};

// A receipt whose every text field is its own name, except the numeric columns, which hold numbers.
TReceiptMain distinctReceipt(const QString& tag) {
    // The loop runs first and gives each stored field the tag plus its column name, such as
    // 新-Payee. The fixed values must follow it, or the loop would overwrite them.
    TReceiptMain r;
    for (const Field& f : kStored)
        r.*f.field = tag + QLatin1String(f.column);
    r.Selected = QStringLiteral("0");
    r.PrintTimes = QStringLiteral("0");
    r.Status = QStringLiteral("有效");
    r.Total = QStringLiteral("1234.50");
    // The quote is there to break any statement that splices values into its text instead of
    // binding them.
    r.Payer = QStringLiteral("O'Neil");
    // This member and the two editor members are not in the table above. They are filled so that
    // an insert which wrongly wrote the editor or edit time would leave a value where null is
    // expected.
    r.TotalBig_TD = QStringLiteral("壹贰叁肆伍零");
    r.LastEditor = QStringLiteral("不应写入");
    r.LastEditTime = QStringLiteral("2000-01-01 00:00:00");
    return r;
}

// A column name cannot be bound as a parameter, so it is joined into the statement; callers pass
// only names written in this file. A database null comes back as the text <null>.
QString column(qint64 id, const QString& name) {
    return ScalarText(QStringLiteral("select ") + name + QStringLiteral(" from tb_ReceiptMain where Id = ?"),
                      {id});
}

} // namespace

class TestReceiptRecord : public QObject {
    Q_OBJECT

private slots:
    void insertStoresEveryColumn() {
        TestAppFolder app;
        FakeMessages messages;
        // The insert without arguments takes its values from this global, while the second insert
        // below passes its own receipt. Both forms have to number and store rows alike.
        CurrentReceipt = distinctReceipt(QStringLiteral("新-"));
        const qint64 first = InsertReceipt();
        QCOMPARE(first, qint64(1));
        const qint64 second = InsertReceipt(distinctReceipt(QStringLiteral("二-")));
        QCOMPARE(second, qint64(2));

        // Compares all columns of the first row after the second insert, so a later insert that
        // disturbed the earlier row would also show here.
        for (const Field& f : kStored)
            QCOMPARE(column(first, QLatin1String(f.column)), CurrentReceipt.*f.field);
        QCOMPARE(column(second, QStringLiteral("Payee")), QStringLiteral("二-Payee"));
        // Counts are stored as numbers, not as text.
        const TQuery kinds = Db::query(
            QStringLiteral("select Selected, PrintTimes from tb_ReceiptMain where Id = ?"), {first});
        QCOMPARE(kinds.rows[0], (QVariantList{qlonglong(0), qlonglong(0)}));
        // A new receipt has not been printed, edited or voided, so these must be real nulls. The
        // editor and edit time stay null although the receipt carried values for both.
        for (const char* untouched : {"LastPrint", "LastEditor", "LastEditTime", "VoidDate"})
            QCOMPARE(column(first, QLatin1String(untouched)), QStringLiteral("<null>"));
        QCOMPARE(messages.shown.size(), 0);
    }

    void sharedStatementRunsForImport() {
        TestAppFolder app;
        FakeMessages messages;
        // An import runs this statement with its own value lists, so the order of columns and the
        // order of values must agree. The checks fix both ends of the column list.
        const QString sql = ReceiptInsertSql();
        QVERIFY(sql.startsWith(QStringLiteral("insert into tb_ReceiptMain (Selected, Status, ReceiptNO, ")));
        QVERIFY(sql.contains(QStringLiteral("TotalBig1, PrintTimes ) values (")));
        // 34 is the number of entries in the field table. A new stored column changes the
        // statement, the value list, that table and these counts together.
        QCOMPARE(sql.count(QLatin1Char('?')), 34);
        // A default receipt must still give a value for each placeholder; dropping empty fields
        // would shift the later values into the wrong columns.
        QCOMPARE(ReceiptInsertValues(TReceiptMain()).size(), 34);
        QVERIFY(InsertSQL(sql, ReceiptInsertValues(distinctReceipt(QStringLiteral("导入-")))));
        // The expression gives 1 only when both columns are null.
        QCOMPARE(ScalarText(QStringLiteral(
                     "select LastEditor is null and LastEditTime is null from tb_ReceiptMain")),
                 QStringLiteral("1"));
    }

    void failedInsertGivesZero() {
        TestAppFolder app;
        FakeMessages messages;
        // Dropping the table is a simple way to make the insert fail. Zero is the failure result,
        // which no successful insert returns because ids start at 1.
        Db::exec(QStringLiteral("drop table tb_ReceiptMain"));
        QCOMPARE(InsertReceipt(distinctReceipt(QString())), qint64(0));
        QCOMPARE(messages.count(QStringLiteral("error")), 1);
        QVERIFY(messages.last().startsWith(QStringLiteral("【方法】ExecSQL")));
    }

    void updateChangesOnlyChangeableFields() {
        TestAppFolder app;
        FakeMessages messages;
        const TReceiptMain original = distinctReceipt(QStringLiteral("旧-"));
        const qint64 id = InsertReceipt(original);
        // A second row with the same contents, left alone by the update, shows whether the change
        // is limited to one id.
        const qint64 other = InsertReceipt(original);
        // Gives both rows a selection and print count that differ from the zeros in the edited
        // receipt. Without this, an update that wrongly wrote these columns could go unnoticed.
        Db::exec(QStringLiteral("update tb_ReceiptMain set Selected = 1, PrintTimes = 3"));

        CurrentReceipt = distinctReceipt(QStringLiteral("改-"));
        CurrentReceipt.Payer = QStringLiteral("O'Brien");
        CurrentReceipt.Selected = QStringLiteral("0");
        CurrentReceipt.PrintTimes = QStringLiteral("0");
        CurrentReceipt.Status = QStringLiteral("作废");
        CurrentReceipt.LastEditor = QStringLiteral("管理员甲");
        CurrentReceipt.LastEditTime = QStringLiteral("2018-05-20 10:11:12");
        // The update without arguments finds its row through this member, so it has to be set
        // after distinctReceipt has replaced the whole receipt.
        CurrentReceipt.Id = QString::number(id);
        QVERIFY(UpdateReceipt());

        for (const Field& f : kStored) {
            const QString name = QLatin1String(f.column);
            QString expected = CurrentReceipt.*f.field;
            // Number, creator and status keep their original values although the edited receipt
            // holds other ones. Voiding therefore needs an operation of its own and cannot happen
            // through an edit.
            if (name == QLatin1String("ReceiptNO") || name == QLatin1String("Creator") ||
                name == QLatin1String("Status"))
                expected = original.*f.field;
            else if (name == QLatin1String("Selected"))
                expected = QStringLiteral("1");
            else if (name == QLatin1String("PrintTimes"))
                expected = QStringLiteral("3");
            QCOMPARE(column(id, name), expected);
        }
        QCOMPARE(column(id, QStringLiteral("LastEditor")), QStringLiteral("管理员甲"));
        QCOMPARE(column(id, QStringLiteral("LastEditTime")), QStringLiteral("2018-05-20 10:11:12"));
        // The neighbouring row keeps its payer and still has no editor.
        QCOMPARE(column(other, QStringLiteral("Payer")), QStringLiteral("O'Neil"));
        QCOMPARE(column(other, QStringLiteral("LastEditor")), QStringLiteral("<null>"));
        QCOMPARE(messages.shown.size(), 0);
    }

    void updateWithoutUsableKeyRunsNothing_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
        QTest::newRow("letters") << QStringLiteral("abc");
        QTest::newRow("decimal") << QStringLiteral("1.5");
        QTest::newRow("list") << QStringLiteral("1,2");
        // Spliced into a where clause, this text would match every row. It must be turned down as
        // a key before any statement runs.
        QTest::newRow("injection") << QStringLiteral("1 or 1=1");
        // Well formed, unlike the others, but no row has this id. The caller gets the same false
        // when nothing was changed.
        QTest::newRow("unknown") << QStringLiteral("999");
    }
    void updateWithoutUsableKeyRunsNothing() {
        QFETCH(QString, id);
        TestAppFolder app;
        FakeMessages messages;
        // Two rows, with ids 1 and 2, so that keys such as 1.5 or 1,2 would have something to hit
        // if only their first digit were read.
        InsertReceipt(distinctReceipt(QStringLiteral("旧-")));
        InsertReceipt(distinctReceipt(QStringLiteral("旧-")));
        QVERIFY(!UpdateReceipt(distinctReceipt(QStringLiteral("改-")), id));
        // Counts the rows that still hold the old payee. Two means that neither was touched,
        // whichever row a bad key might have reached.
        QCOMPARE(ScalarText(QStringLiteral("select count(*) from tb_ReceiptMain where Payee = '旧-Payee'")),
                 QStringLiteral("2"));
        QCOMPARE(messages.shown.size(), 0);
    }

    // The designer's sample is a receipt that could have been issued: every text filled, the figures
    // in their boxes and the capitals in the chosen style.
    void sampleReceiptIsComplete() {
        // The sample is built in memory, so this test needs no application folder. Each capitals
        // style is checked in turn.
        for (int style = 0; style <= 3; ++style) {
            const QVariantMap row = ReceiptRow(SampleReceipt(style, QStringLiteral("张三")));
            QCOMPARE(row.size(), 34 + 10); // the stored columns and the boxes from 亿 up
            for (const char* column : {"Selected", "Status", "ReceiptNO", "ReceiptDate", "Payer", "Paytype",
                                       "Reason1", "Reason2", "Remark", "Payee", "TotalBig", "PrintTimes"})
                QVERIFY2(!row.value(QLatin1String(column)).toString().isEmpty(), column);
            // The currency sign stands in the box just before the leading digit: 1234.50 has six
            // digits, which fill boxes 6 to 1, so the sign goes into box 7.
            QCOMPARE(row.value("Total7").toString(), QStringLiteral("￥"));
            QCOMPARE(row.value("Total").toString(), QStringLiteral("1234.50"));
            // Read from high to low the boxes give 123450, with the thousands in box 6 and the
            // last decimal in box 1.
            QCOMPARE(row.value("Total6").toString() + row.value("Total5").toString() +
                         row.value("Total4").toString() + row.value("Total3").toString() +
                         row.value("Total2").toString() + row.value("Total1").toString(),
                     QStringLiteral("123450"));
            // The expected capitals come from the same conversion and style, so the sample cannot
            // drift from what a real receipt would show.
            QCOMPARE(row.value("TotalBig").toString(), AmountToCapital(1234.50, style));
            QCOMPARE(row.value("Creator").toString(), QStringLiteral("张三"));
            QVERIFY(
                QDateTime::fromString(row.value("ReceiptDate").toString(), "yyyy-MM-dd HH:mm:ss").isValid());
        }
    }

    void loadReadsTheRow() {
        TestAppFolder app;
        FakeMessages messages;
        InsertReceipt(distinctReceipt(QStringLiteral("一-")));
        const qint64 id = InsertReceipt(distinctReceipt(QStringLiteral("二-")));
        TQuery row;
        // Blanks around the key are accepted: the text here is the id 2 with a space on each side.
        QVERIFY(LoadReceipt(QStringLiteral(" %1 ").arg(id), row));
        QCOMPARE(row.recordCount(), 1);
        // The lower-case name must find the column ReceiptNO, as field lookup ignores case.
        QCOMPARE(row.text(QStringLiteral("receiptno")), QStringLiteral("二-ReceiptNO"));
        QCOMPARE(row.text(QStringLiteral("Payer")), QStringLiteral("O'Neil"));
        QCOMPARE(row.text(QStringLiteral("Total")), QStringLiteral("1234.50"));
        // The loaded row also has columns that an insert never fills; the field exists even though
        // its value is null.
        QVERIFY(row.fieldIndex(QStringLiteral("VoidDate")) >= 0);

        for (const QString& bad :
             {QString(), QStringLiteral("x"), QStringLiteral("1 or 1=1"), QStringLiteral("77")}) {
            // The query object still holds the receipt loaded above when the first bad key is
            // tried. A failed load must empty it, so that a caller cannot go on with the previous
            // receipt.
            QVERIFY(!LoadReceipt(bad, row));
            QVERIFY(row.isEmpty());
        }
        QCOMPARE(messages.shown.size(), 0);
    }

    // Every change the windows make, in the three states a cashier meets: the receipt is there, it is
    // not (deleted meanwhile, or an empty list), and another program holds the database. The outcome
    // tells them apart, and a failure carries the engine's reason for the one box the window shows.
    void storeOutcomes_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("receiptsAfter");
        // The kinds are turned into int to match the type of the test column. The last column
        // counts receipts including the one that the test creates beforehand, so a successful
        // create ends with 2.
        const int done = int(Outcome::Kind::Done), nothing = int(Outcome::Kind::NothingToDo),
                  refused = int(Outcome::Kind::Refused), failed = int(Outcome::Kind::Failed);
        QTest::newRow("create") << "create"
                                << "there" << done << 2;
        QTest::newRow("create, no free number") << "create"
                                                << "no number" << refused << 1;
        QTest::newRow("create, locked") << "create"
                                        << "locked" << failed << 1;
        QTest::newRow("change") << "change"
                                << "there" << done << 1;
        // Editing a receipt that has gone is refused with a message, as the user's input would be
        // lost. Voiding or removing one that has gone merely leaves nothing to do.
        QTest::newRow("change, gone") << "change"
                                      << "gone" << refused << 0;
        QTest::newRow("change, locked") << "change"
                                        << "locked" << failed << 1;
        QTest::newRow("void") << "void"
                              << "there" << done << 1;
        QTest::newRow("void, gone") << "void"
                                    << "gone" << nothing << 0;
        QTest::newRow("void, locked") << "void"
                                      << "locked" << failed << 1;
        QTest::newRow("remove") << "remove"
                                << "there" << done << 0;
        QTest::newRow("remove, gone") << "remove"
                                      << "gone" << nothing << 0;
        QTest::newRow("remove, locked") << "remove"
                                        << "locked" << failed << 1;
        QTest::newRow("remove all") << "removeAll"
                                    << "there" << done << 0;
        QTest::newRow("remove all, empty list") << "removeAll"
                                                << "gone" << nothing << 0;
        QTest::newRow("remove all, locked") << "removeAll"
                                            << "locked" << failed << 1;
    }
    void storeOutcomes() {
        QFETCH(QString, op);
        QFETCH(QString, state);
        QFETCH(int, kind);
        QFETCH(int, receiptsAfter);
        TestAppFolder app;
        FakeMessages messages;
        TReceiptMain r = distinctReceipt(QString());
        // With no number shown, create composes one from the rule. The update below switches the
        // date off, which makes the first number 0001 whatever day the test runs.
        r.ReceiptNO.clear();
        Db::exec("update tb_ReceiptNO set PreDate = 0");
        QVERIFY(ReceiptStore::create(r).isDone());
        // Create has written the new id into the receipt; it is kept as the key for the operations
        // below, also when the row is deleted first.
        const qint64 key = RecordKey(r.Id);
        QCOMPARE(r.ReceiptNO, QStringLiteral("0001"));
        QCOMPARE(ScalarText("select count(*) from tb_Payer where Name = ?", {r.Payer}), QStringLiteral("1"));
        if (state == "gone")
            Db::exec("delete from tb_ReceiptMain");
        if (state == "no number") { // the rule's running number has no successor, and its number is taken
            Db::exec("update tb_ReceiptNO set BeginNum = '0001x'");
            Db::exec("update tb_ReceiptMain set ReceiptNO = '0001x'");
        }
        // An optional, so that the lock is taken only in the locked state and can be released
        // before the end of the test.
        std::optional<HeldDatabase> held;
        if (state == "locked")
            held.emplace();

        Outcome outcome;
        TReceiptMain next = distinctReceipt(QStringLiteral("新-"));
        next.ReceiptNO.clear();
        // A payer not yet in the list, so the count further down shows whether this operation
        // added it.
        next.Payer = QStringLiteral("新单位");
        if (op == "create")
            outcome = ReceiptStore::create(next);
        else if (op == "change")
            outcome = ReceiptStore::change(next, key);
        else if (op == "void")
            outcome = ReceiptStore::setStatus(key, false);
        else if (op == "remove")
            outcome = ReceiptStore::remove(key);
        else
            outcome = ReceiptStore::removeAll();
        // The lock must be released before the checks, because they read the same database.
        held.reset();

        QCOMPARE(int(outcome.kind), kind);
        // The reason travels in the outcome, since the store itself shows no message. This text
        // says that another program is using the database.
        if (outcome.isFailed())
            QVERIFY2(outcome.message.contains(QStringLiteral("数据库正被另一个程序使用")),
                     qPrintable(outcome.message));
        if (outcome.isRefused())
            QVERIFY(!outcome.message.isEmpty());
        QCOMPARE(ScalarText("select count(*) from tb_ReceiptMain").toInt(), receiptsAfter);
        // The new payer joins the list with its receipt, and only with it.
        QCOMPARE(ScalarText("select count(*) from tb_Payer where Name = ?", {next.Payer}),
                 QString::number(op == "create" && outcome.isDone() ? 1 : 0));
        // A successful change puts the new payer into the receipt, while the check above expects
        // the payer list to stay without it.
        if (op == "change" && outcome.isDone())
            QCOMPARE(column(key, "Payer"), next.Payer);
        if (op == "void" && outcome.isDone())
            QCOMPARE(column(key, "Status"), QStringLiteral("作废"));
        QCOMPARE(messages.shown.size(), 0); // services show nothing
    }
};

// Starts the tests with a core application only, so they run without a display.
QTEST_GUILESS_MAIN(TestReceiptRecord)
#include "tst_receiptrecord.moc"
