// Copying an encrypted file of receipts to a server database (kelvane-initdb --copy-to-server), against
// psql's \copy of the same rows from a CSV file into an identical table on the same server. The server
// comes from the environment, named as tests/support/pg-cluster.sh's env file names it:
//
//   bash tests/support/pg-cluster.sh start copybench
//   (set -a; . <the cluster's folder>/env; build/bench/bin/bench_copy 1000000)
//   bash tests/support/pg-cluster.sh stop copybench
//
// The number of receipts is the first argument, else KELVANE_BENCH_RECEIPTS, else 1,000,000. The
// databases kelvane_copybench and kelvane_copybench_psql are made afresh there.
#include "BenchReceipts.h"
#include "storage/Database.h"
#include "storage/DatabaseCopy.h"
#include "storage/Migrations.h"
#include "storage/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

// N receipts as desks write them, and the same rows as CSV for psql.
void fill(const QString& file, qint64 count) {
    sqlite3* db = OpenBenchDatabase(file);
    InsertBenchReceipts(db, count);

    // The same rows as CSV for psql: NULL unquoted and empty, every text quoted, so that empty stays empty.
    QFile csv(file + QStringLiteral(".csv"));
    if (!csv.open(QIODevice::WriteOnly))
        BenchStop(csv.errorString());
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select * from tb_ReceiptMain order by Id", -1, &st, nullptr);
    QByteArray line;
    while (sqlite3_step(st) == SQLITE_ROW) {
        line.clear();
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            if (c)
                line += ',';
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                line += QByteArray::number(sqlite3_column_int64(st, c));
                break;
            default:
                line += '"' +
                        QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                   sqlite3_column_bytes(st, c))
                            .replace('"', "\"\"") +
                        '"';
            }
        }
        line += '\n';
        csv.write(line);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

QString runOn(const ServerSettings& s, const QString& database, const QString& sql) {
    const QByteArray host = s.host.toUtf8(), port = QByteArray::number(s.port), db = database.toUtf8(),
                     user = s.user.toUtf8();
    const char* keys[] = {"host", "port", "dbname", "user", "sslmode", nullptr};
    const char* values[] = {host.constData(), port.constData(), db.constData(),
                            user.constData(), "disable",        nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    QString error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(conn));
    } else {
        PGresult* r = PQexec(conn, sql.toUtf8().constData());
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
            error = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
    }
    PQfinish(conn);
    return error;
}

double psql(const ServerSettings& s, const QString& database, const QString& command) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                     QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), s.host,
                                     QStringLiteral("-p"), QString::number(s.port), QStringLiteral("-U"),
                                     s.user, QStringLiteral("-d"), database, QStringLiteral("-c"), command});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        BenchStop(QStringLiteral("psql failed: ") + command);
    return seconds(t);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 count = 1000000;
    if (argc > 1)
        count = QByteArray(argv[1]).toLongLong();
    else if (qEnvironmentVariableIsSet("KELVANE_BENCH_RECEIPTS"))
        count = qEnvironmentVariableIntValue("KELVANE_BENCH_RECEIPTS");
    ServerSettings server;
    server.host = qEnvironmentVariable("host");
    server.port = qEnvironmentVariableIntValue("port");
    server.user = qEnvironmentVariable("user");
    server.sslMode = QStringLiteral("disable");
    const QString admin = qEnvironmentVariable("database", QStringLiteral("postgres"));
    if (server.host.isEmpty() || server.port <= 0 || server.user.isEmpty() || count <= 0)
        BenchStop(QStringLiteral("usage: (set -a; . <cluster>/env; bench_copy [receipts])"));
    // libpq and psql both take the password from here.
    qputenv("PGPASSWORD", qgetenv("password"));

    QTemporaryDir dir;
    QString error;
    if (!LayOutDataFolder(dir.path(), false, QString(), &error))
        BenchStop(error);
    const QString file = dir.filePath(QStringLiteral("Data/Data.dll"));
    QElapsedTimer t;
    t.start();
    fill(file, count);
    std::printf("filled %lld receipts in %.1f s\n", count, seconds(t));

    const QString ours = QStringLiteral("kelvane_copybench"),
                  theirs = QStringLiteral("kelvane_copybench_psql");
    for (const QString& database : {ours, theirs})
        for (const QString& sql : {QStringLiteral("drop database if exists %1 with (force)").arg(database),
                                   QStringLiteral("create database %1").arg(database)})
            if (const QString e = runOn(server, admin, sql); !e.isEmpty())
                BenchStop(e);
    const QStringList statements = TableStatements(DbMode::Server);
    if (const QString e = runOn(server, theirs, statements.first()); !e.isEmpty())
        BenchStop(e);
    // The yardstick builds the same indexes as the copy: the tables' own and the later versions' (the
    // search index, whose function and extension come first).
    QStringList laterIndexes;
    for (int version = 1; version < SchemaVersion; ++version)
        for (const char* const* statement = ServerSchemaStep(version); *statement; ++statement) {
            const QString text = QString::fromUtf8(*statement);
            if (text.startsWith(QLatin1String("create index")))
                laterIndexes << text;
            else if (!text.contains(QLatin1String("trigger")))
                if (const QString e = runOn(server, theirs, text); !e.isEmpty())
                    BenchStop(e);
        }

    server.database = ours;
    DatabaseCopyReport report;
    t.restart();
    if (!CopyFileToServer(file, DefaultDatabaseKey().toUtf8(), server, &report, &error))
        BenchStop(error);
    const double copy = seconds(t);
    std::printf("%s\n", qPrintable(report.text()));

    const double load =
        psql(server, theirs,
             QStringLiteral("\\copy tb_ReceiptMain from '%1' with (format csv)").arg(file + ".csv"));
    QStringList indexes;
    for (const QString& statement : statements)
        if (statement.startsWith(QLatin1String("create index")))
            indexes << statement;
    const double indexed = psql(server, theirs, (indexes + laterIndexes).join(QStringLiteral("; ")));
    std::printf("copy to server (read, load, index, check): %.2f s for %lld receipts\n", copy, count);
    std::printf("psql \\copy of the same rows from CSV:      %.2f s (%.2f s with the same indexes)\n", load,
                load + indexed);
    return 0;
}
