/*
 * Checks how a receipt number is composed from the stored numbering rule, how the rule's running
 * digits advance, and how a save finds a free number when the one shown is taken. The database
 * tests create a temporary application folder first, then arrange the rule and receipts, call the
 * function and read the tables back. The executable has a second role: the concurrency test starts
 * it twice with a child flag, and main then runs a plain save loop instead of the tests. Those
 * processes share the folder and start together once a signal file appears in it.
 */
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptNo.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <algorithm>

namespace {

// Compared in full with the last message shown, so a change to the wording in the program has to
// be repeated here.
const QString NoFreeNumber = QStringLiteral("无法生成不重复的单据编号，请检查单据编号设置");

// There is no where clause and no insert: the rule is expected to be one existing row, and after
// that row has been deleted this call changes nothing. A preDate of 0 leaves the date out of the
// number, while -1 and 1 both put it in.
void setRule(const QString& preCustom, int preDate, const QString& beginNum) {
    Db::exec(QStringLiteral("update tb_ReceiptNO set PreCustom = ?, PreDate = ?, BeginNum = ?"),
             {preCustom, preDate, beginNum});
}

QString beginNum() {
    return ScalarText(QStringLiteral("select BeginNum from tb_ReceiptNO"));
}
QString receiptCount() {
    return ScalarText(QStringLiteral("select count(*) from tb_ReceiptMain"));
}

// The number may be empty. StoreNewReceipt then takes the rule's current number, as the "nothing
// shown" case expects.
TReceiptMain newReceipt(const QString& number) {
    TReceiptMain r;
    r.Selected = QStringLiteral("0");
    r.Status = QStringLiteral("有效");
    r.ReceiptNO = number;
    r.Payer = QStringLiteral("甲公司");
    r.Total = QStringLiteral("10.00");
    r.PrintTimes = QStringLiteral("0");
    return r;
}

// Goes through InsertReceipt and not StoreNewReceipt, so each number is stored exactly as given
// and the rule's running number stays put. A failing QVERIFY leaves only this helper; the calling
// test carries on.
void storeDirectly(const QStringList& numbers) {
    for (const QString& n : numbers)
        QVERIFY(InsertReceipt(newReceipt(n)) > 0);
}

const QString GoFile = QStringLiteral("go");

// One of the two competing copies: each waits for the signal to start, then saves as the entry
// window does, with the number composed before the save.
int runChild(const QString& folder, int count) {
    // The folder has to be set before the first database call, because both copies must open the
    // parent's database and not one of their own.
    AppPaths::setBaseDir(folder);
    DBPwdEmpty = false;
    // The loop has no time limit of its own. The parent creates the file after both copies have
    // started, and bounds the whole run by its wait for them to finish.
    while (!QFile::exists(QDir(folder).filePath(GoFile)))
        QThread::msleep(2);
    for (int i = 0; i < count; ++i) {
        TReceiptMain r = newReceipt(NextReceiptNo());
        // A moment between the number shown and the save lets the copies' saves interleave.
        QThread::usleep(QRandomGenerator::global()->bounded(1000));
        // The result becomes the process exit code, which the parent checks. One refused save is
        // enough to end the copy with 2.
        if (StoreNewReceipt(r) <= 0)
            return 2;
    }
    return 0;
}

} // namespace

