/*
 * Copies a database from an SQLite file to a PostgreSQL server and back, and compares the two
 * sides as text. The helpers turn the rows of a database, or its structure, into sorted string
 * lists, so one QCOMPARE covers a whole database whichever engine holds it. A test fills a local
 * folder, takes an empty server database, copies, and then compares the lists, the figures in the
 * report and the files left behind. The TestAppFolder has to come before emptyDatabase, which
 * stores the server password in the current folder.
 */
#include "storage/AppPaths.h"
#include "storage/Connection.h"
#include "storage/DatabaseCopy.h"
#include "storage/Migrations.h"
#include "storage/Schema.h"
#include "storage/ServerSettings.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QtTest>

namespace {

// The order counts: tb_ReceiptMain comes first here and is also expected first in the copy report,
// whose number of tables is compared with this list. A new table has to be added here, or dump
// would not notice that a copy leaves it out.
QStringList ourTables() {
    QStringList tables{QStringLiteral("tb_ReceiptMain"), QStringLiteral("tb_ReceiptNO"),
                       QStringLiteral("tb_User")};
    for (const char* table : BaseDataTables)
        tables << QString::fromLatin1(table);
    return tables << QStringLiteral("tb_Translate") << QStringLiteral("tb_Audit")
                  << QStringLiteral("tb_SigningKey");
}

// Writes a value so that its kind shows: the number 5 becomes i5, the text 5 becomes '5', empty
// text '', an empty blob x'' and a missing value NULL. Plain toString would make several of these
// look alike and hide a value that changed its type on the way.
QString cell(const QVariant& v) {
    if (v.isNull())
        return QStringLiteral("NULL");
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return QStringLiteral("i%1").arg(v.toLongLong());
    case QMetaType::QByteArray:
        return QStringLiteral("x'%1'").arg(QString::fromLatin1(v.toByteArray().toHex()));
    default:
        return u'\'' + v.toString() + u'\'';
    }
}

// Every row of every table of ours, column by column with each value's kind, in key order: what a copy
// must keep exactly.
QStringList dump(SqlConnection& c) {
    QStringList rows;
    for (const QString& table : ourTables()) {
        // Sorting by the first column is needed because neither engine promises an order without
        // it, and the lists are compared position by position.
        const TQuery q = c.query(QStringLiteral("select * from %1 order by 1").arg(table));
        for (const QVariantList& row : q.rows) {
            QStringList cells;
            for (int i = 0; i < row.size(); ++i)
                cells << q.columns[i] + u'=' + cell(row[i]);
            rows << table + QStringLiteral(": ") + cells.join(QStringLiteral(" | "));
        }
    }
    return rows;
}

ConnectionSettings onFile(const QString& file, const QByteArray& key) {
    ConnectionSettings s;
    s.file = file;
    // An empty key means a plain file, so callers choose between plain and encrypted by the key
    // alone.
    s.encrypted = !key.isEmpty();
    s.key = key;
    return s;
}

ConnectionSettings onServer(const ServerSettings& server) {
    ConnectionSettings s;
    s.mode = DbMode::Server;
    s.server = server;
    return s;
}

QStringList dumpFile(const QString& file, const QByteArray& key) {
    SqlConnection c(SqlConnection::Role::Reader, onFile(file, key));
    return dump(c);
}

QStringList dumpServer(const ServerSettings& server) {
    SqlConnection c(SqlConnection::Role::Setup, onServer(server));
    return dump(c);
}

// What a database is made of besides its rows: tables, columns, keys, indexes, triggers, functions and
// the version, as a copy must make them and as a new database has them.
QStringList serverShape(const ServerSettings& server) {
    SqlConnection c(SqlConnection::Role::Setup, onServer(server));
    QStringList shape;
    for (const QVariantList& row :
         c
             .query(QStringLiteral(
                 "select concat_ws(' ', table_name, column_name, data_type, is_identity, column_default) "
                 "from information_schema.columns where table_schema = current_schema() "
                 "union all select indexdef from pg_indexes where schemaname = current_schema() "
                 "union all select concat_ws(' ', tgname, tgrelid::regclass) from pg_trigger where not "
                 "tgisinternal "
                 "union all select proname from pg_proc where pronamespace = current_schema()::regnamespace "
                 "union all select 'version ' || version from kelvane_schema order by 1"))
             .rows)
        shape << row.value(0).toString();
    return shape;
}

