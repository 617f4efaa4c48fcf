// Backups of the database file and restoring one: what a backup holds, how many stay, what a restore
// refuses, and that a backup or a restore killed at any moment leaves every file whole. The test
// program is also the copy that gets killed: see main().
#include "receipt/AuditTrail.h"
#include "receipt/Backups.h"
#include "receipt/ReceiptMain.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "storage/Migrations.h"
#include "storage/Schema.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <cstdio>

namespace {

const QDateTime May1(QDate(2024, 5, 1), QTime(8, 0));

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout); // out before a kill can land
}

// `count` receipts in one transaction, numbered on from `first`.
void addReceipts(int count, int first = 0) {
    Db::Transaction t;
    for (int i = first; i < first + count; ++i) {
        TReceiptMain r = SampleReceipt(0, QStringLiteral("收款员"));
        r.ReceiptNO = QStringLiteral("SJ%1").arg(i, 8, 10, QLatin1Char('0'));
        r.Payer = QStringLiteral("交款单位%1").arg(i);
        r.Remark = QString(i % 3 ? 40 : 400, QChar(u'备'));
        Db::exec(ReceiptInsertSql(), ReceiptInsertValues(r));
    }
    t.commit();
}

ConnectionSettings settingsOf(const QString& file) {
    ConnectionSettings s = CurrentConnectionSettings();
    s.file = file;
    return s;
}

// What a copy holds, in one line: rows, keys and numbers of the receipts.
QString contents(const QString& file) {
    SqlConnection c(SqlConnection::Role::Reader, settingsOf(file));
    const TQuery q = c.query(QStringLiteral("select count(*), sum(Id), group_concat(ReceiptNO, ',') from "
                                            "(select Id, ReceiptNO from tb_ReceiptMain order by Id)"));
    return QStringList{
        q.rows[0][0].toString(), q.rows[0][1].toString(),
        QString::fromLatin1(
            QCryptographicHash::hash(q.rows[0][2].toString().toUtf8(), QCryptographicHash::Md5).toHex())}
        .join(u' ');
}

QString liveContents() {
    CloseDatabase();
    return contents(AppPaths::databaseFile());
}

qint64 receiptsIn(const QString& file) {
    SqlConnection c(SqlConnection::Role::Reader, settingsOf(file));
    return c.query(QStringLiteral("select count(*) from tb_ReceiptMain")).rows[0][0].toLongLong();
}

QString integrity(const QString& file) {
    try {
        SqlConnection c(SqlConnection::Role::Reader, settingsOf(file));
        return c.query(QStringLiteral("pragma integrity_check")).rows.value(0).value(0).toString();
    } catch (const DbError& e) {
        return e.message();
    }
}

QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList backupNames(const QString& folder = Backups::folder()) {
    QStringList names = QDir(folder).entryList({QStringLiteral("Data-*.dll")}, QDir::Files, QDir::Name);
    return names;
}

QString lastAudit(const QString& column) {
    return ScalarText(QStringLiteral("select %1 from tb_Audit order by Id desc limit 1").arg(column));
}

// A copy of `file` altered by `change`, for the restores that must be refused.
QString alteredCopy(const QString& file, const QString& name, const std::function<void(QString)>& change) {
    const QString copy = QDir(QFileInfo(file).absolutePath()).filePath(name);
    QFile::remove(copy);
    if (!QFile::copy(file, copy))
        return {};
    change(copy);
    return copy;
}

void overwriteMiddle(const QString& file) {
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.seek(f.size() / 2);
    f.write(QByteArray(4096, '\x5a'));
}

// The test copy run in a child process that the test kills: backs up into Data/Backup, or restores
// `backup`; says "ready" once the database is open, then "done".
int runChild(const QString& mode, const QString& folder, const QString& backup) {
    AppPaths::setBaseDir(folder);
    CurrentUser = TUser{QStringLiteral("1"), QStringLiteral("收款员"), QString(), PowerAdmin, StatusValid};
    if (!TestConnection())
        return 2;
    say("ready");
    const Backups::Result r =
        mode == QLatin1String("--backup") ? Backups::backUp(Backups::folder()) : Backups::restore(backup);
    say(r.outcome.isDone() ? QByteArray("done") : ("failed " + r.outcome.message.toUtf8()));
    CloseDatabase();
    return r.outcome.isDone() ? 0 : 1;
}

} // namespace

class TestBackups : public QObject {
    Q_OBJECT

private slots:
    void init() {
        CurrentUser =
            TUser{QStringLiteral("1"), QStringLiteral("管理员甲"), QString(), PowerAdmin, StatusValid};
    }

