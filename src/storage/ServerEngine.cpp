// A PostgreSQL server shared by every desk of an office, through libpq.
#include "storage/Migrations.h"
#include "storage/Schema.h"
#include "storage/SqlEngine.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <libpq-fe.h>
#include <poll.h>

std::function<void(int)>& CommitSentHook() {
    static std::function<void(int)> hook;
    return hook;
}

namespace {

// Type numbers of the server's built-in types (pg_type.oid).
enum : Oid {
    BoolOid = 16,
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    OidOid = 26,
    Float4Oid = 700,
    Float8Oid = 701,
    NumericOid = 1700
};

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;
Result adopt(PGresult* r) {
    return Result(r, &PQclear);
}

// The server's message of a failed result or connection, led by what a cashier can act on. A statement
// given up while it waited for another desk is said as the wait it was, not as a cancel.
QString serverMessage(PGconn* conn, const PGresult* r, bool gaveUp) {
    QString text = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    const QByteArray state = r ? QByteArray(PQresultErrorField(r, PG_DIAG_SQLSTATE)) : QByteArray();
    QString hint;
    if (gaveUp)
        hint = QStringLiteral("数据库正被另一个程序使用，请稍后再试。");
    else if (PQstatus(conn) == CONNECTION_BAD || state.startsWith("08") || state == "57P01" ||
             state == "57P02")
        hint = QStringLiteral("与数据库服务器的连接已断开，这次操作没有完成。下一次操作会重新连接。");
    else if (state == "55P03" || state == "40P01" || state == "40001")
        hint = QStringLiteral("数据库正被另一个程序使用，请稍后再试。");
    else if (state == "57014")
        hint = QStringLiteral("操作已取消。");
    else if (state == "57P03")
        hint = QStringLiteral("数据库服务器正在启动或关闭，请稍后再试。");
    else if (state == "53100")
        hint = QStringLiteral("数据库服务器的磁盘已满，无法写入。");
    else if (state == "42501")
        hint = QStringLiteral("数据库账号没有这项操作的权限。");
    return hint.isEmpty() ? text : hint + QStringLiteral("\r\n") + text;
}

// The values of one statement as libpq takes them: text, except pictures, which go as bytes.
struct Values {
    QList<QByteArray> storage;
    QList<const char*> values;
    QList<int> lengths, formats;
    QList<Oid> types;

    explicit Values(const SqlParams& params) {
        storage.reserve(params.size());
        for (const QVariant& v : params) {
            const BoundKind kind = BoundKindOf(v);
            switch (kind) {
            case BoundKind::Null:
                storage << QByteArray();
                break;
            case BoundKind::Bytes:
                storage << v.toByteArray();
                break;
            case BoundKind::Integer:
                storage << QByteArray::number(v.toLongLong());
                break;
            case BoundKind::Real:
                storage << QByteArray::number(v.toDouble(), 'g', 17);
                break;
            case BoundKind::Text:
                storage << v.toString().toUtf8();
                break;
            }
            values << (kind == BoundKind::Null ? nullptr : storage.last().constData());
            lengths << int(storage.last().size());
            formats << (kind == BoundKind::Bytes ? 1 : 0);
            types << (kind == BoundKind::Bytes ? Oid(ByteaOid) : Oid(0));
        }
    }
};

class ServerEngine;

class ServerCursor final : public SqlCursorEngine {
public:
    ServerCursor(ServerEngine* engine, PGconn* conn) : m_engine(engine), m_conn(conn) {}
    ~ServerCursor() override;
    void start(); // the first result: the columns, the first row or the outcome
    bool next() override;
    int run() override {
        while (next()) {
        }
        return m_changed;
    }
    int columnCount() const override { return m_meta ? PQnfields(m_meta.get()) : 0; }
    QString columnName(int c) const override {
        return m_meta ? CanonicalColumnName(QString::fromUtf8(PQfname(m_meta.get(), c))) : QString();
    }
    QVariant value(int c) const override;
    qint64 integer(int c) const override {
        if (!m_row)
            return 0;
        const char* text = PQgetvalue(m_row.get(), 0, c);
        return PQftype(m_row.get(), c) == BoolOid ? (*text == 't' ? 1 : 0) : QByteArray(text).toLongLong();
    }
    bool isNull(int c) const override { return !m_row || PQgetisnull(m_row.get(), 0, c); }

private:
    void fetch();
    void drain();

