// The connection, run against both engines: the encrypted file and a throwaway PostgreSQL server.
#include "storage/AppState.h"
#include "storage/ChangeListener.h"
#include "storage/Connection.h"
#include "storage/Schema.h"
#include "storage/ServerSettings.h"
#include "storage/SqlEngine.h"

#include "support/TestSupport.h"
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <functional>
#include <thread>

namespace {

// One engine with a table t of every kind of value, and the settings of a connection to it.
struct Engine {
    TestAppFolder app;
    ConnectionSettings settings;
    QString error;

    explicit Engine(const QString& kind) {
        if (kind == QLatin1String("file")) {
            settings = CurrentConnectionSettings();
            SqlConnection c(SqlConnection::Role::Shared, settings);
            c.exec("create table t (Id integer primary key autoincrement, Name text, N integer, F real, B "
                   "blob)");
            return;
        }
        const ThrowawayServer server = TestServer();
        if (!server.ok) {
            error = QStringLiteral("no test server: run through ctest, which starts one");
            return;
        }
        settings.mode = DbMode::Server;
        error = CreateServerDatabase(server, QStringLiteral("kv_connection"), &settings.server);
        if (!error.isEmpty())
            return;
        QString stored;
        if (!StoreServerPassword(settings.server, server.password, &stored)) {
            error = stored;
            return;
        }
        SqlConnection c(SqlConnection::Role::Shared, settings);
        c.exec("create table t (Id bigserial primary key, Name text, N bigint, F double precision, B bytea)");
    }
};

} // namespace

class TestBothEngines : public QObject {
    Q_OBJECT

    static void engines() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("file") << QStringLiteral("file");
        QTest::newRow("server") << QStringLiteral("server");
    }

