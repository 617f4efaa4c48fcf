// Desks sharing one server database: several copies saving at the same moment, and a copy killed in
// the middle of a save or an import. The test program is also the copies: see main().
#include "receipt/AmountCapital.h"
#include "receipt/AmountInput.h"
#include "receipt/ReceiptImport.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptNo.h"
#include "receipt/ReceiptNoRule.h"
#include "receipt/ReceiptStore.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QDateTime Today(QDate(2024, 5, 1), QTime(9, 30));
const ReceiptNoRule Rule{QStringLiteral("SJ-"), true, QStringLiteral("0001")};
const QString GoFile = QStringLiteral("go");

QString numberAt(int k) {
    return QStringLiteral("SJ-20240501%1").arg(k, 4, 10, QLatin1Char('0'));
}

// The amount of a copy's i-th save, in fen: sums tell which saves are stored.
qint64 saveFen(int i) {
    return 101 * qint64(i + 1);
}
// The amount of an import's i-th row, in fen.
qint64 rowFen(int i) {
    return 100 * qint64(i + 1) + i % 100;
}

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout); // the line must be out before a kill can land
}

void waitForGo(const QString& folder) {
    while (!QFile::exists(QDir(folder).filePath(GoFile)))
        QThread::msleep(1);
}

// A desk saving `count` receipts (0: until it is killed) as the entry window does: the next number
// shown, then the save, which may store another. Says "ready" once connected, then each stored key and
// number as the save reported them, or why a save failed. Payers come from a list of `payers` names
// the desks share; with 0, every save brings a payer of its own.
int runSaves(const QString& folder, int count, int payers) {
    NextReceiptNo(); // connected before the start, so that every desk starts at once
    say("ready");
    waitForGo(folder);
    const qint64 pid = QCoreApplication::applicationPid();
    for (int i = 0; count == 0 || i < count; ++i) {
        TReceiptMain r;
        r.Selected = QStringLiteral("0");
        r.Status = StatusValid;
        r.ReceiptNO = NextReceiptNo();
        r.ReceiptDate = FormatDateTime(Now());
        r.Payer = payers > 0 ? QStringLiteral("交款单位%1").arg(i % payers)
                             : QStringLiteral("交款单位%1-%2").arg(pid).arg(i);
        r.Creator = QStringLiteral("收款员");
        r.PrintTimes = QStringLiteral("0");
        FillReceiptAmount(r, Fen{saveFen(i)}, CapitalSimplifiedAmount);
        const Outcome outcome = ReceiptStore::create(r);
        if (outcome.isDone())
            say(r.Id.toUtf8() + '\t' + r.ReceiptNO.toUtf8());
        else
            say("failed\t" + outcome.message.toUtf8());
    }
    return 0;
}

QList<ImportRow> importRows(int count, qint64 pid) {
    QList<ImportRow> rows;
    for (int i = 0; i < count; ++i) {
        QStringList cells(ImportColumnCount);
        cells[ImportNumber] = QStringLiteral("D%1-%2").arg(pid).arg(i);
        cells[ImportDate] = QStringLiteral("2024-05-01 10:00");
        cells[ImportPayer] = QStringLiteral("乙公司");
        cells[ImportAmount] = Fen{rowFen(i)}.text();
        rows << ImportRow{i + 2, cells};
    }
    return rows;
}

// A desk importing `count` rows in one run. Says each step of the run; with `pauseAt` at 0 or more it
// stops for good once that many rows are stored, its transaction still open.
int runImport(int count, int pauseAt) {
    const QList<ImportRow> rows = importRows(count, QCoreApplication::applicationPid());
    const ImportResult result =
        ImportReceipts(rows, CapitalSimplifiedAmount, QStringLiteral("收款员"), [&](int done, int steps) {
            say("step " + QByteArray::number(done) + ' ' + QByteArray::number(steps));
            if (pauseAt >= 0 && done >= count + pauseAt && done < steps) {
                say("paused");
                for (;;)
                    QThread::sleep(60);
            }
            return true;
        });
    say(result.failed ? QByteArray("failed\t" + result.error.toUtf8())
                      : QByteArray("imported " + QByteArray::number(result.stored)));
    return 0;
}