class TestReceiptNo : public QObject {
    Q_OBJECT

private slots:
    void nextReceiptNo_data() {
        QTest::addColumn<QString>("preCustom");
        QTest::addColumn<int>("preDate");
        QTest::addColumn<QString>("begin");
        QTest::addColumn<QString>("expected");
        // An empty prefix, then 20180101, then 0001. The digits keep their leading zeros because
        // they are handled as text.
        QTest::newRow("date and running number") << QString() << -1 << "0001"
                                                 << "201801010001";
        QTest::newRow("prefix without date") << "SJ-" << 0 << "0042"
                                             << "SJ-0042";
        // The running number is not padded to a width: 7 directly follows the date, giving
        // SJ-20180101 and 7.
        QTest::newRow("date stored as 1") << "SJ-" << 1 << "7"
                                          << "SJ-201801017";
        // Blanks at both ends and the quote must survive the trip through the database, so neither
        // trimming nor splicing into SQL text would pass.
        QTest::newRow("prefix kept as stored") << " O'K " << -1 << "0100"
                                               << " O'K 201801010100";
    }
    void nextReceiptNo() {
        QFETCH(QString, preCustom);
        QFETCH(int, preDate);
        QFETCH(QString, begin);
        QFETCH(QString, expected);
        TestAppFolder app;
        FakeMessages messages;
        // One second before midnight. The second call below falls on the next day, so a date
        // remembered from the first call would show.
        FakeClock clock(QDateTime(QDate(2018, 1, 1), QTime(23, 59, 59)));
        setRule(preCustom, preDate, begin);
        QCOMPARE(NextReceiptNo(), expected);
        clock.set(QDateTime(QDate(2018, 1, 2), QTime(0, 0, 0)));
        // The running part is expected unchanged, since composing a number does not use it up. For
        // SJ-0042 the replacement finds no date and the same text is expected again.
        QCOMPARE(NextReceiptNo(),
                 QString(expected).replace(QStringLiteral("20180101"), QStringLiteral("20180102")));
        QCOMPARE(messages.shown.size(), 0);
    }

    void nextReceiptNoOfEmptyRule() {
        TestAppFolder app;
        FakeMessages messages;
        Db::exec(QStringLiteral("delete from tb_ReceiptNO"));
        QCOMPARE(NextReceiptNo(), QString());
    }

    // The match is on the exact text. With 0001 stored, neither 1 nor 0001 with a trailing blank
    // may count as existing, which a numeric or trimmed comparison would allow. The quoted values
    // must be compared as data too.
    void receiptNoExists() {
        TestAppFolder app;
        FakeMessages messages;
        storeDirectly({QStringLiteral("O'Neil-1"), QStringLiteral("0001")});
        QVERIFY(ReceiptNoExists(QStringLiteral("O'Neil-1")));
        QVERIFY(ReceiptNoExists(QStringLiteral("0001")));
        QVERIFY(!ReceiptNoExists(QStringLiteral("1")));
        QVERIFY(!ReceiptNoExists(QStringLiteral("0001 ")));
        QVERIFY(!ReceiptNoExists(QStringLiteral("' or '1'='1")));
        QCOMPARE(messages.shown.size(), 0);
    }

    void nextDigits_data() {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("next");
        QTest::newRow("keeps width") << "0001"
                                     << "0002";
        QTest::newRow("carry") << "0099"
                               << "0100";
        // Four digits become five when the carry runs off the left end; the width is a minimum,
        // not a limit.
        QTest::newRow("grows") << "9999"
                               << "10000";
        QTest::newRow("single") << "7"
                                << "8";
        QTest::newRow("zero") << "0"
                              << "1";
        QTest::newRow("past 32 bits") << "2147483647"
                                      << "2147483648";
        // The largest unsigned 64-bit value plus one. The step has to work on the characters,
        // since no built-in Qt integer type holds the result.
        QTest::newRow("past 64 bits") << "18446744073709551615"
                                      << "18446744073709551616";
        QTest::newRow("twenty nines") << "99999999999999999999"
                                      << "100000000000000000000";
        // An empty result means that there is no successor. Callers get the same answer for empty
        // input and for text with anything but the digits 0 to 9.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("letter") << "12a"
                                << "";
        QTest::newRow("blank inside") << "12 3"
                                      << "";
        QTest::newRow("sign") << "-5"
                              << "";
        // QChar::isDigit accepts this character and the Arabic-Indic one below, so a check built
        // on it would let both through.
        QTest::newRow("full-width digit") << "１２"
                                          << "";
        QTest::newRow("arabic-indic digit") << "١"
                                            << "";
    }
    void nextDigits() {
        QFETCH(QString, digits);
        QFETCH(QString, next);
        QCOMPARE(NextDigits(digits), next);
    }