    ServerEngine* m_engine;
    PGconn* m_conn;
    Result m_meta{nullptr, &PQclear};
    Result m_row{nullptr, &PQclear};
    bool m_fresh = false; // m_row was read ahead and is not yet handed out
    bool m_done = false;
    int m_changed = 0;
};

class ServerEngine final : public SqlEngine {
public:
    ServerEngine(SqlConnection::Role role, const ConnectionSettings& settings,
                 const std::function<bool()>* cancelled);
    ~ServerEngine() override {
        PQfreeCancel(m_cancel);
        PQfinish(m_conn);
    }

    std::unique_ptr<SqlCursorEngine> select(const QString& sql, const SqlParams& params) override {
        QStringList names;
        const QByteArray text = ServerStatementText(sql, &names);
        if (names.size() != params.size())
            throw DbError(
                QStringLiteral("语句需要 %1 个参数，实际给出 %2 个").arg(names.size()).arg(params.size()));
        return send(text, params);
    }
    qint64 insert(const QString& sql, const SqlParams& params) override {
        // Every table that gets rows this way has its key in Id.
        QString statement = sql;
        if (!statement.contains(QLatin1String("returning"), Qt::CaseInsensitive))
            statement += QStringLiteral(" returning Id");
        auto cursor = select(statement, params);
        const qint64 key = cursor->next() ? cursor->integer(0) : 0;
        cursor->run();
        return key;
    }
    int execBlob(const QString& sql, const QString& name, const QByteArray& data) override {
        QStringList names;
        const QByteArray text = ServerStatementText(sql, &names);
        if (names != QStringList{name.trimmed()})
            throw DbError(QStringLiteral("语句中没有唯一的参数 :") + name.trimmed());
        return send(text, {QVariant(data)})->run();
    }
    void execScript(const char* sql) override {
        start();
        if (!PQsendQuery(m_conn, sql))
            fail(nullptr);
        ServerCursor cursor(this, m_conn);
        cursor.start();
        cursor.run();
    }
    // One writing transaction at a time, as on the file: a desk that reads the next receipt number and
    // stores it cannot be overtaken by another doing the same. Reading is never held up by it. The
    // lock is the server's own (transaction-scoped, no table), released by COMMIT or ROLLBACK.
    void begin() override {
        execScript("BEGIN");
        try {
            // The transaction's number too: should the answer to its COMMIT be lost with the
            // connection, the server can still be asked whether it kept the work.
            auto lock = select(QStringLiteral("select pg_advisory_xact_lock(20180520), txid_current()"), {});
            m_xid = lock->next() ? lock->integer(1) : 0;
            lock->run();
        } catch (...) {
            rollback();
            throw;
        }
    }
    void commit() override {
        const qint64 xid = std::exchange(m_xid, 0);
        try {
            start();
            if (!PQsendQuery(m_conn, "COMMIT"))
                fail(nullptr);
            if (CommitSentHook())
                CommitSentHook()(PQsocket(m_conn));
            ServerCursor cursor(this, m_conn);
            cursor.start();
            cursor.run();
        } catch (const DbError& e) {
            // A server that answered has refused the COMMIT. Without an answer the work may be kept or
            // not: the cashier must not be told "not saved" of a receipt that was, nor the reverse.
            if (xid == 0 || PQstatus(m_conn) == CONNECTION_OK)
                throw;
            const QByteArray outcome = askOutcome(xid);
            if (outcome == "committed")
                return;
            if (outcome == "aborted")
                throw DbError(QStringLiteral("与数据库服务器的连接在保存时断开，服务器没有保存这次操作。"
                                             "下一次操作会重新连接。\r\n") +
                              e.message());
            throw DbError(QStringLiteral("与数据库服务器的连接在保存时断开，无法确定这次操作是否已经保存。"
                                         "请在服务器恢复后刷新列表查看，确认没有保存后再重做。\r\n") +
                          e.message());
        }
    }
    void rollback() override {
        if (PQstatus(m_conn) != CONNECTION_OK || PQtransactionStatus(m_conn) == PQTRANS_IDLE)
            return;
        try {
            execScript("ROLLBACK");
        } catch (const DbError&) {
            // A connection that broke has rolled back on the server by itself.
        }
    }
    // "committed", "aborted", or empty when the server could not tell within a few seconds.
    QByteArray askOutcome(qint64 xid) const {
        QElapsedTimer waited;
        waited.start();
        const QByteArray number = QByteArray::number(xid);
        const char* values[] = {number.constData()};
        while (waited.elapsed() < 6000) {
            PGconn* conn = nullptr;
            try {
                conn = ConnectToServer(m_server, 2);
            } catch (const DbError&) {
                QThread::msleep(300);
                continue;
            }
            Result r = adopt(PQexecParams(conn, "select txid_status($1::bigint)", 1, nullptr, values, nullptr,
                                          nullptr, 0));
            QByteArray status;
            if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1)
                status = PQgetvalue(r.get(), 0, 0);
            r.reset();
            PQfinish(conn);
            if (status == "committed" || status == "aborted")
                return status;
            if (status != "in progress")
                return {};
            QThread::msleep(100);
        }
        return {};
    }
    void interrupt() override {
        m_interruptPending = true;
        cancelRunning();
    }
    bool wasCancelled() const override { return m_wasCancelled; }
    qint64 pragmaInteger(const char*) override {
        throw DbError(QStringLiteral("数据库服务器上没有这项设置"));
    }
    bool isBroken() const override {
        // A server restarted, or an administrator ending this connection, says so on the socket while the
        // connection waits between statements: read before the next statement goes out, the connection is
        // replaced without the cashier's action failing. Inside a transaction the action must fail, and
        // does at once: the server has dropped the transaction with the session, so even a COMMIT not yet
        // sent is known not to have kept anything, and the server need not be asked afterwards.
        if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_ACTIVE) {
            // Its last message and the end of the connection may take a read each.
            for (int i = 0; i < 3 && PQstatus(m_conn) == CONNECTION_OK; ++i) {
                pollfd p{PQsocket(m_conn), POLLIN, 0};
                if (poll(&p, 1, 0) <= 0 || !PQconsumeInput(m_conn))
                    break;
            }
        }
        return PQstatus(m_conn) != CONNECTION_OK;
    }

    // Waits for the server's answer in slices: a cancel check, interrupt() or 取消 in the busy box stops
    // it. A cancel that reaches the server before the statement has begun is lost, so it is sent again
    // while the answer does not come.
    void waitForResult() {
        QElapsedTimer waited, sinceCancel;
        waited.start();
        bool stopping = false;
        while (PQisBusy(m_conn)) {
            pollfd fd{PQsocket(m_conn), POLLIN, 0};
            poll(&fd, 1, 40);
            if (!PQconsumeInput(m_conn))
                return; // the connection broke: PQgetResult says so
            if (!stopping) {
                if (m_interruptPending || (m_cancelled && *m_cancelled && (*m_cancelled)())) {
                    stopping = true;
                } else if (m_role == SqlConnection::Role::Shared && CurrentBusyWait() && OnGuiThread() &&
                           !CurrentBusyWait()(int(waited.elapsed()))) {
                    m_gaveUp = true;
                    stopping = true;
                }
                if (stopping) {
                    cancelRunning();
                    sinceCancel.start();
                }
            } else if (sinceCancel.elapsed() > 250) {
                cancelRunning();
                sinceCancel.restart();
            }
        }
    }
    [[noreturn]] void fail(const PGresult* r) { throw DbError(serverMessage(m_conn, r, m_gaveUp)); }

