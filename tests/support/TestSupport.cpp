/*
 * Gives tests a throwaway data folder or PostgreSQL database, ways to make writes fail, and short
 * readers for what a statement left behind. TestAppFolder closes the shared connection, lays out a
 * folder and points AppPaths at it; in a server run it also creates a database and stores its
 * settings there. The base folder, the shared connection and DBPwdEmpty belong to the whole
 * process, so the folder must exist before SQL runs or a HeldDatabase is made. Server details come
 * from an env file that a shell script leaves in the temp folder.
 */
#include "support/TestSupport.h"

#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/Migrations.h"
#include "storage/Schema.h"
#include "storage/ServerSettings.h"

#include <QDir>
#include <QProcess>

#include <QtTest>
#include <libpq-fe.h>

bool TestingOnServer() {
    return qEnvironmentVariable("KELVANE_TEST_ENGINE") == QLatin1String("server");
}

namespace {
// Our tables in a database of their own on the throwaway server, named in the folder's settings.
QString layOutOnServer(const QString& folder) {
    // Process number plus counter keep names apart between test programs running side by side and
    // between folders of one program: the second folder of process 4711 gets kv_4711_2.
    static int made = 0;
    const ThrowawayServer server = TestServer();
    if (!server.ok)
        return QStringLiteral("no test server: run through ctest, which starts one");
    ServerSettings settings;
    const QString name = QStringLiteral("kv_%1_%2").arg(QCoreApplication::applicationPid()).arg(++made);
    // Bare, so that the database is still empty when CreateServerSchema lays out the tables.
    QString error = CreateServerDatabase(server, name, &settings, true);
    if (!error.isEmpty())
        return error;
    // The constructor points AppPaths at the folder only after this function returns, so the
    // settings below need it pointed there for the moment.
    const AppPaths::ScopedBaseDir pointed(folder);
    QString report;
    // The order matters: password and settings are stored before the schema is made, and the first
    // failure skips the rest. WriteServerSettings gives no text of its own, hence the fallback
    // message.
    if (!StoreServerPassword(settings, server.password, &error) ||
        !WriteServerSettings(DbMode::Server, settings) ||
        !CreateServerSchema(settings, false, &report, &error))
        return error.isEmpty() ? QStringLiteral("cannot write the settings") : error;
    return {};
}
} // namespace

TestAppFolder::TestAppFolder(bool plain) {
    // A connection left from an earlier folder would otherwise go on serving its old database.
    CloseDatabase();
    QString error;
    m_ok = m_dir.isValid() && LayOutDataFolder(m_dir.path(), plain, QString(), &error);
    if (m_ok && TestingOnServer()) {
        error = layOutOnServer(m_dir.path());
        m_ok = error.isEmpty();
    }
    if (!m_ok)
        qWarning("test folder: %s", qPrintable(error));
    // Done even after a failure, since a constructor returns nothing; the test has to ask ok().
    AppPaths::setBaseDir(m_dir.path());
    DBPwdEmpty = plain;
}

TestAppFolder::~TestAppFolder() {
    // The body runs before m_dir is destroyed and deletes the folder, so the database file is
    // closed by then.
    CloseDatabase();
    AppPaths::setBaseDir(QString());
    DBPwdEmpty = false;
}

QString TestAppFolder::dataFile(const QString& name) const {
    return QDir(m_dir.path()).filePath("Data/" + name);
}

int FakeMessages::count(const QString& kind) const {
    int n = 0;
    for (const auto& s : shown)
        n += s.kind == kind;
    return n;
}