    // A backup is the database as committed, write-ahead log and all, with the database's own key (or
    // plain, as the database is); it is made while another program holds the write lock, and leaves its
    // audit row.
    void backupHoldsEveryRow_data() {
        QTest::addColumn<bool>("plain");
        QTest::newRow("encrypted") << false;
        QTest::newRow("plain") << true;
    }
    void backupHoldsEveryRow() {
        QFETCH(bool, plain);
        TestAppFolder app(plain);
        QVERIFY(app.ok());
        FakeClock clock(May1);
        addReceipts(500);
        const QString before = contents(AppPaths::databaseFile());
        QVERIFY(QFileInfo(app.dataFile("Data.dll-wal")).size() > 0); // the rows are still in the log
        {
            // The copy itself needs no turn to write: another program saving meanwhile does not stop it.
            HeldDatabase other;
            const BackupFile held = BackUpDatabase(CurrentConnectionSettings(), app.dataFile("held"), Now());
            QCOMPARE(contents(held.path), before);
        }
        const Backups::Result r = Backups::backUp(Backups::folder());
        QVERIFY2(r.outcome.isDone(), qPrintable(r.outcome.message));
        QCOMPARE(r.file.path, app.dataFile("Backup/Data-20240501-080000.dll"));
        QCOMPARE(r.file.receipts, 500);
        QCOMPARE(r.file.bytes, QFileInfo(r.file.path).size());
        QCOMPARE(contents(r.file.path), before);
        QCOMPARE(integrity(r.file.path), QStringLiteral("ok"));
        QCOMPARE(bytesOf(r.file.path).startsWith("SQLite format 3"), plain);
        if (!plain) {
            ConnectionSettings wrongKey = settingsOf(r.file.path);
            wrongKey.key = "另一个密码";
            SqlConnection c(SqlConnection::Role::Reader, wrongKey);
            QVERIFY_THROWS_EXCEPTION(DbError, c.open());
        }
        QCOMPARE(backupNames(), QStringList{QStringLiteral("Data-20240501-080000.dll")});
        QCOMPARE(lastAudit(QStringLiteral("Action")), AuditTrail::MakeBackup);
        QVERIFY(lastAudit(QStringLiteral("Detail")).contains(QStringLiteral("Data-20240501-080000.dll")));
        QVERIFY(lastAudit(QStringLiteral("Detail")).contains(QStringLiteral("共 500 张收据")));

        // A second one in the same second gets a name of its own; the list knows both, newest first.
        QVERIFY(Backups::backUp(Backups::folder()).outcome.isDone());
        const Read<QList<BackupFile>> list = Backups::list();
        QVERIFY(list.ok());
        QCOMPARE(list.value.size(), 2);
        QCOMPARE(QFileInfo(list.value[0].path).fileName(), QStringLiteral("Data-20240501-080000-2.dll"));
        QCOMPARE(list.value[1].receipts, 500);
        QCOMPARE(list.value[1].made, May1);
    }