private:
    void start() {
        m_wasCancelled = false;
        m_gaveUp = false;
        m_interruptPending = false;
        if (PQstatus(m_conn) != CONNECTION_OK)
            fail(nullptr);
    }
    std::unique_ptr<SqlCursorEngine> send(const QByteArray& text, const SqlParams& params) {
        start();
        const Values v(params);
        if (!PQsendQueryParams(m_conn, text.constData(), int(params.size()), v.types.constData(),
                               v.values.constData(), v.lengths.constData(), v.formats.constData(), 0))
            fail(nullptr);
        PQsetSingleRowMode(m_conn); // a million keys are stepped, never held at once
        auto cursor = std::make_unique<ServerCursor>(this, m_conn);
        cursor->start();
        return cursor;
    }
    void cancelRunning() {
        QMutexLocker lock(&m_cancelLock);
        m_wasCancelled = true;
        char error[256];
        if (m_cancel)
            PQcancel(m_cancel, error, sizeof error);
    }

    SqlConnection::Role m_role;
    PGconn* m_conn = nullptr;
    PGcancel* m_cancel = nullptr;
    QMutex m_cancelLock;
    const std::function<bool()>* m_cancelled;
    std::atomic<bool> m_wasCancelled = false;
    std::atomic<bool> m_interruptPending = false; // interrupt() asked while a statement runs
    bool m_gaveUp = false;
    ServerSettings m_server;
    qint64 m_xid = 0; // of the transaction begun, until its COMMIT
};