// Uses the settings current at this moment, so a TestAppFolder must be in place first. The second
// connection is what makes our own writes meet a foreign lock.
HeldDatabase::HeldDatabase()
    : m_other(std::make_unique<SqlConnection>(SqlConnection::Role::Shared, CurrentConnectionSettings())) {
    if (m_other->isServer()) {
        // Another desk in the middle of a change: its transaction holds the writers' turn and every table
        // against writes; reading goes on.
        m_other->begin();
        // In PostgreSQL an exclusive table lock conflicts with the lock that inserts and updates
        // take, but not with that of a plain select. It lasts until the transaction ends, hence
        // begin() first.
        QStringList tables{QStringLiteral("tb_ReceiptMain"), QStringLiteral("tb_ReceiptNO"),
                           QStringLiteral("tb_User"), QStringLiteral("tb_Translate")};
        for (const char* table : BaseDataTables)
            tables << QString::fromLatin1(table);
        m_other->exec(QStringLiteral("lock table %1 in exclusive mode").arg(tables.join(u',')));
    } else {
        // EXCLUSIVE takes the lock at once; a plain BEGIN would wait for the first statement that
        // needs it.
        m_other->exec("BEGIN EXCLUSIVE");
    }
    SetBusyWait([](int) { return false; });
}

HeldDatabase::~HeldDatabase() {
    // Puts the normal waiting back for later tests; the rollback then frees the locks.
    SetBusyWait({});
    m_other->rollback();
}

// No row gives an empty text and NULL gives "<null>", so a test can tell the two apart.
QString ScalarText(const QString& sql, const QVariantList& params) {
    const TQuery q = Db::query(sql, params);
    if (q.isEmpty())
        return QString();
    const QVariant v = q.rows.first().value(0);
    return v.isNull() ? QStringLiteral("<null>") : v.toString();
}

void RefuseWrites(const QString& table, const QString& event, const QString& message,
                  const QString& condition) {
    // Numbered names let one test refuse several kinds of writes in the same database.
    static int made = 0;
    const QString name = QStringLiteral("refuse_%1").arg(++made);
    if (TestingOnServer()) {
        // PostgreSQL triggers need a function, which gets the same name as its trigger. Returning
        // new lets a row through when the condition does not hold.
        Db::exec(
            QStringLiteral("create function %1() returns trigger language plpgsql as $$ begin if %2 then "
                           "raise exception '%3'; end if; return new; end $$")
                .arg(name, condition.isEmpty() ? QStringLiteral("true") : condition, message));
        Db::exec(QStringLiteral("create trigger %1 before %2 on %3 for each row execute function %1()")
                     .arg(name, event, table));
        return;
    }
    // SQLite keeps the body in the trigger itself; raise(abort) undoes the failing statement and
    // hands over the message.
    Db::exec(QStringLiteral("create trigger %1 before %2 on %3 %4 begin select raise(abort, '%5'); end")
                 .arg(name, event, table,
                      condition.isEmpty() ? QString() : QStringLiteral("when ") + condition, message));
}

QStringList ColumnTexts(const QString& sql, const QVariantList& params) {
    QStringList texts;
    for (const QVariantList& row : Db::query(sql, params).rows)
        texts << (row.value(0).isNull() ? QStringLiteral("<null>") : row.value(0).toString());
    return texts;
}

QFileInfoList FuzzInputs(const QString& target) {
    const QString root = qEnvironmentVariable("KELVANE_SOURCE_DIR");
    QFileInfoList files;
    if (root.isEmpty())
        return files;
    // A folder that does not exist lists no files, so a target without regressions is no error.
    for (const QString& folder : {QStringLiteral("fuzz/seeds/"), QStringLiteral("fuzz/regressions/")})
        files += QDir(QDir(root).filePath(folder + target)).entryInfoList(QDir::Files);
    return files;
}

