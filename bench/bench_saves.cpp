// Desks saving new receipts at the same time on one server database: each desk a process of its own
// saving as the entry window does (the number shown, then ReceiptStore::create, which numbers the
// receipt by the stored rule and remembers the payer in one transaction). Beside it, as yardsticks on
// the same server, pgbench with as many clients doing single-row insert transactions of the same row,
// and doing the save's own statements. The server comes from the environment, named as
// tests/support/pg-cluster.sh's env file names it:
//
//   bash tests/support/pg-cluster.sh start savebench
//   (set -a; . <the cluster's folder>/env; build/bench/bin/bench_saves [seconds] [desks])
//   bash tests/support/pg-cluster.sh stop savebench
//
// 10 seconds and 3 desks unless given. The databases kelvane_savebench and kelvane_savebench_pgbench are
// made afresh there.
#include "receipt/AmountCapital.h"
#include "receipt/AmountInput.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptNo.h"
#include "receipt/ReceiptStore.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Clock.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/Schema.h"
#include "storage/ServerSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void stop(const QString& why) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    std::exit(1);
}

const QString GoFile = QStringLiteral("go");

TReceiptMain sampleReceipt(int i) {
    TReceiptMain r;
    r.Selected = QStringLiteral("0");
    r.Status = StatusValid;
    r.ReceiptDate = FormatDateTime(Now());
    r.Payer = QStringLiteral("北京某某科技有限公司%1").arg(i % 20);
    r.Paytype = QStringLiteral("现金");
    r.Reason1 = QStringLiteral("物业费");
    r.Reason2 = QStringLiteral("2024年第二季度");
    r.Creator = QStringLiteral("收款员");
    r.Payee = QStringLiteral("收款人");
    r.PrintTimes = QStringLiteral("0");
    FillReceiptAmount(r, Fen{12345 + i}, CapitalSimplifiedAmount);
    return r;
}

// One desk: connected before the start, then saving until `seconds` have passed since it.
int runDesk(const QString& folder, double seconds) {
    AppPaths::setBaseDir(folder);
    NextReceiptNo();
    std::printf("ready\n");
    std::fflush(stdout);
    while (!QFile::exists(QDir(folder).filePath(GoFile)))
        QThread::msleep(1);
    QElapsedTimer t;
    t.start();
    int saves = 0, failed = 0;
    for (int i = 0; double(t.nsecsElapsed()) / 1e9 < seconds; ++i) {
        TReceiptMain r = sampleReceipt(i);
        r.ReceiptNO = NextReceiptNo();
        const Outcome outcome = ReceiptStore::create(r);
        if (outcome.isDone()) {
            ++saves;
        } else {
            ++failed;
            std::fprintf(stderr, "%s\n", qPrintable(outcome.message));
        }
    }
    std::printf("%d %d\n", saves, failed);
    return 0;
}

ServerSettings serverFromEnvironment() {
    ServerSettings server;
    server.host = qEnvironmentVariable("host");
    server.port = qEnvironmentVariableIntValue("port");
    server.user = qEnvironmentVariable("user");
    server.database = qEnvironmentVariable("database", QStringLiteral("postgres"));
    server.sslMode = QStringLiteral("disable");
    if (server.host.isEmpty() || server.port <= 0 || server.user.isEmpty())
        stop(QStringLiteral("usage: (set -a; . <cluster>/env; bench_saves [seconds] [desks])"));
    return server;
}

// A fresh database `name` on the server holding our tables and first rows; its settings.
ServerSettings freshDatabase(const ServerSettings& server, const QString& name) {
    try {
        ConnectionSettings admin;
        admin.mode = DbMode::Server;
        admin.server = server;
        SqlConnection c(SqlConnection::Role::Setup, admin);
        c.exec(QStringLiteral("drop database if exists %1 with (force)").arg(name).toUtf8().constData());
        c.exec(QStringLiteral("create database %1").arg(name).toUtf8().constData());
    } catch (const DbError& e) {
        stop(e.message());
    }
    ServerSettings made = server;
    made.database = name;
    QString report, error;
    if (!CreateServerSchema(made, false, &report, &error))
        stop(error);
    return made;
}

QString quoted(const QVariant& v) {
    if (v.isNull())
        return QStringLiteral("null");
    if (v.typeId() == QMetaType::LongLong)
        return QString::number(v.toLongLong());
    return u'\'' + v.toString().replace(u'\'', QStringLiteral("''")) + u'\'';
}

// The program's insert with the sample receipt's values written in, its number from pgbench's :n.
QString insertStatement() {
    TReceiptMain r = sampleReceipt(0);
    r.ReceiptNO = QStringLiteral("@number@");
    const QVariantList values = ReceiptInsertValues(r);
    QString out;
    int v = 0;
    for (const QChar c : ReceiptInsertSql())
        out += c == u'?' ? quoted(values.value(v++)) : c == u'\n' ? QString(u' ') : QString(c);
    return out.replace(QStringLiteral("'@number@'"), QStringLiteral("'PB' || :n"));
}

// pgbench's transactions per second for `script` with `clients` clients.
double pgbench(const ServerSettings& s, const QString& script, int clients, double seconds) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("pgbench"),
            {QStringLiteral("-n"), QStringLiteral("-c"), QString::number(clients), QStringLiteral("-j"),
             QString::number(clients), QStringLiteral("-T"), QString::number(qMax(1, qRound(seconds))),
             QStringLiteral("-f"), script, QStringLiteral("-h"), s.host, QStringLiteral("-p"),
             QString::number(s.port), QStringLiteral("-U"), s.user, s.database});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        stop(QStringLiteral("pgbench failed"));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const auto m = QRegularExpression(QStringLiteral("tps = ([0-9.]+)")).match(out);
    if (!m.hasMatch())
        stop(QStringLiteral("pgbench said no tps:\n") + out);
    return m.captured(1).toDouble();
}