ServerEngine::ServerEngine(SqlConnection::Role role, const ConnectionSettings& settings,
                           const std::function<bool()>* cancelled)
    : m_role(role), m_cancelled(cancelled), m_server(settings.server) {
    m_conn = ConnectToServer(settings.server, 5);
    m_cancel = PQgetCancel(m_conn);
    try {
        if (role == SqlConnection::Role::Reader) {
            execScript("SET default_transaction_read_only = on");
            return;
        }
        // A row held by another desk is waited for as long as a locked file is, then reported.
        execScript(QByteArray("SET lock_timeout = " + QByteArray::number(kLockWaitMs)).constData());
        // A desk that hangs, or loses its network, inside a transaction would hold every other desk's
        // turn to write until the operating system gave up on it, two hours later: the server ends such a
        // session after a minute idle in its transaction, and notices a vanished desk within a minute.
        for (const char* setting :
             {"SET idle_in_transaction_session_timeout = '60s'", "SET tcp_keepalives_idle = 30",
              "SET tcp_keepalives_interval = 10", "SET tcp_keepalives_count = 3"})
            execScript(setting);
        if (role == SqlConnection::Role::Setup)
            return;
        auto exists = select(QStringLiteral("select to_regclass('kelvane_schema') is not null"), {});
        const bool made = exists->next() && exists->integer(0) != 0;
        exists->run();
        if (!made)
            throw DbError(QStringLiteral(
                              "数据库服务器上的数据库 %1 还没有收据表：请先用 kelvane-initdb --server 建立。")
                              .arg(ServerSettingsName(settings.server)));
        auto version = select(QStringLiteral("select version from kelvane_schema"), {});
        const int stored = version->next() ? int(version->integer(0)) : 0;
        version->run();
        if (stored > SchemaVersion)
            throw DbError(
                QStringLiteral(
                    "数据库服务器上的收据表由较新版本的程序建立（数据库版本 %1，本程序只认识到版本 %2），"
                    "本程序不能使用它，也不会改动它。请使用新版本的程序。")
                    .arg(stored)
                    .arg(SchemaVersion));
        // The tables are the whole office's: an administrator brings them forward, once, for every desk.
        if (stored < SchemaVersion)
            throw DbError(
                QStringLiteral("数据库服务器上的收据表是较旧的版本（数据库版本 %1），请先在服务器上用 "
                               "kelvane-initdb --server --upgrade 升级到版本 %2。")
                    .arg(stored)
                    .arg(SchemaVersion));
    } catch (...) {
        PQfreeCancel(m_cancel);
        m_cancel = nullptr;
        PQfinish(m_conn);
        m_conn = nullptr;
        throw;
    }
}

ServerCursor::~ServerCursor() {
    if (m_done)
        return;
    // Abandoned half way: the server stops sending, and what it had sent is read and dropped, so that
    // the connection is free for the next statement.
    if (PQstatus(m_conn) == CONNECTION_OK && PQisBusy(m_conn)) {
        if (PGcancel* cancel = PQgetCancel(m_conn)) {
            char error[256];
            PQcancel(cancel, error, sizeof error);
            PQfreeCancel(cancel);
        }
    }
    drain();
}