    void backupIntoAFolderThatCannotBeWritten() {
        TestAppFolder app;
        FakeMessages boxes;
        addReceipts(10);
        // Under a plain file no folder can be made, even by root.
        QFile blocker(app.dataFile("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const Backups::Result r = Backups::backUp(app.dataFile("blocker/stick"));
        QVERIFY(r.outcome.isRefused());
        QVERIFY2(r.outcome.message.contains(QStringLiteral("无法创建备份文件夹")),
                 qPrintable(r.outcome.message));
        QCOMPARE(ScalarText(QStringLiteral("select count(*) from tb_Audit where Action = ?"),
                            {AuditTrail::MakeBackup}),
                 QStringLiteral("0"));
        QCOMPARE(boxes.shown.size(), 0);
    }

    // One backup at the first start of each day; thirty stay (BackupKeep), and the oldest goes only once
    // a new one is complete. At close, only after a change.
    void startsAndCloses() {
        TestAppFolder app;
        FakeClock clock(May1);
        addReceipts(20);
        for (int day = 0; day < 30; ++day) {
            clock.set(May1.addDays(day));
            QVERIFY(Backups::atStart().outcome.isDone());
            clock.set(May1.addDays(day).addSecs(3600));
            QVERIFY(Backups::atStart().outcome.isNothingToDo());
        }
        QStringList names = backupNames();
        QCOMPARE(names.size(), 30);
        QCOMPARE(names.first(), QStringLiteral("Data-20240501-080000.dll"));

        // Day 31: while its copy is written, all thirty are still there.
        clock.set(May1.addDays(30));
        QStringList duringCopy;
        QVERIFY(Backups::atStart([&](int) { duringCopy = backupNames(); }).outcome.isDone());
        QCOMPARE(duringCopy, names);
        names = backupNames();
        QCOMPARE(names.size(), 30);
        QCOMPARE(names.first(), QStringLiteral("Data-20240502-080000.dll"));
        QCOMPARE(names.last(), QStringLiteral("Data-20240531-080000.dll"));

        // Nothing changed since the start: the close makes no backup; after a change it does.
        clock.set(May1.addDays(30).addSecs(60));
        QVERIFY(Backups::atClose().outcome.isNothingToDo());
        addReceipts(1, 100);
        AuditTrail::Entry changed;
        changed.action = AuditTrail::NewReceipt;
        {
            Db::Transaction t;
            AuditTrail::record(changed);
            t.commit();
        }
        const Backups::Result closing = Backups::atClose();
        QVERIFY(closing.outcome.isDone());
        QCOMPARE(closing.file.receipts, 21);
        QCOMPARE(backupNames().last(), QStringLiteral("Data-20240531-080100.dll"));
        QCOMPARE(backupNames().size(), 30);

        QVERIFY(ConfigWriteInteger(QStringLiteral("BackupKeep"), 5));
        clock.set(May1.addDays(31));
        QVERIFY(Backups::atStart().outcome.isDone());
        QCOMPARE(backupNames().size(), 5);
        QCOMPARE(backupNames().last(), QStringLiteral("Data-20240601-080000.dll"));
    }

    // A restore checks its copy before anything is touched: the database stays byte for byte, and no
    // copy or kept file is left behind.
    void restoreRefusesBadBackups_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("words");
        QTest::newRow("damaged") << "damaged"
                                 << "已损坏";
        QTest::newRow("from a newer program") << "newer"
                                              << "较新版本";
        QTest::newRow("another key") << "key"
                                     << "另一个数据库密码";
        QTest::newRow("plain for an encrypted database") << "plain"
                                                         << "没有加密";
        QTest::newRow("not a database") << "text"
                                        << "打不开";
        QTest::newRow("missing") << "missing"
                                 << "找不到备份文件";
        QTest::newRow("the database itself") << "live"
                                             << "正在使用的数据库文件";
    }
    void restoreRefusesBadBackups() {
        QFETCH(QString, kind);
        QFETCH(QString, words);
        TestAppFolder app;
        FakeClock clock(May1);
        addReceipts(2000);
        const Backups::Result made = Backups::backUp(Backups::folder());
        QVERIFY(made.outcome.isDone());
        const QString good = made.file.path;
        QString bad;
        if (kind == QLatin1String("damaged")) {
            bad = alteredCopy(good, "damaged.dll", overwriteMiddle);
        } else if (kind == QLatin1String("newer")) {
            bad = alteredCopy(good, "newer.dll", [](const QString& f) {
                SqlConnection c(SqlConnection::Role::Setup, settingsOf(f));
                c.exec(
                    QByteArray("pragma user_version = " + QByteArray::number(SchemaVersion + 1)).constData());
            });
        } else if (kind == QLatin1String("key") || kind == QLatin1String("plain")) {
            bad = app.dataFile(kind + ".dll");
            QString error;
            QVERIFY2(CreateDatabase(bad, kind == QLatin1String("key") ? "另一个密码" : "", &error),
                     qPrintable(error));
        } else if (kind == QLatin1String("text")) {
            bad = alteredCopy(good, "text.dll", [](const QString& f) {
                QFile t(f);
                QVERIFY(t.open(QIODevice::WriteOnly | QIODevice::Truncate));
                t.write(QByteArray(8192, 'x'));
            });
        } else if (kind == QLatin1String("missing")) {
            bad = app.dataFile("Backup/none.dll");
        } else {
            bad = AppPaths::databaseFile();
        }
        const QStringList backupsBefore = backupNames();
        CloseDatabase();
        const QByteArray before = bytesOf(AppPaths::databaseFile());
        const Backups::Result r = Backups::restore(bad);
        QVERIFY(r.outcome.isRefused());
        QVERIFY2(r.outcome.message.contains(words), qPrintable(r.outcome.message));
        CloseDatabase();
        QVERIFY(bytesOf(AppPaths::databaseFile()) == before);
        QVERIFY(!QFile::exists(RestoreCopyName(AppPaths::databaseFile())));
        QCOMPARE(backupNames(), backupsBefore);
        QCOMPARE(ScalarText(QStringLiteral("select count(*) from tb_ReceiptMain")), QStringLiteral("2000"));
        QVERIFY(lastAudit(QStringLiteral("Action")) != AuditTrail::RestoreBackup);
    }

    // A good backup: the receipts as in the copy, the database as it was kept as a backup first, the
    // program's connection on the restored file, and the restore in the restored file's trail. While the
    // file is replaced the program keeps off it.
    void restoreGoodBackup() {
        TestAppFolder app;
        FakeClock clock(May1);
        addReceipts(300);
        const Backups::Result made = Backups::backUp(Backups::folder());
        QVERIFY(made.outcome.isDone());
        const QString inBackup = contents(made.file.path);
        // Moved away from the program's folder, as onto a stick.
        const QString stick = app.path() + "/stick/Data-20240501-080000.dll";
        QVERIFY(QDir().mkpath(app.path() + "/stick"));
        QVERIFY(QFile::rename(made.file.path, stick));
        addReceipts(50, 1000);
        QVERIFY(Db::exec(QStringLiteral("delete from tb_ReceiptMain where Id <= 10")) == 10);
        const QString current = contents(AppPaths::databaseFile());

        clock.set(May1.addSecs(600));
        QStringList refusedMeanwhile;
        const Backups::Result r = Backups::restore(stick, [&](int) {
            try {
                SqlConnection reader(SqlConnection::Role::Reader, CurrentConnectionSettings());
                reader.open();
            } catch (const DbError& e) {
                refusedMeanwhile << e.message();
            }
        });
        QVERIFY2(r.outcome.isDone(), qPrintable(r.outcome.message));
        QCOMPARE(r.receipts, 300);
        QVERIFY2(r.text.contains(QStringLiteral("共 300 张收据")), qPrintable(r.text));
        QCOMPARE(r.kept, app.dataFile("Backup/Data-20240501-081000.dll"));
        QVERIFY(r.text.contains(QDir::toNativeSeparators(r.kept)));
        // Asked while the database as it was is being kept.
        QVERIFY(!refusedMeanwhile.isEmpty());
        QVERIFY(refusedMeanwhile.last().contains(QStringLiteral("正在恢复备份")));

        QCOMPARE(ScalarText(QStringLiteral("select count(*) from tb_ReceiptMain")), QStringLiteral("300"));
        QCOMPARE(lastAudit(QStringLiteral("Action")), AuditTrail::RestoreBackup);
        const QString detail = lastAudit(QStringLiteral("Detail"));
        QVERIFY2(detail.contains(QDir::toNativeSeparators(stick)) &&
                     detail.contains(QDir::toNativeSeparators(r.kept)),
                 qPrintable(detail));
        QVERIFY(AuditTrail::verify().value.firstBad == 0);
        QCOMPARE(liveContents(), inBackup);
        QCOMPARE(contents(r.kept), current);
        QCOMPARE(integrity(AppPaths::databaseFile()), QStringLiteral("ok"));
        QVERIFY(!QFile::exists(RestoreCopyName(AppPaths::databaseFile())));
        // The kept file is in the list, counted.
        const Read<QList<BackupFile>> list = Backups::list();
        QCOMPARE(list.value.size(), 1);
        QCOMPARE(list.value[0].receipts, 340);
    }

    // A job's result that arrives while the program's own statement waits for a lock (the windows go on
    // meanwhile) waits in turn: nothing touches the connection under that statement.
    void jobWaitsForAWaitingStatement() {
        TestAppFolder app;
        FakeClock clock(May1);
        addReceipts(100);
        SqlConnection other(SqlConnection::Role::Shared, CurrentConnectionSettings());
        other.exec("BEGIN EXCLUSIVE");
        BackupJob job(BackupJob::Kind::BackUp, Backups::folder());
        const QString made = app.dataFile("Backup/Data-20240501-080000.dll");
        bool madeWhileWaiting = false, finishedWhileWaiting = false;
        QElapsedTimer waited;
        waited.start();
        SetBusyWait([&](int) {
            QThread::msleep(5);
            QCoreApplication::processEvents();
            madeWhileWaiting |= QFile::exists(made);
            finishedWhileWaiting |= !job.isRunning();
            // Up to nearly the engine's own limit, so that a machine under load still makes the copy
            // while the statement waits.
            return waited.elapsed() < 7500 && !(madeWhileWaiting && waited.elapsed() > 500);
        });
        job.start();
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 Db::exec(QStringLiteral("delete from tb_ReceiptMain where Id = 1")));
        SetBusyWait({});
        other.rollback();
        QVERIFY(madeWhileWaiting);
        QVERIFY(!finishedWhileWaiting);
        QVERIFY(job.wait(10000));
        QVERIFY2(job.result().outcome.isDone(), qPrintable(job.result().outcome.message));
        QCOMPARE(lastAudit(QStringLiteral("Action")), AuditTrail::MakeBackup);
    }