struct Totals {
    qint64 count = 0;
    qint64 fen = 0;
    bool operator==(const Totals&) const = default;
};
QString describe(const Totals& t) {
    return QStringLiteral("%1 receipts, %2 fen").arg(t.count).arg(t.fen);
}
char* toString(const Totals& t) {
    return QTest::toString(describe(t));
}
Totals totals() {
    const TQuery q = Db::query(QStringLiteral(
        "select count(*), coalesce(sum(cast(Total as numeric) * 100), 0)::bigint from tb_ReceiptMain"));
    return {q.rows[0].value(0).toLongLong(), q.rows[0].value(1).toLongLong()};
}

QString beginNum() {
    return ScalarText(QStringLiteral("select BeginNum from tb_ReceiptNO"));
}

std::unique_ptr<QProcess> startCopy(const QStringList& arguments) {
    auto p = std::make_unique<QProcess>();
    p->start(QCoreApplication::applicationFilePath(), arguments);
    return p;
}

// Waits until the copy has said a line starting with `prefix`; its lines so far in *lines.
bool waitForLine(QProcess& p, const QByteArray& prefix, QList<QByteArray>* lines) {
    for (;;) {
        while (p.canReadLine()) {
            const QByteArray line = p.readLine().trimmed();
            *lines << line;
            if (line.startsWith(prefix))
                return true;
        }
        if (p.state() == QProcess::NotRunning || !p.waitForReadyRead(30000))
            return false;
    }
}

QList<QByteArray> restOfLines(QProcess& p, QList<QByteArray> lines) {
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

// The keys and numbers a copy's saves reported, and its other lines (failures).
void readSaves(const QList<QByteArray>& lines, QMap<qint64, QString>* saved, QStringList* other) {
    for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.split('\t');
        const qint64 key = parts.size() == 2 ? parts[0].toLongLong() : 0;
        if (key > 0)
            saved->insert(key, QString::fromUtf8(parts[1]));
        else if (line != "ready")
            *other << QString::fromUtf8(line);
    }
}

QMap<qint64, QString> storedNumbers() {
    QMap<qint64, QString> stored;
    for (const QVariantList& row : Db::query(QStringLiteral("select Id, ReceiptNO from tb_ReceiptMain")).rows)
        stored.insert(row.value(0).toLongLong(), row.value(1).toString());
    return stored;
}

void touchGo(const QString& folder) {
    QFile go(QDir(folder).filePath(GoFile));
    QVERIFY(go.open(QIODevice::WriteOnly));
}

// Another desk in the middle of its own change of the payer list: it holds the list against inserts,
// without the writers' turn, so that a save reaches its payer and waits there.
class HeldPayerList {
public:
    HeldPayerList() : m_other(SqlConnection::Role::Shared, CurrentConnectionSettings()) {
        m_other.exec("BEGIN");
        m_other.exec("lock table tb_Payer in share mode");
    }
    ~HeldPayerList() { m_other.rollback(); }

private:
    SqlConnection m_other;
};

bool otherSessionsEnded() {
    for (int i = 0; i < 1000; ++i) {
        if (ScalarText(
                QStringLiteral("select count(*) from pg_stat_activity where datname = current_database() "
                               "and pid <> pg_backend_pid()")) == QLatin1String("0"))
            return true;
        QThread::msleep(10);
    }
    return false;
}

bool copyWaitsForPayerList() {
    for (int i = 0; i < 500; ++i) {
        if (ScalarText(QStringLiteral("select count(*) from pg_stat_activity where wait_event_type = 'Lock' "
                                      "and query like 'insert into tb_Payer%'")) == QLatin1String("1"))
            return true;
        QThread::msleep(10);
    }
    return false;
}

} // namespace

class TestNumberContention : public QObject {
    Q_OBJECT

private slots:
    void init() {
        if (!TestingOnServer())
            QSKIP("desks share a number rule only on a server");
    }

