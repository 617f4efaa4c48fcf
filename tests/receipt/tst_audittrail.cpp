// The audit trail, on both engines: every receipt action leaves its row, written with the change
// itself; the chain of seals finds rows changed, deleted or inserted outside the program.
#include "receipt/AuditTrail.h"
#include "receipt/PrintableReceipts.h"
#include "receipt/ReceiptImport.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptStore.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

const QDateTime May1(QDate(2024, 5, 1), QTime(9, 30));

TReceiptMain receipt(const QString& payer, const QString& total) {
    TReceiptMain r = SampleReceipt(0, QStringLiteral("收款员甲"));
    r.ReceiptNO.clear();
    r.Payer = payer;
    r.Total = total;
    return r;
}

QJsonObject json(const QVariant& text) {
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

TQuery trail() {
    return Db::query(
        QStringLiteral("select Action, ReceiptId, ReceiptNO, Before, After, Detail, UserName, ActionTime "
                       "from tb_Audit order by Id"));
}

} // namespace

class TestAuditTrail : public QObject {
    Q_OBJECT

private slots:
    void init() {
        CurrentUser =
            TUser{QStringLiteral("1"), QStringLiteral("收款员甲"), QString(), PowerSuperAdmin, StatusValid};
    }

    // Each action in turn: the row it writes names the action, the receipt, who and when, and holds the
    // receipt as it was before and after.
    void eachActionLeavesItsRow() {
        TestAppFolder app;
        FakeClock clock(May1);
        TReceiptMain a = receipt(QStringLiteral("甲公司"), QStringLiteral("1234.56"));
        TReceiptMain b = receipt(QStringLiteral("乙学校"), QStringLiteral("0.01"));
        QVERIFY(ReceiptStore::create(a).isDone());
        QVERIFY(ReceiptStore::create(b).isDone());
        const qint64 ka = RecordKey(a.Id), kb = RecordKey(b.Id);
        TReceiptMain changed = a;
        changed.Total = QStringLiteral("1234.57");
        QVERIFY(ReceiptStore::change(changed, ka).isDone());
        QVERIFY(ReceiptStore::setStatus(ka, false).isDone());
        QVERIFY(ReceiptStore::setStatus(ka, true).isDone());
        QVERIFY(PrintableReceipts::count({ka, kb}).isDone());
        QVERIFY(ReceiptStore::remove(kb).isDone());
        QVERIFY(ReceiptStore::removeAll().isDone());
        // Nothing done, nothing written.
        QVERIFY(ReceiptStore::remove(kb).isNothingToDo());
        QVERIFY(ReceiptStore::change(changed, kb).isRefused());

        const TQuery t = trail();
        struct Expected {
            QString action;
            qint64 key;
            QString beforeTotal, afterTotal, beforeStatus, afterStatus;
        };
        const QList<Expected> expected{
            {AuditTrail::NewReceipt, ka, {}, "1234.56", {}, StatusValid},
            {AuditTrail::NewReceipt, kb, {}, "0.01", {}, StatusValid},
            {AuditTrail::ChangeReceipt, ka, "1234.56", "1234.57", StatusValid, StatusValid},
            {AuditTrail::VoidReceipt, ka, "1234.57", "1234.57", StatusValid, StatusVoid},
            {AuditTrail::RestoreReceipt, ka, "1234.57", "1234.57", StatusVoid, StatusValid},
            {AuditTrail::PrintReceipts, 0, {}, {}, {}, {}},
            {AuditTrail::DeleteReceipt, kb, "0.01", {}, StatusValid, {}},
            {AuditTrail::DeleteAllReceipts, ka, "1234.57", {}, StatusValid, {}},
        };
        QCOMPARE(t.recordCount(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const Expected& e = expected[i];
            const QString at = QStringLiteral("row %1 (%2)").arg(i + 1).arg(e.action);
            QVERIFY2(t.value(i, "Action").toString() == e.action, qPrintable(at));
            QVERIFY2(t.value(i, "ReceiptId").toLongLong() == e.key, qPrintable(at));
            QVERIFY2(json(t.value(i, "Before")).value("Total").toString() == e.beforeTotal, qPrintable(at));
            QVERIFY2(json(t.value(i, "After")).value("Total").toString() == e.afterTotal, qPrintable(at));
            QVERIFY2(json(t.value(i, "Before")).value("Status").toString() == e.beforeStatus, qPrintable(at));
            QVERIFY2(json(t.value(i, "After")).value("Status").toString() == e.afterStatus, qPrintable(at));
            QVERIFY2(t.value(i, "UserName").toString() == QStringLiteral("收款员甲"), qPrintable(at));
            QVERIFY2(t.value(i, "ActionTime").toString() == QStringLiteral("2024-05-01 09:30:00"),
                     qPrintable(at));
            if (e.key != 0 && e.action != AuditTrail::NewReceipt)
                QVERIFY2(!t.value(i, "ReceiptNO").toString().isEmpty(), qPrintable(at));
        }
        // A deleted receipt is kept whole, every column, with its number.
        const QJsonObject kept = json(t.value(7, "Before"));
        QCOMPARE(kept.value("Payer").toString(), QStringLiteral("甲公司"));
        QCOMPARE(kept.value("ReceiptNO").toString(), a.ReceiptNO);
        QVERIFY(kept.contains("TotalBig"));
        QVERIFY(t.value(5, "Detail").toString().contains(QStringLiteral("%1,%2").arg(ka).arg(kb)));

        const Read<AuditTrail::Check> check = AuditTrail::verify();
        QVERIFY(check.ok());
        QCOMPARE(check.value.rows, qint64(8));
        QCOMPARE(check.value.firstBad, qint64(0));
    }

    // An import is one row: the workbook's name and what came of its rows; an import that stored
    // nothing writes none.
    void importIsOneRow() {
        TestAppFolder app;
        auto row = [](int n, const QString& number) {
            QStringList cells(ImportColumnCount);
            cells[ImportNumber] = number;
            cells[ImportDate] = QStringLiteral("2024-05-01");
            cells[ImportAmount] = QStringLiteral("10");
            return ImportRow{n, cells};
        };
        const ImportResult r = ImportReceipts({row(2, "N1"), row(3, "N2"), row(4, "N1")}, 0,
                                              QStringLiteral("收款员甲"), {}, QStringLiteral("五月收据.xls"));
        QCOMPARE(r.stored, 2);
        const TQuery t = trail();
        QCOMPARE(t.recordCount(), 1);
        QCOMPARE(t.value(0, "Action").toString(), AuditTrail::ImportReceipts);
        QCOMPARE(t.value(0, "Detail").toString(),
                 QStringLiteral("工作簿 五月收据.xls：共 3 行，导入 2 张，重复 1，有误 0"));
        QCOMPARE(ImportReceipts({row(2, "N1")}, 0, QStringLiteral("收款员甲")).stored, 0);
        QCOMPARE(trail().recordCount(), 1);
        QVERIFY(AuditTrail::verify().value.firstBad == 0);
    }

    // A deleted receipt comes back from its trail row, whole, with its key and number; only for the
    // super administrator, only from a deletion, never over a number another receipt has taken.
    void deletedReceiptRestored() {
        TestAppFolder app;
        TReceiptMain a = receipt(QStringLiteral("甲公司"), QStringLiteral("99999999.99"));
        TReceiptMain b = receipt(QStringLiteral("乙学校"), QStringLiteral("5.00"));
        QVERIFY(ReceiptStore::create(a).isDone());
        QVERIFY(ReceiptStore::create(b).isDone());
        const qint64 ka = RecordKey(a.Id), kb = RecordKey(b.Id);
        const QString wholeA = AuditTrail::receiptJson(ka);
        QVERIFY(ReceiptStore::remove(ka).isDone());
        QVERIFY(ReceiptStore::remove(kb).isDone());
        const auto auditOf = [](qint64 key) {
            return ScalarText("select max(Id) from tb_Audit where ReceiptId = ? and Action = ?",
                              {key, AuditTrail::DeleteReceipt})
                .toLongLong();
        };
        // Outside text in the kept row names no column of its own.
        Db::exec("update tb_Audit set Before = replace(Before, '{', '{\"Payer) values (1); drop table "
                 "tb_User; --\":\"x\",') "
                 "where Id = ?",
                 {auditOf(ka)});

        CurrentUser.Power = PowerAdmin;
        QVERIFY(ReceiptStore::restoreDeleted(auditOf(ka)).isRefused());
        CurrentUser.Power = PowerSuperAdmin;
        QVERIFY(ReceiptStore::restoreDeleted(1).isRefused()); // a new receipt, not a deletion
        qint64 key = 0;
        QVERIFY(ReceiptStore::restoreDeleted(auditOf(ka), &key).isDone());
        QCOMPARE(key, ka);
        QCOMPARE(AuditTrail::receiptJson(ka), wholeA);
        QCOMPARE(ScalarText("select count(*) from tb_User").toInt(), 1);
        QVERIFY(ReceiptStore::restoreDeleted(auditOf(ka)).isRefused()); // its number is in use again

        TReceiptMain c = receipt(QStringLiteral("丙"), QStringLiteral("1.00"));
        QVERIFY(ReceiptStore::create(c).isDone());
        Db::exec("update tb_ReceiptMain set ReceiptNO = ? where Id = ?", {b.ReceiptNO, RecordKey(c.Id)});
        const Outcome taken = ReceiptStore::restoreDeleted(auditOf(kb));
        QVERIFY(taken.isRefused());
        QVERIFY(taken.message.contains(b.ReceiptNO));
        QCOMPARE(trail().value(trail().recordCount() - 2, "Action").toString(), AuditTrail::RestoreDeleted);
        QVERIFY(AuditTrail::verify().value.firstBad > 0); // the row edited above is found
    }

    // The kept row is JSON whatever the receipt holds: quotes, backslashes, line breaks, control
    // characters and Chinese come back exactly, in the table's column order.
    void keptRowIsExactJson() {
        TestAppFolder app;
        const QString payer = QStringLiteral("甲\"公司\\ 二部\n\t\x01末");
        TReceiptMain a = receipt(payer, QStringLiteral("0.01"));
        QVERIFY(ReceiptStore::create(a).isDone());
        const QString kept = AuditTrail::receiptJson(RecordKey(a.Id));
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(kept.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value("Payer").toString(), payer);
        QCOMPARE(o.value("Total").toString(), QStringLiteral("0.01"));
        QVERIFY(kept.startsWith(QStringLiteral("{\"Id\":")));
    }

    // A change that fails leaves no row: the trail is written in the change's own transaction.
    void failedChangeLeavesNoRow() {
        TestAppFolder app;
        TReceiptMain a = receipt(QStringLiteral("甲公司"), QStringLiteral("10.00"));
        QVERIFY(ReceiptStore::create(a).isDone());
        Db::exec("drop table tb_Payer"); // the next create fails after its receipt row was written
        TReceiptMain b = receipt(QStringLiteral("新单位"), QStringLiteral("20.00"));
        QVERIFY(ReceiptStore::create(b).isFailed());
        QCOMPARE(ScalarText("select count(*) from tb_Audit").toInt(), 1);
        QCOMPARE(ScalarText("select count(*) from tb_ReceiptMain").toInt(), 1);
        QCOMPARE(AuditTrail::rememberedHead().id, qint64(1)); // the head never runs ahead of the trail
    }

    // Rows changed, deleted, inserted or put in another order outside the program: the first row
    // whose seal no longer matches is named; the program's own rows always match.
    void tamperingIsFound_data() {
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<qint64>("firstBad");
        QTest::addColumn<qint64>("headMissing"); // the newest row this desk sealed, when gone
        QTest::newRow("untouched") << QString() << qint64(0) << qint64(0);
        // No chain can tell that its end was cut off: the head kept beside the database can.
        QTest::newRow("last row deleted") << "delete from tb_Audit where Id = 4" << qint64(0) << qint64(4);
        QTest::newRow("every row deleted") << "delete from tb_Audit" << qint64(0) << qint64(4);
        QTest::newRow("last row resealed")
            << "update tb_Audit set Hash = '00' where Id = 4" << qint64(4) << qint64(4);
        QTest::newRow("amount edited")
            << "update tb_Audit set After = replace(After, '30.00', '80.00') where Id = 3" << qint64(3)
            << qint64(0);
        QTest::newRow("user edited") << "update tb_Audit set UserName = '别人' where Id = 2" << qint64(2)
                                     << qint64(0);
        QTest::newRow("row deleted") << "delete from tb_Audit where Id = 2" << qint64(3) << qint64(0);
        QTest::newRow("row inserted")
            << "insert into tb_Audit (Id, Action, Hash) select 5, Action, Hash from tb_Audit where Id = 4"
            << qint64(5) << qint64(0);
        QTest::newRow("rows swapped") << "update tb_Audit set Id = case Id when 2 then 3 when 3 then 2 end "
                                         "where Id in (2, 3)"
                                      << qint64(2) << qint64(0);
    }
    void tamperingIsFound() {
        QFETCH(QString, tamper);
        QFETCH(qint64, firstBad);
        QFETCH(qint64, headMissing);
        TestAppFolder app;
        for (const char* total : {"10.00", "20.00", "30.00", "40.00"}) {
            TReceiptMain r = receipt(QStringLiteral("甲公司"), QString::fromLatin1(total));
            QVERIFY(ReceiptStore::create(r).isDone());
        }
        if (!tamper.isEmpty()) {
            if (tamper.contains("set Id = case"))
                Db::exec("update tb_Audit set Id = Id + 100 where Id in (2, 3)"); // no clash on the way
            Db::exec(
                tamper.contains("set Id = case")
                    ? QStringLiteral("update tb_Audit set Id = case Id when 102 then 3 when 103 then 2 end "
                                     "where Id in (102, 103)")
                    : tamper);
        }
        const Read<AuditTrail::Check> check = AuditTrail::verify();
        QVERIFY(check.ok());
        QCOMPARE(check.value.firstBad, firstBad);
        QCOMPARE(check.value.headMissing, headMissing);
        const qint64 named = firstBad ? firstBad : headMissing;
        QVERIFY(check.value.text.contains(named ? QStringLiteral("第 %1 条").arg(named)
                                                : QStringLiteral("操作日志完整")));
    }

    // Before and after side by side: every field either side holds, the asked order first, and
    // exactly the fields that differ or exist on one side only marked.
    void compareMarksChanges_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("expected"); // name:before:after, a trailing * when marked
        QTest::newRow("one amount changed") << R"({"Payer":"甲","Total":"100.00"})"
                                            << R"({"Payer":"甲","Total":"100.01"})" << QStringList()
                                            << QStringList{"Payer:甲:甲", "Total:100.00:100.01*"};
        QTest::newRow("asked order first, others by name")
            << R"({"b":"1","Total":"5","a":"2"})"
            << R"({"b":"1","Total":"5","a":"2"})" << QStringList{"total", "b"}
            << QStringList{"Total:5:5", "b:1:1", "a:2:2"};
        QTest::newRow("a receipt that came")
            << QString() << R"({"Payer":""})" << QStringList() << QStringList{"Payer::*"};
        QTest::newRow("a field that went")
            << R"({"Remark":"","x":"1"})"
            << R"({"x":"1"})" << QStringList() << QStringList{"Remark::*", "x:1:1"};
        QTest::newRow("null and empty differ only in presence")
            << R"({"VoidDate":null})"
            << R"({"VoidDate":""})" << QStringList() << QStringList{"VoidDate::"};
        QTest::newRow("not an object") << "[1,2]"
                                       << "garbage{" << QStringList() << QStringList();
    }
    void compareMarksChanges() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, order);
        QStringList got;
        for (const AuditTrail::Field& f : AuditTrail::Compare(before, after, order))
            got << f.name + ':' + f.before + ':' + f.after + (f.changed ? "*" : "");
        QTEST(got, "expected");
    }

    // The seal depends on every field and on where each ends.
    void sealCoversFieldBoundaries() {
        QCOMPARE(AuditTrail::seal({}, {"ab", "c"}), AuditTrail::seal({}, {"ab", "c"}));
        QVERIFY(AuditTrail::seal({}, {"ab", "c"}) != AuditTrail::seal({}, {"a", "bc"}));
        QVERIFY(AuditTrail::seal("x", {"ab"}) != AuditTrail::seal("y", {"ab"}));
        QCOMPARE(AuditTrail::seal({}, {}).size(), 64);
    }
};

QTEST_MAIN(TestAuditTrail)
#include "tst_audittrail.moc"