void ServerCursor::drain() {
    while (PGresult* r = PQgetResult(m_conn))
        PQclear(r);
    m_done = true;
}

void ServerCursor::start() {
    fetch();
    m_fresh = m_row != nullptr;
}

void ServerCursor::fetch() {
    m_row.reset();
    m_engine->waitForResult();
    Result r = adopt(PQgetResult(m_conn));
    if (!r) {
        m_done = true;
        return;
    }
    switch (PQresultStatus(r.get())) {
    case PGRES_SINGLE_TUPLE:
        if (!m_meta)
            m_meta = adopt(PQcopyResult(r.get(), PG_COPYRES_ATTRS));
        m_row = std::move(r);
        return;
    case PGRES_TUPLES_OK:
        if (!m_meta)
            m_meta = std::move(r);
        drain();
        return;
    case PGRES_COMMAND_OK:
        m_changed = QByteArray(PQcmdTuples(r.get())).toInt();
        drain();
        return;
    case PGRES_EMPTY_QUERY:
        drain();
        throw DbError(QStringLiteral("空语句"));
    default: {
        const Result failed = std::move(r);
        drain();
        m_engine->fail(failed.get());
    }
    }
}

bool ServerCursor::next() {
    if (m_fresh) {
        m_fresh = false;
        return true;
    }
    if (m_done)
        return false;
    fetch();
    return m_row != nullptr;
}

QVariant ServerCursor::value(int c) const {
    if (!m_row || PQgetisnull(m_row.get(), 0, c))
        return {};
    const char* text = PQgetvalue(m_row.get(), 0, c);
    const int length = PQgetlength(m_row.get(), 0, c);
    switch (PQftype(m_row.get(), c)) {
    case Int8Oid:
    case Int4Oid:
    case Int2Oid:
    case OidOid:
        return QVariant(qlonglong(QByteArray(text, length).toLongLong()));
    case BoolOid:
        return QVariant(qlonglong(*text == 't' ? 1 : 0));
    case Float4Oid:
    case Float8Oid:
        return QVariant(QByteArray(text, length).toDouble());
    case NumericOid: {
        // A sum of whole numbers stays whole, as the file gives it.
        const QByteArray n(text, length);
        bool whole = false;
        const qlonglong integral = n.toLongLong(&whole);
        if (whole)
            return QVariant(integral);
        return QVariant(n.toDouble());
    }
    case ByteaOid: {
        size_t size = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
        QByteArray out(reinterpret_cast<const char*>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return QVariant(out);
    }
    default:
        return QVariant(QString::fromUtf8(text, length));
    }
}

} // namespace

QByteArray ServerStatementText(const QString& sql, QStringList* names) {
    names->clear();
    QString out;
    out.reserve(sql.size() + 16);
    const qsizetype n = sql.size();
    auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        // Quoted text and names, and comments, pass as they are.
        if (c == u'\'' || c == u'"') {
            const qsizetype end = sql.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            out += QStringView(sql).mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out += QStringView(sql).mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += QStringView(sql).mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == u'?') {
            names->append(QString());
            out += u'$' + QString::number(names->size());
            ++i;
            continue;
        }
        if (c == u':' && i + 1 < n && (sql.at(i + 1).isLetter() || sql.at(i + 1) == u'_') &&
            (i == 0 || sql.at(i - 1) != u':')) {
            qsizetype end = i + 1;
            while (end < n && isNameChar(sql.at(end)))
                ++end;
            const QString name = sql.mid(i + 1, end - i - 1);
            qsizetype index = names->indexOf(name);
            if (index < 0) {
                names->append(name);
                index = names->size() - 1;
            }
            out += u'$' + QString::number(index + 1);
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out.toUtf8();
}

std::unique_ptr<SqlEngine> OpenServerEngine(SqlConnection::Role role, const ConnectionSettings& settings,
                                            const std::function<bool()>* cancelled) {
    return std::make_unique<ServerEngine>(role, settings, cancelled);
}