    void advanceBeginNum_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<QString>("after");
        QTest::newRow("plain") << "0001" << true << "0002";
        QTest::newRow("wider") << "9999" << true << "10000";
        QTest::newRow("past 32 bits") << "2147483647" << true << "2147483648";
        QTest::newRow("empty") << "" << false << "";
        // A running number with no successor must be reported as false and left as it was, not
        // blanked with the empty text that NextDigits returns.
        QTest::newRow("not digits") << "12a" << false << "12a";
    }
    void advanceBeginNum() {
        QFETCH(QString, stored);
        QFETCH(bool, advanced);
        QFETCH(QString, after);
        TestAppFolder app;
        FakeMessages messages;
        setRule(QStringLiteral("SJ-"), 0, stored);
        QCOMPARE(AdvanceBeginNum(), advanced);
        QCOMPARE(beginNum(), after);
        // Prefix and date setting are read back joined, SJ- and 0, to show that the step writes
        // the running number and nothing else in the row.
        QCOMPARE(ScalarText(QStringLiteral("select PreCustom || PreDate from tb_ReceiptNO")),
                 QStringLiteral("SJ-0"));
    }

    // Without a row the update has nothing to change. The call must report that and must not
    // create a rule of its own.
    void advanceWithoutRuleRow() {
        TestAppFolder app;
        FakeMessages messages;
        Db::exec(QStringLiteral("delete from tb_ReceiptNO"));
        QVERIFY(!AdvanceBeginNum());
        QCOMPARE(ScalarText(QStringLiteral("select count(*) from tb_ReceiptNO")), QStringLiteral("0"));
    }

    void storeNewReceipt_data() {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("begin");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("nextBegin");
        QTest::newRow("free") << QStringList() << "0001"
                              << "0001"
                              << "0001"
                              << "0002";
        // 0001 and 0002 are both in use, so the save steps past them, stores 0003 and leaves the
        // rule at 0004.
        QTest::newRow("two taken") << QStringList{"0001", "0002"} << "0001"
                                   << "0001"
                                   << "0003"
                                   << "0004";
        // The search goes on from the rule and not from the number shown: 0005 is taken, the rule
        // already stands at 0006, so 0006 is stored and the rule moves to 0007.
        QTest::newRow("rule moved on since shown") << QStringList{"0005"} << "0006"
                                                   << "0005"
                                                   << "0006"
                                                   << "0007";
        QTest::newRow("taken at the width limit") << QStringList{"9999"} << "9999"
                                                  << "9999"
                                                  << "10000"
                                                  << "10001";
        QTest::newRow("nothing shown") << QStringList() << "0042"
                                       << ""
                                       << "0042"
                                       << "0043";
    }
    void storeNewReceipt() {
        QFETCH(QStringList, taken);
        QFETCH(QString, begin);
        QFETCH(QString, shown);
        QFETCH(QString, number);
        QFETCH(QString, nextBegin);
        TestAppFolder app;
        FakeMessages messages;
        // With no prefix and no date the whole number equals the running digits, so the columns of
        // the data table can be compared directly.
        setRule(QString(), 0, begin);
        storeDirectly(taken);

        TReceiptMain r = newReceipt(shown);
        const qint64 id = StoreNewReceipt(r);
        // Ids start at 1 in the new table, so the id also shows that skipping taken numbers
        // inserted no extra rows.
        QCOMPARE(id, qint64(taken.size() + 1));
        // The receipt is passed by reference and updated in place: after a successful save it
        // carries its id and the number really used.
        QCOMPARE(r.Id, QString::number(id));
        QCOMPARE(r.ReceiptNO, number);
        QCOMPARE(ScalarText(QStringLiteral("select ReceiptNO from tb_ReceiptMain where Id = ?"), {id}),
                 number);
        QCOMPARE(beginNum(), nextBegin);
        QCOMPARE(messages.shown.size(), 0);
    }

    void storeNewReceiptFails_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("shown");
        // The composed number 12a is already stored and its digits cannot advance, so the search
        // has nowhere to go.
        QTest::newRow("running number cannot advance")
            << "update tb_ReceiptNO set PreDate = 0, BeginNum = '12a'" << QStringList{"12a"} << "12a";
        QTest::newRow("running number empty")
            << "update tb_ReceiptNO set PreCustom = 'SJ-', PreDate = 0, BeginNum = ''" << QStringList{"SJ-"}
            << "SJ-";
        // The number shown is free here, yet the save is still refused, because there is no rule
        // row to advance.
        QTest::newRow("rule row missing") << "delete from tb_ReceiptNO" << QStringList() << "0001";
        QTest::newRow("rule row missing, nothing shown") << "delete from tb_ReceiptNO" << QStringList() << "";
    }
    void storeNewReceiptFails() {
        QFETCH(QString, setup);
        QFETCH(QStringList, taken);
        QFETCH(QString, shown);
        TestAppFolder app;
        FakeMessages messages;
        Db::exec(setup);
        storeDirectly(taken);
        // Read as a list so that the cases without a rule row can be compared in the same way as
        // the others.
        const QStringList ruleBefore = ColumnTexts(QStringLiteral("select BeginNum from tb_ReceiptNO"));

        TReceiptMain r = newReceipt(shown);
        // A recognisable id set beforehand, so that a failed save which cleared or replaced it
        // would be noticed.
        r.Id = QStringLiteral("5");
        QCOMPARE(StoreNewReceipt(r), qint64(0));
        QCOMPARE(r.ReceiptNO, shown);
        QCOMPARE(r.Id, QStringLiteral("5"));
        QCOMPARE(receiptCount(), QString::number(taken.size()));
        QCOMPARE(ColumnTexts(QStringLiteral("select BeginNum from tb_ReceiptNO")), ruleBefore);
        QCOMPARE(messages.count(QStringLiteral("error")), 1);
        QCOMPARE(messages.last(), NoFreeNumber);

        // The failed save left no transaction open behind it.
        Db::exec(QStringLiteral("delete from tb_ReceiptNO"));
        // A new row is inserted because the one from the setup is gone and setRule can only
        // update.
        Db::exec(
            QStringLiteral("insert into tb_ReceiptNO (PreCustom, PreDate, BeginNum) values ('', 0, '0100')"));
        TReceiptMain again = newReceipt(QString());
        QVERIFY(StoreNewReceipt(again) > 0);
        QCOMPARE(again.ReceiptNO, QStringLiteral("0100"));
    }

    void twoCopiesNeverShareANumber() {
        TestAppFolder app;
        QVERIFY(app.ok());
        setRule(QString(), 0, QStringLiteral("0001"));
        // Closes this process's own connection before the copies open the same database.
        CloseDatabase();
        const int perCopy = 30;
        QList<QProcess*> copies;
        for (int i = 0; i < 2; ++i) {
            auto* p = new QProcess(this);
            // Error output is merged in so that the text shown for a failed copy holds everything
            // it printed.
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--child"), app.path(), QString::number(perCopy)});
            QVERIFY(p->waitForStarted());
            copies << p;
        }
        // Created only after both copies are running, so that their saves overlap. An empty file
        // will do, since the copies test for its existence alone.
        QFile go(QDir(app.path()).filePath(GoFile));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        for (QProcess* p : copies) {
            QVERIFY(p->waitForFinished(120000));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, p->readAll().constData());
        }

        // The full run 0001 to 0060 is expected. Comparing whole lists catches gaps as well as
        // duplicates, so every save must have used exactly one number.
        QStringList expected;
        for (int n = 1; n <= 2 * perCopy; ++n)
            expected << QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
        QStringList numbers;
        for (const QVariantList& row :
             Db::query(QStringLiteral("select ReceiptNO from tb_ReceiptMain order by ReceiptNO")).rows)
            numbers << row.value(0).toString();
        QCOMPARE(numbers, expected);
        // After 60 saves the rule must stand at 0061; an advance lost between the two copies would
        // leave it lower.
        QCOMPARE(beginNum(), QStringLiteral("%1").arg(2 * perCopy + 1, 4, 10, QLatin1Char('0')));
    }
};

int main(int argc, char** argv) {
    // Tested before Qt Test sees the arguments, as it would treat the flag as an option of its
    // own. The four are program, flag, folder and number of saves.
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0) {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    }
    QCoreApplication app(argc, argv);
    TestReceiptNo test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_receiptno.moc"