QStringList fileShape(const QString& file, const QByteArray& key) {
    SqlConnection c(SqlConnection::Role::Reader, onFile(file, key));
    QStringList shape;
    for (const QVariantList& row :
         c
             .query(QStringLiteral(
                 "select type, name, sql from sqlite_master where name <> 'sqlite_sequence' order by name"))
             .rows)
        shape << row.value(0).toString() + u' ' + row.value(1).toString() + u' ' + row.value(2).toString();
    return shape << QStringLiteral("version %1").arg(c.pragmaInteger("user_version"));
}

// Which of our tables the server database holds.
QStringList serverTables(const ServerSettings& server) {
    SqlConnection c(SqlConnection::Role::Setup, onServer(server));
    QStringList names;
    for (const QVariantList& row :
         c.query(
              QStringLiteral("select relname from pg_class where relkind = 'r' and (relname like 'tb\\_%' or "
                             "relname = 'kelvane_schema') order by relname"))
             .rows)
        names << row.value(0).toString();
    return names;
}

const QByteArray kKey = DefaultDatabaseKey().toUtf8();
// The sum of the amounts that fill() leaves: 1234.56 + 0.01 - 5.5 + 99999999999.99. The total
// "abc" is no amount and receipt 9 is deleted, so neither counts. Changing a Total in fill() means
// changing this too.
const QString kSum = QStringLiteral("100000001229.06");

} // namespace

class TestDatabaseCopy : public QObject {
    Q_OBJECT

    ThrowawayServer m_server;
    // Counts up for the whole run, so each call of emptyDatabase gets a name of its own.
    int m_databases = 0;