    // A backup or a restore killed at any moment: the database opens and holds its rows, earlier backups
    // are as they were, and every file under a backup's name is whole.
    void killedAtRandomMoments_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("backup") << "--backup";
        QTest::newRow("restore") << "--restore";
    }
    void killedAtRandomMoments() {
        QFETCH(QString, mode);
        const bool restoring = mode == QLatin1String("--restore");
        TestAppFolder app;
        QVERIFY(app.ok());
        addReceipts(10000);
        const QString earlier = Backups::backUp(Backups::folder()).file.path;
        QVERIFY(!earlier.isEmpty());
        const QByteArray earlierBytes = bytesOf(earlier);
        const qint64 inBackup = receiptsIn(earlier);
        addReceipts(2000, 100000);
        CloseDatabase(); // the copy must find the database unused, as a restore needs it
        const QString pristine = app.path() + "/pristine.dll";
        QVERIFY(QFile::copy(AppPaths::databaseFile(), pristine));
        const qint64 inLive = receiptsIn(pristine);

        auto runCopy = [&](QProcess& p) {
            p.start(QCoreApplication::applicationFilePath(), {mode, app.path(), earlier});
            return p.waitForStarted() && p.waitForReadyRead(30000) && p.readLine().trimmed() == "ready";
        };
        // How long the work takes once the copy is ready, so that the kills spread over all of it.
        qint64 lasts = 0;
        {
            QProcess p;
            QVERIFY(runCopy(p));
            QElapsedTimer t;
            t.start();
            QVERIFY(p.waitForFinished(60000));
            lasts = t.nsecsElapsed() / 1000;
            QVERIFY2(p.exitCode() == 0, p.readAll().constData());
        }
        auto* random = QRandomGenerator::global();
        int killedWorking = 0, restored = 0;
        QHash<QString, QByteArray> whole; // the backups found whole, by what they held then
        auto digest = [](const QString& file) {
            return QCryptographicHash::hash(bytesOf(file), QCryptographicHash::Sha256);
        };
        // Twenty kills in the middle of the work; a kill that came after the copy had finished (a loaded
        // machine makes the first timing a poor guess) shortens the next guesses.
        int attempts = 0;
        for (; killedWorking < 20 && attempts < 60; ++attempts) {
            CloseDatabase();
            for (const char* suffix : {"-wal", "-shm"})
                QFile::remove(AppPaths::databaseFile() + QLatin1String(suffix));
            QFile::remove(AppPaths::databaseFile());
            QVERIFY(QFile::copy(pristine, AppPaths::databaseFile()));

            QProcess p;
            QVERIFY(runCopy(p));
            QThread::usleep(random->bounded(quint64(lasts * 12 / 10)));
            p.kill();
            QVERIFY(p.waitForFinished(30000));
            if (p.exitStatus() == QProcess::CrashExit)
                ++killedWorking;
            else
                lasts = lasts * 3 / 4;

            // The database opens (cleaning up what the restore left) and is the old one or the restored.
            const qint64 rows =
                ScalarText(QStringLiteral("select count(*) from tb_ReceiptMain")).toLongLong();
            QVERIFY2(rows == inLive || (restoring && rows == inBackup), qPrintable(QString::number(rows)));
            restored += rows == inBackup;
            CloseDatabase();
            QCOMPARE(integrity(AppPaths::databaseFile()), QStringLiteral("ok"));
            QVERIFY(!QFile::exists(RestoreCopyName(AppPaths::databaseFile())));
            QVERIFY(bytesOf(earlier) == earlierBytes);
            for (const QString& name : backupNames()) {
                const QString file = QDir(Backups::folder()).filePath(name);
                if (whole.contains(name)) {
                    QVERIFY(digest(file) == whole[name]);
                    continue;
                }
                QCOMPARE(integrity(file), QStringLiteral("ok"));
                QCOMPARE(receiptsIn(file), file == earlier ? inBackup : inLive);
                whole.insert(name, digest(file));
            }
        }
        qInfo("%d of %d copies killed while working, %d of them after the restore", killedWorking, attempts,
              restored);
        QVERIFY2(killedWorking >= 20, qPrintable(QString::number(killedWorking)));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && (args[1] == QLatin1String("--backup") || args[1] == QLatin1String("--restore")))
        return runChild(args[1], args[2], args[3]);
    TestBackups test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_backups.moc"