namespace {
// The server that tests/support/pg-cluster.sh started under `name`, as its env file names it.
ThrowawayServer clusterServer(const QString& name) {
    ThrowawayServer server;
    QFile env(QDir(QDir::tempPath()).filePath(name + QStringLiteral("/env")));
    if (name.isEmpty() || !env.open(QIODevice::ReadOnly))
        return server;
    QHash<QString, QString> values;
    for (const QByteArray& line : env.readAll().split('\n')) {
        // Cut at the first "=" only, so "password=a=b" keeps "a=b" as its value; blank lines and
        // lines without a key are skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    server.settings.host = values.value(QStringLiteral("host"));
    server.settings.port = values.value(QStringLiteral("port")).toInt();
    server.settings.database = values.value(QStringLiteral("database"));
    server.settings.user = values.value(QStringLiteral("user"));
    server.settings.sslMode = QStringLiteral("disable");
    server.password = values.value(QStringLiteral("password"));
    // A missing or unreadable port becomes 0, so a half-written env file leaves ok false.
    server.ok = server.settings.port > 0 && !server.password.isEmpty();
    return server;
}
} // namespace

ThrowawayServer TestServer() {
    return clusterServer(qEnvironmentVariable("KELVANE_PG_CLUSTER"));
}

// Named after the shared server, whose removal after the last test removes this one too, should its
// test crash before it could.
OwnServer::OwnServer()
    : m_name(QStringLiteral("%1-own-%2")
                 .arg(qEnvironmentVariable("KELVANE_PG_CLUSTER", QStringLiteral("kelvane-pg")))
                 .arg(QCoreApplication::applicationPid())) {
    // When the start fails, m_server keeps its default and ok stays false.
    if (script(QStringLiteral("start")))
        m_server = clusterServer(m_name);
}

OwnServer::~OwnServer() {
    script(QStringLiteral("stop"));
}

bool OwnServer::pause() {
    return script(QStringLiteral("pause"));
}

bool OwnServer::resume() {
    return script(QStringLiteral("resume"));
}

bool OwnServer::script(const QString& action) const {
    const QString source = qEnvironmentVariable("KELVANE_SOURCE_DIR");
    if (source.isEmpty())
        return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("bash"),
            {QDir(source).filePath(QStringLiteral("tests/support/pg-cluster.sh")), action, m_name});
    // Waits at most two minutes; a timeout, a crash and a non-zero exit code all count as failure.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

namespace {
// Runs the statements one by one over a libpq connection of its own and stops at the first error.
// Each goes in its own call because PostgreSQL refuses to create or drop a database inside a
// transaction block.
QString runOnServer(const ServerSettings& s, const QString& password, const QStringList& statements) {
    // The arrays below hold bare pointers into these byte arrays, which must therefore outlive the
    // connect call.
    const QByteArray host = s.host.toUtf8(), port = QByteArray::number(s.port), db = s.database.toUtf8(),
                     user = s.user.toUtf8(), pass = password.toUtf8();
    const char* keys[] = {"host", "port", "dbname", "user", "password", "sslmode", nullptr};
    const char* values[] = {host.constData(), port.constData(), db.constData(), user.constData(),
                            pass.constData(), "disable",        nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    QString error;
    if (PQstatus(conn) != CONNECTION_OK)
        error = QString::fromUtf8(PQerrorMessage(conn));
    for (const QString& statement : statements) {
        if (!error.isEmpty())
            break;
        PGresult* r = PQexec(conn, statement.toUtf8().constData());
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
            error = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
    }
    // Needed after a failed connect too, as libpq still hands out an object to free.
    PQfinish(conn);
    return error;
}
} // namespace

// Connects to the server's own database first, since a session cannot drop the one it is in.
// *settings is written only once the new database exists.
QString CreateServerDatabase(const ThrowawayServer& server, const QString& name, ServerSettings* settings,
                             bool bare) {
    // The name is the test's own constant.
    QString error = runOnServer(server.settings, server.password,
                                {QStringLiteral("drop database if exists %1 with (force)").arg(name),
                                 QStringLiteral("create database %1").arg(name)});
    if (!error.isEmpty())
        return error;
    *settings = server.settings;
    settings->database = name;
    if (bare)
        return {};
    // A second connection is needed because a PostgreSQL session stays in the database it opened.
    return runOnServer(*settings, server.password,
                       {QStringLiteral("create table kelvane_schema (version integer not null)"),
                        QStringLiteral("insert into kelvane_schema values (%1)").arg(SchemaVersion)});
}