private slots:
    void valuesRoundTrip_data() { engines(); }
    void valuesRoundTrip() {
        QFETCH(QString, kind);
        Engine e(kind);
        QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
        SqlConnection c(SqlConnection::Role::Shared, e.settings);
        const QByteArray bytes("\x00\x01\xff'\\x", 6);
        const qint64 first =
            c.insert(QStringLiteral("insert into t (Name, N, F, B) values (?, ?, ?, ?)"),
                     {QStringLiteral("O'Neil ? :x 收据"), qint64(9007199254740993), 0.1, bytes});
        QVERIFY(first > 0);
        const qint64 second =
            c.insert(QStringLiteral("insert into t (Name, N) values (:name, :n)"), {QVariant(), 0});
        QCOMPARE(second, first + 1);
        const TQuery q = c.query(
            QStringLiteral(
                "select Id, Name, N, F, B, Name as ReceiptNO from t where Id = :id or (Id = :id + 1 and "
                "'?' = '?') order by Id"),
            {first});
        // Our own column names come back as we spell them, also from a server that folds them.
        QCOMPARE(q.columns.size(), 6);
        QCOMPARE(q.columns.last(), QStringLiteral("ReceiptNO"));
        QCOMPARE(q.fieldIndex(QStringLiteral("B")), 4);
        QCOMPARE(q.recordCount(), 2);
        QCOMPARE(q.rows[0][0], QVariant(qlonglong(first)));
        QCOMPARE(q.rows[0][1], QVariant(QStringLiteral("O'Neil ? :x 收据")));
        QCOMPARE(q.rows[0][2], QVariant(qlonglong(9007199254740993)));
        QCOMPARE(q.rows[0][3], QVariant(0.1));
        QCOMPARE(q.rows[0][4], QVariant(bytes));
        QVERIFY(q.rows[1][1].isNull());
        QCOMPARE(c.execBlob(QStringLiteral("update t set B = :pic where Id = 2 - 1 + 0 * length(Name)"),
                            QStringLiteral("pic"), QByteArray("png")),
                 1);
        QCOMPARE(c.exec(QStringLiteral("update t set N = N + 1 where Id >= ?"), {first}), 2);
        QCOMPARE(c.query(QStringLiteral("select sum(N), count(*) from t")).rows[0],
                 (QVariantList{qlonglong(9007199254740994 + 1), qlonglong(2)}));
    }

    void statementsItRefuses_data() { engines(); }
    void statementsItRefuses() {
        QFETCH(QString, kind);
        Engine e(kind);
        QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
        SqlConnection c(SqlConnection::Role::Shared, e.settings);
        auto failure = [&](const QString& sql, const SqlParams& params) {
            try {
                c.query(sql, params);
            } catch (const DbError& error) {
                return error.message();
            }
            return QString();
        };
        QCOMPARE(failure(QStringLiteral("select * from t where Id = ? and Name = ?"), {1}),
                 QStringLiteral("语句需要 2 个参数，实际给出 1 个"));
        QVERIFY(!failure(QStringLiteral("select * from t; delete from t"), {}).isEmpty());
        QVERIFY(!failure(QStringLiteral("select nothing from nowhere"), {}).isEmpty());
        // The connection is still good after each.
        QCOMPARE(c.query(QStringLiteral("select count(*) from t")).rows[0][0], QVariant(qlonglong(0)));
    }

    void transactions_data() { engines(); }
    void transactions() {
        QFETCH(QString, kind);
        Engine e(kind);
        QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
        SqlConnection c(SqlConnection::Role::Shared, e.settings);
        c.begin();
        c.exec(QStringLiteral("insert into t (Name) values (?)"), {QStringLiteral("a")});
        c.rollback();
        c.begin();
        c.exec(QStringLiteral("insert into t (Name) values (?)"), {QStringLiteral("b")});
        SqlConnection reader(SqlConnection::Role::Reader, e.settings);
        QCOMPARE(reader.query(QStringLiteral("select count(*) from t")).rows[0][0], QVariant(qlonglong(0)));
        c.commit();
        QCOMPARE(reader.query(QStringLiteral("select Name from t")).rows, (QList<QVariantList>{{"b"}}));
        QVERIFY_THROWS_EXCEPTION(DbError, reader.exec(QStringLiteral("delete from t")));
    }

    // A long read stops when its cancel check says so, or when another thread interrupts it, and the
    // connection serves the next statement; a cursor left half read does not block the next one.
    void readsStopWhenAsked_data() { engines(); }
    void readsStopWhenAsked() {
        QFETCH(QString, kind);
        Engine e(kind);
        QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
        SqlConnection c(SqlConnection::Role::Reader, e.settings);
        const QString endless =
            kind == QLatin1String("file")
                ? QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n) "
                                 "select count(*) from n")
                : QStringLiteral("select count(*) from generate_series(1, 10000000000)");
        QElapsedTimer timer;
        timer.start();
        c.setCancelCheck([&] { return timer.elapsed() > 200; });
        QVERIFY_THROWS_EXCEPTION(DbError, c.query(endless));
        QVERIFY(c.wasCancelled());
        QVERIFY(timer.elapsed() < 5000);
        c.setCancelCheck({});

        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            c.interrupt();
        });
        timer.restart();
        QVERIFY_THROWS_EXCEPTION(DbError, c.query(endless));
        other.join();
        QVERIFY(c.wasCancelled());
        QVERIFY(timer.elapsed() < 5000);

        const QString many =
            kind == QLatin1String("file")
                ? QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n "
                                 "where i < 2000000) select i from n")
                : QStringLiteral("select i from generate_series(1, 2000000) as g(i)");
        {
            SqlConnection::Cursor cursor = c.select(many);
            QVERIFY(cursor.next());
            QCOMPARE(cursor.integer(0), 1);
        }
        QCOMPARE(c.query(QStringLiteral("select count(*) from t")).rows[0][0], QVariant(qlonglong(0)));
        QVERIFY(!c.wasCancelled());
    }

    // The connection is lost once COMMIT has gone out and before its answer comes back: the cashier is
    // told what the server did, asked afterwards, rather than guessed. Kept work is not reported as a
    // failure (a receipt saved twice is the worse fault); work the server dropped is.
    void commitWhoseAnswerIsLost() {
        Engine e(QStringLiteral("server"));
        QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
        SqlConnection c(SqlConnection::Role::Shared, e.settings);
        // Dropped by the server itself at COMMIT: its session ends while the deferred check runs.
        c.exec(
            "create function kv_end() returns trigger language plpgsql as $$ begin perform "
            "pg_terminate_backend(pg_backend_pid()); perform pg_sleep(1); return null; end $$;"
            "create constraint trigger kv_end after insert on t deferrable initially deferred for each row "
            "when (new.Name = 'dropped') execute function kv_end();");
        auto count = [&](const char* name) {
            SqlConnection other(SqlConnection::Role::Shared, e.settings);
            return other
                .query(QStringLiteral("select count(*) from t where Name = ?"), {QString::fromLatin1(name)})
                .rows[0][0]
                .toInt();
        };

        c.begin();
        c.exec(QStringLiteral("insert into t (Name) values ('kept')"));
        CommitSentHook() = [](int socket) {
            QThread::msleep(500); // the server has committed by now
            // The answer is lost: the socket becomes one whose other end has gone.
            int pair[2];
            QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            ::close(pair[1]);
            ::dup2(pair[0], socket);
            ::close(pair[0]);
        };
        c.commit();
        CommitSentHook() = nullptr;
        QCOMPARE(count("kept"), 1);
        QVERIFY(!c.inTransaction());

        c.begin(); // on a new connection
        c.exec(QStringLiteral("insert into t (Name) values ('dropped')"));
        QString message;
        try {
            c.commit();
        } catch (const DbError& error) {
            message = error.message();
        }
        c.rollback();
        QVERIFY2(
            message.startsWith(QStringLiteral("与数据库服务器的连接在保存时断开，服务器没有保存这次操作。")),
            qPrintable(message));
        QCOMPARE(count("dropped"), 0);
        c.exec(QStringLiteral("insert into t (Name) values ('after')"));
        QCOMPARE(count("after"), 1);
    }

    // What one desk stores, another hears of within moments, once per transaction however many rows it
    // wrote; a listener whose connection the server ended finds the server again and says that
    // something may have changed meanwhile.
    void receiptChangesHeardAtAnotherDesk() {
        const ThrowawayServer server = TestServer();
        QVERIFY2(server.ok, "no test server: run through ctest, which starts one");
        TestAppFolder app;
        ConnectionSettings on;
        on.mode = DbMode::Server;
        QCOMPARE(CreateServerDatabase(server, QStringLiteral("kv_listen"), &on.server, true), QString());
        QString error, report;
        QVERIFY2(StoreServerPassword(on.server, server.password, &error), qPrintable(error));
        QVERIFY2(CreateServerSchema(on.server, false, &report, &error), qPrintable(error));

        ReceiptChangeListener listener(on.server);
        QSignalSpy listening(&listener, &ReceiptChangeListener::listeningChanged);
        QSignalSpy changed(&listener, &ReceiptChangeListener::receiptsChanged);
        QVERIFY(listening.wait(10000));
        QVERIFY(listener.isListening());

        SqlConnection desk(SqlConnection::Role::Shared, on);
        desk.query(QStringLiteral("select count(*) from tb_Payer")); // not a receipt: nothing to hear
        desk.begin();
        for (int i = 0; i < 3; ++i)
            desk.exec(
                QStringLiteral("insert into tb_ReceiptMain (Status, ReceiptNO, Total) values (?, ?, ?)"),
                {StatusValid, QStringLiteral("N%1").arg(i), QStringLiteral("1.00")});
        desk.exec(QStringLiteral("update tb_ReceiptMain set PrintTimes = PrintTimes + 1"));
        QTest::qWait(300);
        QCOMPARE(changed.size(), 0); // not before it is stored
        QElapsedTimer timer;
        timer.start();
        desk.commit();
        QVERIFY(changed.wait(2000));
        QVERIFY(timer.elapsed() < 2000);
        QTest::qWait(500);
        QCOMPARE(changed.size(), 1);

        desk.query(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where "
                                  "datname = current_database() and pid <> pg_backend_pid()"));
        QTRY_VERIFY_WITH_TIMEOUT(!listener.isListening(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(listener.isListening(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 2000);
        desk.exec(QStringLiteral("delete from tb_ReceiptMain where ReceiptNO = ?"), {QStringLiteral("N0")});
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 3, 2000);
    }

    // The server ends the connection (restarted, or the administrator ended it). Ended while idle, it is
    // replaced before the next statement goes out, which then simply works; ended inside a transaction,
    // the statement says so and nothing goes on until the transaction is ended; the next one connects.
    void serverConnectionLost() {
        Engine e(QStringLiteral("server"));
        QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
        SqlConnection c(SqlConnection::Role::Shared, e.settings);
        SqlConnection admin(SqlConnection::Role::Shared, e.settings);
        auto endOther = [&] {
            admin.query(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where "
                                       "datname = current_database() and pid <> pg_backend_pid()"));
            QTest::qWait(300); // the server's word that it ended the connection reaches the socket
        };
        QElapsedTimer timer;
        timer.start();
        c.exec(QStringLiteral("insert into t (Name) values ('before')"));
        endOther();
        c.exec(QStringLiteral("insert into t (Name) values ('idle')"));

        c.begin();
        c.exec(QStringLiteral("insert into t (Name) values ('half')"));
        endOther();
        QString message;
        try {
            c.exec(QStringLiteral("insert into t (Name) values ('rest')"));
        } catch (const DbError& error) {
            message = error.message();
        }
        QVERIFY2(message.startsWith(QStringLiteral("与数据库服务器的连接已断开")), qPrintable(message));
        QVERIFY_THROWS_EXCEPTION(DbError, c.exec(QStringLiteral("insert into t (Name) values ('rest')")));
        c.rollback();
        c.exec(QStringLiteral("insert into t (Name) values ('after')"));
        QCOMPARE(c.query(QStringLiteral("select Name from t order by Id")).rows,
                 (QList<QVariantList>{{"before"}, {"idle"}, {"after"}}));
        QVERIFY(timer.elapsed() < 10000);
    }

    // The server itself stopped while the program runs and started again, as an office restarts it.
    // Meanwhile an action fails at once with the reason, and the work of a transaction it cut stays
    // unstored; once the server is back the next action simply works, and the listener, having found
    // the server again, has the lists read again for what they missed.
    void serverStoppedAndStarted() {
        OwnServer own;
        QVERIFY2(own.server().ok, "no test server of its own: run through ctest");
        TestAppFolder app;
        ConnectionSettings settings;
        settings.mode = DbMode::Server;
        QString error = CreateServerDatabase(own.server(), QStringLiteral("kv_restart"), &settings.server);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(StoreServerPassword(settings.server, own.server().password, &error));
        SqlConnection c(SqlConnection::Role::Shared, settings);
        c.exec("create table t (Id bigserial primary key, Name text)");
        ReceiptChangeListener listener(settings.server);
        QSignalSpy changed(&listener, &ReceiptChangeListener::receiptsChanged);
        QTRY_VERIFY_WITH_TIMEOUT(listener.isListening(), 5000);
        c.exec(QStringLiteral("insert into t (Name) values ('before')"));

        c.begin();
        c.exec(QStringLiteral("insert into t (Name) values ('cut')"));
        QVERIFY(own.pause());
        auto failure = [&](const std::function<void()>& action) {
            QElapsedTimer took;
            took.start();
            try {
                action();
            } catch (const DbError& e) {
                return took.elapsed() < 6000 ? e.message() : QStringLiteral("too slow: ") + e.message();
            }
            return QStringLiteral("no failure");
        };
        const QString cut = failure([&] { c.commit(); });
        QVERIFY2(cut.startsWith(QStringLiteral("与数据库服务器的连接已断开，这次操作没有完成")),
                 qPrintable(cut));
        c.rollback();
        const QString down = failure([&] { c.exec(QStringLiteral("insert into t (Name) values ('down')")); });
        QVERIFY2(
            down.startsWith(QStringLiteral("无法连接数据库服务器 %1：服务器没有在这个地址和端口上接受连接")
                                .arg(ServerSettingsName(settings.server))),
            qPrintable(down));
        QTRY_VERIFY_WITH_TIMEOUT(!listener.isListening(), 5000);

        QVERIFY(own.resume());
        c.exec(QStringLiteral("insert into t (Name) values ('after')"));
        QCOMPARE(c.query(QStringLiteral("select Name from t order by Id")).rows,
                 (QList<QVariantList>{{"before"}, {"after"}}));
        QTRY_VERIFY_WITH_TIMEOUT(listener.isListening(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 1, 2000);
    }

    void serverStatementText_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("marks") << "a = ? and b = ?"
                               << "a = $1 and b = $2" << QStringList{"", ""};
        QTest::newRow("names once") << "a = :x or b = :y or c = :x"
                                    << "a = $1 or b = $2 or c = $1" << QStringList{"x", "y"};
        QTest::newRow("quoted") << "a = '?:x' and \"b?\" = ? -- ? :y\n and c = /* ? */ :z"
                                << "a = '?:x' and \"b?\" = $1 -- ? :y\n and c = /* ? */ $2"
                                << QStringList{"", "z"};
        QTest::newRow("quote left open") << "a = ? and b = 'x?"
                                         << "a = $1 and b = 'x?" << QStringList{""};
        QTest::newRow("casts and times") << "cast(a as text)::text, '10:30'"
                                         << "cast(a as text)::text, '10:30'" << QStringList{};
    }
    void serverStatementText() {
        QFETCH(QString, sql);
        QStringList names;
        QTEST(QString::fromUtf8(ServerStatementText(sql, &names)), "text");
        QTEST(names, "names");
    }
};

QTEST_GUILESS_MAIN(TestBothEngines)
#include "tst_connection.moc"