void writeScript(const QString& path, const QStringList& lines) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(lines.join(u'\n').toUtf8() + '\n') < 0)
        stop(f.errorString());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--desk"))
        return runDesk(args[2], args[3].toDouble());
    const double seconds = args.size() > 1 ? args[1].toDouble() : 10.0;
    const int desks = args.size() > 2 ? args[2].toInt() : 3;
    if (seconds <= 0 || desks <= 0)
        stop(QStringLiteral("usage: (set -a; . <cluster>/env; bench_saves [seconds] [desks])"));
    const ServerSettings server = serverFromEnvironment();
    // Our connections, the desks' and pgbench take the password from here.
    qputenv("PGPASSWORD", qgetenv("password"));

    QTemporaryDir dir;
    QString error;
    if (!LayOutDataFolder(dir.path(), false, QString(), &error))
        stop(error);
    AppPaths::setBaseDir(dir.path());
    const ServerSettings ours = freshDatabase(server, QStringLiteral("kelvane_savebench"));
    if (!WriteServerSettings(DbMode::Server, ours))
        stop(QStringLiteral("cannot write the settings"));

    std::vector<std::unique_ptr<QProcess>> copies;
    for (int i = 0; i < desks; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(app.applicationFilePath(), {QStringLiteral("--desk"), dir.path(), QString::number(seconds)});
        if (!p->waitForReadyRead(30000) || !p->readLine().startsWith("ready"))
            stop(QStringLiteral("a desk did not start"));
        copies.push_back(std::move(p));
    }
    QElapsedTimer t;
    t.start();
    {
        QFile go(QDir(dir.path()).filePath(GoFile));
        if (!go.open(QIODevice::WriteOnly))
            stop(go.errorString());
    }
    int saves = 0, failed = 0;
    for (auto& p : copies) {
        if (!p->waitForFinished(-1) || p->exitCode() != 0)
            stop(QStringLiteral("a desk failed"));
        const QList<QByteArray> counts = p->readAllStandardOutput().trimmed().split(' ');
        saves += counts.value(0).toInt();
        failed += counts.value(1).toInt();
    }
    const double took = double(t.nsecsElapsed()) / 1e9;
    const TQuery check = Db::query(
        QStringLiteral("select count(*), count(*) - count(distinct ReceiptNO) from tb_ReceiptMain"));
    const qint64 stored = check.rows[0].value(0).toLongLong();
    const qint64 duplicates = check.rows[0].value(1).toLongLong();
    CloseDatabase();

    // The yardsticks, on a database of their own with the same tables and first rows.
    const ServerSettings theirs = freshDatabase(server, QStringLiteral("kelvane_savebench_pgbench"));
    const QString insert = insertStatement();
    const QString insertScript = dir.filePath(QStringLiteral("insert.sql"));
    writeScript(insertScript, {QStringLiteral("\\set n random(1, 1000000000)"), insert + u';'});
    // What one save sends: the number shown, then the transaction (the writers' turn, the rule, the
    // number's check, the insert, the running number read and moved on, the payer looked up, and the
    // audit trail's row: the receipt read back whole, the last seal, the new row).
    const QString saveScript = dir.filePath(QStringLiteral("save.sql"));
    writeScript(
        saveScript,
        {QStringLiteral("\\set n random(1, 1000000000)"), QStringLiteral("select * from tb_ReceiptNO;"),
         QStringLiteral("begin;"), QStringLiteral("select pg_advisory_xact_lock(20180520);"),
         QStringLiteral("select * from tb_ReceiptNO;"),
         QStringLiteral("select ReceiptNO from tb_ReceiptMain where ReceiptNO = 'PB' || :n limit 1;"),
         insert + QStringLiteral(" returning Id \\gset"),
         QStringLiteral("select BeginNum from tb_ReceiptNO;"),
         QStringLiteral("update tb_ReceiptNO set BeginNum = lpad((BeginNum::bigint + 1)::text, 4, '0');"),
         QStringLiteral("select Id from tb_Payer where Name = '北京某某科技有限公司0' limit 1;"),
         QStringLiteral("select * from tb_ReceiptMain where Id = :id;"),
         QStringLiteral("select Id, Hash from tb_Audit order by Id desc limit 1;"),
         QStringLiteral("insert into tb_Audit (ActionTime, UserName, PCName, Action, ReceiptId, ReceiptNO, "
                        "After, Hash) select now()::text, '收款员', 'pgbench', '新增收据', Id, ReceiptNO, "
                        "row_to_json(r)::text, md5(ReceiptNO) from tb_ReceiptMain r where Id = :id;"),
         QStringLiteral("commit;")});
    const double insertTps = pgbench(theirs, insertScript, desks, seconds);
    const double saveTps = pgbench(theirs, saveScript, desks, seconds);

    std::printf("%d desks saving for %.1f s: %d saves (%lld stored), %d failed, %lld duplicate numbers\n",
                desks, took, saves, stored, failed, duplicates);
    std::printf("  saves per second, all desks:                    %8.1f\n", saves / took);
    std::printf("pgbench, %d clients, %.0f s each:\n", desks, seconds);
    std::printf("  single-row insert transactions per second:      %8.1f\n", insertTps);
    std::printf("  the save's statements, transactions per second: %8.1f\n", saveTps);
    return 0;
}