    // A new empty database on the throwaway server whose password the current folder's Data/pgpass holds.
    ServerSettings emptyDatabase() {
        // The process id and the counter make the name, for instance kv_copy_4711_2, so test
        // programs sharing a server do not meet. A failure ends the program through qFatal,
        // because a test could do nothing useful without its database.
        ServerSettings settings;
        const QString error = CreateServerDatabase(
            m_server,
            QStringLiteral("kv_copy_%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_databases),
            &settings, true);
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
        QString stored;
        // On failure the third argument carries the error text, which is why it is printed here.
        if (!StoreServerPassword(settings, m_server.password, &stored))
            qFatal("%s", qPrintable(stored));
        return settings;
    }

    // A few receipts as years of use leave them: Chinese payers, text that a text copy format would have
    // to escape, empty text beside NULL, a gap in the keys, the last receipt deleted, odd amounts and
    // one that is no amount at all; base data with an empty and a missing name; a picture with every byte
    // value and an empty one.
    static void fill() {
        const QString insert = QStringLiteral(
            "insert into tb_ReceiptMain (Id, Status, ReceiptNO, ReceiptDate, Payer, Remark, Reason2, Total, "
            "TotalBig, PrintTimes) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        const QString valid = QStringLiteral("有效");
        // QVariant() is stored as NULL and QString("") as empty text. The rows mix the two in the
        // same columns, so a copy that turned one into the other would show. Ids 3, 4 and 6 are
        // missing on purpose.
        const QList<QVariantList> receipts{
            {1, valid, "NO0001", "2024-05-01 09:00:00", QStringLiteral("北京某某有限公司"), QString(""),
             QVariant(), "1234.56", QStringLiteral("壹仟贰佰叁拾肆元伍角陆分"), 2},
            {2, valid, "NO0002", "2024-05-01 09:30:00", QStringLiteral("含\t制表符\n换行\\反斜杠与\\N"),
             QVariant(), QString(""), "0.01", QStringLiteral("壹分"), 0},
            {5, QStringLiteral("作废"), "NO0005", "2024-05-02 10:00:00", QString(""),
             QStringLiteral("备注\r\n"), QVariant(), "-5.5", QVariant(), 0},
            {7, valid, "NO0007", "2024-05-03 11:00:00", QVariant(), QString(""), QString(""),
             "99999999999.99", QString(""), 1},
            {8, valid, "NO0008", "2024-05-03 12:00:00", QStringLiteral("上海"), QVariant(), QVariant(), "abc",
             QVariant(), 0},
            {9, valid, "NO0009", "2024-05-04 08:00:00", QStringLiteral("删除的"), QVariant(), QVariant(),
             "1.00", QVariant(), 0},
        };
        for (const QVariantList& values : receipts)
            Db::exec(insert, values);
        // Deleting the highest receipt leaves the key counter at 9 while the largest Id is 8. A
        // copy that worked out the counter from the rows would hand out 9 again.
        Db::exec(QStringLiteral("delete from tb_ReceiptMain where Id = 9"));
        // Gives four payers with Ids 1 to 4, the second with an empty name and the third with
        // none. The tests below rely on the count of 4.
        for (const QVariant& name : {QVariant(QStringLiteral("北京某某有限公司")), QVariant(QString("")),
                                     QVariant(), QVariant("上海\\分公司")})
            Db::exec(QStringLiteral("insert into tb_Payer (Name) values (?)"), {name});
        QByteArray everyByte;
        for (int b = 0; b < 256; ++b)
            everyByte += char(b);
        Db::execBlob(QStringLiteral("update tb_Translate set Logo = :p where Id = 1"), QStringLiteral("p"),
                     everyByte);
        // QByteArray("") is empty but not null, unlike QByteArray(), so it stands for a picture of
        // zero bytes and not for a missing one.
        Db::execBlob(QStringLiteral("update tb_Translate set QRCode = :p where Id = 1"), QStringLiteral("p"),
                     QByteArray(""));
    }

private slots:
    void initTestCase() {
        // Runs before the other slots. If it fails, Qt Test runs none of them, so they can rely on
        // m_server.
        m_server = TestServer();
        if (!m_server.ok)
            QFAIL("no test server: run through ctest, which starts one (tests/support/pg-cluster.sh)");
    }

    // File → server → new file keeps every value of every table, keys and counters included: a receipt
    // added afterwards on either side takes a key never given before, not even to the deleted receipt 9.
    void copiesEveryRowBothWays() {
        TestAppFolder app;
        fill();
        const ServerSettings server = emptyDatabase();
        const QStringList original = dumpFile(app.dataFile(QStringLiteral("Data.dll")), kKey);
        // Guards the comparisons below: two empty dumps would also be equal, and would prove
        // nothing.
        QVERIFY(original.size() > 12);

        DatabaseCopyReport report;
        QString error;
        QVERIFY2(CopyFileToServer(app.dataFile(QStringLiteral("Data.dll")), kKey, server, &report, &error),
                 qPrintable(error));
        QCOMPARE(dumpServer(server), original);
        // A second database gets its schema straight from CreateServerSchema and serves as the
        // pattern: the copied one must have the same columns, indexes, triggers, functions and
        // version.
        const ServerSettings made = emptyDatabase();
        QString initdbReport;
        QVERIFY2(CreateServerSchema(made, false, &initdbReport, &error), qPrintable(error));
        QCOMPARE(serverShape(server), serverShape(made));
        QCOMPARE(report.totalSum, kSum);
        // Five receipts are copied but four amounts counted: "abc" is copied as it stands and left
        // out of the sum.
        QCOMPARE(report.amounts, 4);
        QCOMPARE(report.tables.size(), ourTables().size());
        QCOMPARE(report.tables.first().name, QStringLiteral("tb_ReceiptMain"));
        QCOMPARE(report.tables.first().rows, 5);
        QVERIFY2(report.text().contains(QStringLiteral("已复制 tb_Payer 4 行")), qPrintable(report.text()));

        QTemporaryDir elsewhere;
        const QString back = elsewhere.filePath(QStringLiteral("Back.dll"));
        // The empty key makes the new file plain although the first one was encrypted. Rows and
        // structure must still be equal, since neither depends on the encryption.
        QVERIFY2(CopyServerToFile(server, back, QByteArray(), &report, &error), qPrintable(error));
        QCOMPARE(dumpFile(back, QByteArray()), original);
        QCOMPARE(fileShape(back, QByteArray()), fileShape(app.dataFile(QStringLiteral("Data.dll")), kKey));
        QCOMPARE(report.totalSum, kSum);
        // Nothing but the finished file may remain, so a working copy or journal left beside it
        // fails the test.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{QStringLiteral("Back.dll")});

        {
            SqlConnection c(SqlConnection::Role::Shared, onServer(server));
            // Receipt 10 follows from the counter at 9, which had to travel with the rows. Payer 5
            // follows the four copied ones.
            QCOMPARE(
                c.insert(QStringLiteral("insert into tb_ReceiptMain (ReceiptNO) values (?)"), {"NO0010"}),
                10);
            QCOMPARE(c.insert(QStringLiteral("insert into tb_Payer (Name) values (?)"), {"新"}), 5);
        }
        // The file came from the server before receipt 10 was added there, so it counts on from 9
        // by itself and gives 10 as well.
        SqlConnection c(SqlConnection::Role::Shared, onFile(back, QByteArray()));
        QCOMPARE(c.insert(QStringLiteral("insert into tb_ReceiptMain (ReceiptNO) values (?)"), {"NO0010"}),
                 10);
        QCOMPARE(c.pragmaInteger("user_version"), qint64(SchemaVersion));
    }

    // A target that is not new is refused before anything is written.
    void refusesATargetInUse() {
        TestAppFolder app;
        fill();
        const ServerSettings server = emptyDatabase();
        QString report, error;
        // The target already has its tables and one payer. The dump taken afterwards must come
        // back unchanged, which also shows that the refused copy did not clear the existing rows.
        QVERIFY2(CreateServerSchema(server, false, &report, &error), qPrintable(error));
        {
            SqlConnection c(SqlConnection::Role::Shared, onServer(server));
            c.exec(QStringLiteral("insert into tb_Payer (Name) values (?)"), {QStringLiteral("已有")});
        }
        const QStringList held = dumpServer(server);
        DatabaseCopyReport copied;
        QVERIFY(!CopyFileToServer(app.dataFile(QStringLiteral("Data.dll")), kKey, server, &copied, &error));
        QVERIFY2(error.contains(QStringLiteral("已经有收据表")) &&
                     error.contains(QStringLiteral("没有做任何改动")),
                 qPrintable(error));
        QCOMPARE(dumpServer(server), held);

        const QString file = app.dataFile(QStringLiteral("Data.dll"));
        const QStringList before = dumpFile(file, kKey);
        // The other direction: the existing Data.dll is itself the target. The message has to tell
        // the user to move it elsewhere, and the file keeps its rows.
        QVERIFY(!CopyServerToFile(server, file, kKey, &copied, &error));
        QVERIFY2(error.contains(QStringLiteral("已存在")) && error.contains(QStringLiteral("移到别处")),
                 qPrintable(error));
        QCOMPARE(dumpFile(file, kKey), before);
    }

    // A copy that fails at any point, or whose target disagrees with the source when checked, leaves no
    // table on the server and no file, and says which table and figures disagreed.
    void failedCopyLeavesNothing_data() {
        QTest::addColumn<bool>("toServer");
        QTest::addColumn<QString>("sourceChange");
        // Holds a statement run on the target after the copying and before the check, so it
        // imitates a copy that went wrong unnoticed. sourceChange spoils the source beforehand
        // instead.
        QTest::addColumn<QString>("beforeCheck");
        QTest::addColumn<QString>("said");
        const QString rows = QStringLiteral("tb_Payer 表在源数据库中有 4 行，复制后有 3 行");
        // Setting 1234.56 to 1234.50 takes 0.06 off the sum, from 100000001229.06 to
        // 100000001229.00. The number of amounts stays 4, so only the comparison of sums can
        // notice this.
        const QString sum =
            QStringLiteral("合计在源数据库中为 %1（4 行），复制后为 100000001229.00（4 行）").arg(kSum);
        for (const bool toServer : {true, false}) {
            const char* way = toServer ? "to server: " : "to file: ";
            QTest::addRow("%srows", way)
                << toServer << QString() << QStringLiteral("delete from tb_Payer where Id = 2") << rows;
            QTest::addRow("%ssum", way)
                << toServer << QString()
                << QStringLiteral("update tb_ReceiptMain set Total = '1234.50' where Id = 1") << sum;
        }
        // SQLite stores text in a whole-number column without complaint, but the server's column
        // cannot take it. The message has to name the table, row, column and value, so that the
        // user can find the entry and correct it.
        QTest::newRow("to server: not a whole number")
            << true << QStringLiteral("update tb_ReceiptMain set PrintTimes = 'abc' where Id = 5")
            << QString()
            << QStringLiteral("tb_ReceiptMain 表中Id 为 5 的一行的 PrintTimes 列不是整数（abc）");
        // The cast stores the bytes as text without checking them. The byte ff never occurs in
        // UTF-8, so here the server itself rejects the value, and its message, which names the
        // encoding, has to reach the user.
        QTest::newRow("to server: the server refuses a value")
            << true << QStringLiteral("insert into tb_Remark (Name) values (cast(x'41e4b8ff42' as text))")
            << QString() << QStringLiteral("UTF8");
    }
    void failedCopyLeavesNothing() {
        QFETCH(bool, toServer);
        QFETCH(QString, sourceChange);
        QFETCH(QString, beforeCheck);
        QFETCH(QString, said);
        TestAppFolder app;
        fill();
        // This has to come before the copy, since it changes the file that is then read as the
        // source.
        if (!sourceChange.isEmpty())
            Db::exec(sourceChange);
        const ServerSettings server = emptyDatabase();
        const QString file = app.dataFile(QStringLiteral("Data.dll"));
        DatabaseCopyReport report;
        QString error;
        if (toServer) {
            QVERIFY(!CopyFileToServer(file, kKey, server, &report, &error, {beforeCheck}));
            QVERIFY2(error.contains(said) && error.contains(QStringLiteral("没有任何改动")),
                     qPrintable(error));
            // Not even empty tables or the version table may remain; otherwise the next attempt
            // would be refused as a target in use.
            QCOMPARE(serverTables(server), QStringList());
            return;
        }
        // For the way back the server first needs good data, so this copy runs without a
        // disturbing statement and has to succeed.
        QVERIFY2(CopyFileToServer(file, kKey, server, &report, &error), qPrintable(error));
        // The database is closed before its file is renamed, because Windows does not rename a
        // file that is held open. The rename frees the name Data.dll; with the file in place the
        // copy would be refused for that reason and never reach the check.
        CloseDatabase();
        QVERIFY(QFile::rename(file, file + QStringLiteral(".old")));
        QVERIFY(!CopyServerToFile(server, file, kKey, &report, &error, {beforeCheck}));
        QVERIFY2(error.contains(said) && error.contains(QStringLiteral("没有建立数据库文件")),
                 qPrintable(error));
        // The pattern ends in a star so that working files named after Data.dll are found as well.
        // Just the renamed source may be left.
        QCOMPARE(QDir(app.dataFile(QString())).entryList({QStringLiteral("Data.dll*")}, QDir::Files),
                 QStringList{QStringLiteral("Data.dll.old")});
    }

    // kelvane-initdb --copy-to-server and --copy-from-server on a program folder whose Config.ini names the
    // server while the program still works on its file: the report once, DBMode left to the
    // administrator, a second copy and an existing Data.dll refused.
    void commandLine() {
        TestAppFolder app;
        fill();
        const ServerSettings server = emptyDatabase();
        // The settings name the server but keep the mode Local, so the program goes on using its
        // file and the tool can find both sides of the copy.
        QVERIFY(WriteServerSettings(DbMode::Local, server));
        const QString file = app.dataFile(QStringLiteral("Data.dll"));
        const QStringList original = dumpFile(file, kKey);
        // Keeps standard output and error apart, because the report belongs to the first and
        // refusals to the second. The folder is added as the last argument.
        auto initdb = [&](const QStringList& args) {
            QProcess p;
            p.start(QStringLiteral(KELVANE_INITDB), args + QStringList{app.path()});
            p.waitForFinished(60000);
            return std::make_tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                                   QString::fromUtf8(p.readAllStandardError()));
        };
        const QString toServer = QStringLiteral("--copy-to-server"),
                      fromServer = QStringLiteral("--copy-from-server");

        auto [code, out, err] = initdb({toServer});
        QVERIFY2(code == 0, qPrintable(err));
        QCOMPARE(out.count(QStringLiteral("已复制 tb_ReceiptMain 5 行")), 1);
        QVERIFY2(out.contains(kSum) && out.contains(QStringLiteral("DBMode=Server")), qPrintable(out));
        // The copy does not switch the program over. The output mentions DBMode=Server, and the
        // stored mode is still Local.
        QCOMPARE(CurrentDbMode(), DbMode::Local);
        QCOMPARE(dumpServer(server), original);

        // The second run meets the tables made by the first. It ends with 1, explains itself on
        // the error channel and prints no report.
        std::tie(code, out, err) = initdb({toServer});
        QVERIFY2(code == 1 && err.contains(QStringLiteral("已经有收据表")) && out.isEmpty(), qPrintable(err));
        // Refused because Data.dll is still in its place. Once the file is renamed below, the same
        // command succeeds.
        std::tie(code, out, err) = initdb({fromServer});
        QVERIFY2(code == 1 && err.contains(QStringLiteral("移到别处")), qPrintable(err));

        CloseDatabase();
        QVERIFY(QFile::rename(file, file + QStringLiteral(".old")));
        std::tie(code, out, err) = initdb({fromServer});
        QVERIFY2(code == 0, qPrintable(err));
        QCOMPARE(out.count(QStringLiteral("已复制 tb_ReceiptMain 5 行")), 1);
        // The copy that went to the server and back equals the dump taken before the first step.
        // Reading it with kKey also shows that the tool used the folder's key without being given
        // one.
        QCOMPARE(dumpFile(file, kKey), original);
        QFile copied(file);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QVERIFY(!copied.read(16).startsWith("SQLite format 3")); // encrypted with the folder's key

        // Asking for both directions at once is a usage error, code 2, and not a failed copy, code
        // 1.
        QCOMPARE(std::get<0>(initdb({toServer, fromServer})), 2);
    }
};

// A QCoreApplication is enough for these tests, and emptyDatabase takes the process id from it.
QTEST_GUILESS_MAIN(TestDatabaseCopy)
#include "tst_databasecopy.moc"