    void threeDesksSaveAtOnce() {
        TestAppFolder app;
        QVERIFY(app.ok());
        QVERIFY(SaveReceiptNoRule(Rule).isDone());
        const int desks = 3, perDesk = 1000, payers = 7;
        std::vector<std::unique_ptr<QProcess>> copies;
        for (int i = 0; i < desks; ++i) {
            copies.push_back(startCopy(
                {QStringLiteral("--saves"), app.path(), QString::number(perDesk), QString::number(payers)}));
            QList<QByteArray> lines;
            QVERIFY2(waitForLine(*copies.back(), "ready", &lines),
                     copies.back()->readAllStandardError().constData());
        }
        touchGo(app.path());

        QMap<qint64, QString> reported;
        for (auto& p : copies) {
            QVERIFY(p->waitForFinished(600000));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                     p->readAllStandardError().constData());
            QCOMPARE(p->readAllStandardError(), QByteArray());
            QMap<qint64, QString> saved;
            QStringList failures;
            readSaves(restOfLines(*p, {}), &saved, &failures);
            QCOMPARE(failures, QStringList());
            QCOMPARE(saved.size(), perDesk);
            reported.insert(saved);
        }

        // Every save stored the number it reported, and no number twice: the desks took turns.
        QCOMPARE(reported.size(), desks * perDesk);
        QCOMPARE(storedNumbers(), reported);
        // Every number below the running one is taken, so each save takes the rule's number: no gaps.
        QStringList expected;
        for (int k = 1; k <= desks * perDesk; ++k)
            expected << numberAt(k);
        QStringList numbers = reported.values();
        numbers.sort();
        QCOMPARE(numbers, expected);
        QCOMPARE(beginNum(), QString::number(desks * perDesk + 1));
        qint64 fen = 0;
        for (int i = 0; i < perDesk; ++i)
            fen += desks * saveFen(i);
        QCOMPARE(totals(), (Totals{desks * perDesk, fen}));
        // The payers the desks remembered at the same time are in the list once each.
        QCOMPARE(ScalarText(QStringLiteral("select count(*) from tb_Payer")), QString::number(payers));
        QCOMPARE(ScalarText(QStringLiteral("select count(distinct Name) from tb_Payer")),
                 QString::number(payers));
    }

    void killedInTheMiddle_data() {
        QTest::addColumn<bool>("import");
        QTest::addColumn<bool>("held"); // killed at a known point inside its transaction, else at random
        QTest::addColumn<int>("times");
        QTest::newRow("save at random moments") << false << false << 3;
        QTest::newRow("save waiting to remember its payer") << false << true << 1;
        QTest::newRow("import at random moments") << true << false << 3;
        QTest::newRow("import stopped between rows") << true << true << 1;
    }
    void killedInTheMiddle() {
        QFETCH(bool, import);
        QFETCH(bool, held);
        QFETCH(int, times);
        TestAppFolder app;
        QVERIFY(app.ok());
        FakeClock clock(Today);
        QVERIFY(SaveReceiptNoRule(Rule).isDone());
        touchGo(app.path());
        const int importCount = 3000;
        auto* random = QRandomGenerator::global();

        int numbered = 0; // receipts stored under the rule so far
        qint64 savedFen = 0;
        for (int time = 0; time < times; ++time) {
            const Totals before = totals();
            std::unique_ptr<HeldPayerList> payerList;
            if (held && !import)
                payerList = std::make_unique<HeldPayerList>();
            // Rows stored before the kill, counted in whole steps of the run's progress.
            const int pauseAt = held ? 256 * int(random->bounded(importCount / 256)) : -1;
            auto copy = import ? startCopy({QStringLiteral("--import"), app.path(),
                                            QString::number(importCount), QString::number(pauseAt)})
                               : startCopy({QStringLiteral("--saves"), app.path(), QStringLiteral("0"),
                                            QStringLiteral("0")});
            QList<QByteArray> lines;
            if (import && held) {
                QVERIFY2(waitForLine(*copy, "paused", &lines), copy->readAllStandardError().constData());
            } else if (import) {
                // Into the storing half of the run, then a moment more.
                const int row = 256 * int(random->bounded(importCount / 256 - 1));
                const QByteArray step = "step " + QByteArray::number(importCount + row);
                QVERIFY2(waitForLine(*copy, step, &lines), copy->readAllStandardError().constData());
                QThread::usleep(random->bounded(5000));
            } else {
                QVERIFY2(waitForLine(*copy, "ready", &lines), copy->readAllStandardError().constData());
                if (held)
                    QVERIFY(copyWaitsForPayerList());
                else
                    QThread::usleep(random->bounded(20000, 300000));
            }
            copy->kill();
            QVERIFY(copy->waitForFinished(30000));
            QCOMPARE(copy->exitStatus(), QProcess::CrashExit);
            payerList.reset();
            lines = restOfLines(*copy, lines);
            // Read once the server has ended the session: a commit it had received is in by then.
            QVERIFY(otherSessionsEnded());

            const Totals after = totals();
            if (import) {
                qint64 fen = 0;
                for (int i = 0; i < importCount; ++i)
                    fen += rowFen(i);
                const Totals all{before.count + importCount, before.fen + fen};
                QVERIFY2(after == before || after == all, qPrintable(describe(after)));
                if (held)
                    QCOMPARE(after, before);
            } else {
                QMap<qint64, QString> saved;
                QStringList failures;
                readSaves(lines, &saved, &failures);
                QCOMPARE(failures, QStringList());
                // Each save is its receipt, its number moved on and its payer remembered, or none of them;
                // the one under way when the copy died may have been stored without being reported.
                const int stored = int(after.count - before.count);
                QVERIFY2(stored == saved.size() || (!held && stored == saved.size() + 1),
                         qPrintable(QStringLiteral("%1 stored, %2 reported").arg(stored).arg(saved.size())));
                const QMap<qint64, QString> all = storedNumbers();
                for (auto it = saved.cbegin(); it != saved.cend(); ++it)
                    QCOMPARE(all.value(it.key()), it.value());
                for (int i = 0; i < stored; ++i)
                    savedFen += saveFen(i);
                numbered += stored;
                QCOMPARE(after.fen, savedFen);
                QCOMPARE(beginNum(), QStringLiteral("%1").arg(numbered + 1, 4, 10, QLatin1Char('0')));
                QCOMPARE(ScalarText(QStringLiteral("select count(*) from tb_Payer")),
                         QString::number(numbered));
                QCOMPARE(ScalarText(QStringLiteral("select count(*) from tb_ReceiptMain m where not exists "
                                                   "(select 1 from tb_Payer p where p.Name = m.Payer)")),
                         QStringLiteral("0"));
            }

            // The server ended the killed desk's session and its turn with it: the next save goes through.
            TReceiptMain next;
            next.Status = StatusValid;
            next.Selected = next.PrintTimes = QStringLiteral("0");
            next.Payer = QStringLiteral("交款单位-%1").arg(time);
            FillReceiptAmount(next, Fen{saveFen(0)}, CapitalSimplifiedAmount);
            const Outcome outcome = ReceiptStore::create(next);
            QVERIFY2(outcome.isDone(), qPrintable(outcome.message));
            QCOMPARE(next.ReceiptNO, numberAt(++numbered));
            savedFen += saveFen(0);
        }
        QCOMPARE(
            ScalarText(QStringLiteral("select count(*) - count(distinct ReceiptNO) from tb_ReceiptMain")),
            QStringLiteral("0"));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && (args[1] == QLatin1String("--saves") || args[1] == QLatin1String("--import"))) {
        FakeClock clock(Today);
        AppPaths::setBaseDir(args[2]);
        return args[1] == QLatin1String("--saves") ? runSaves(args[2], args[3].toInt(), args[4].toInt())
                                                   : runImport(args[3].toInt(), args[4].toInt());
    }
    TestNumberContention test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_numbercontention.moc"
