/*
 * Runs SQL through the engine the settings choose, the file's or the server's. Statements go
 * through engine(), which opens the connection on first use and replaces a broken one outside a
 * transaction; query() and the parameterised exec() are built on select() and its Cursor. The busy
 * wait is shared by the connections, while each connection keeps its own engine, lock and
 * transaction flag.
 */
#include "storage/Connection.h"

#include "storage/SqlEngine.h"

#include <QCoreApplication>
#include <QThread>

namespace {
BusyWait g_busyWait;
int g_waiting = 0; // statements on the GUI thread waiting inside the busy wait
} // namespace

void SetBusyWait(BusyWait wait) {
    if (!wait) {
        g_busyWait = {};
        return;
    }
    g_busyWait = [wait = std::move(wait)](int waitedMs) {
        // Counts through a destructor, so the number drops again even when wait() throws. A
        // counter rather than a flag lets waits nest: at 2, the end of the inner one leaves 1 and
        // WaitingForDatabase() stays true.
        struct Waiting {
            Waiting() { ++g_waiting; }
            ~Waiting() { --g_waiting; }
        } waiting;
        return wait(waitedMs);
    };
}

bool WaitingForDatabase() {
    return g_waiting > 0;
}

const BusyWait& CurrentBusyWait() {
    return g_busyWait;
}

bool OnGuiThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

BoundKind BoundKindOf(const QVariant& v) {
    // Tested before the type, since a variant can have a type and still be null; a null Int would
    // otherwise be bound as an integer.
    if (!v.isValid() || v.isNull())
        return BoundKind::Null;
    switch (v.typeId()) {
    case QMetaType::QByteArray:
        return BoundKind::Bytes;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return BoundKind::Integer;
    case QMetaType::Double:
        return BoundKind::Real;
    default:
        return BoundKind::Text;
    }
}

SqlConnection::SqlConnection(Role role, const ConnectionSettings& settings)
    : m_role(role), m_settings(settings) {}

SqlConnection::~SqlConnection() {
    close();
}

void SqlConnection::setSettings(const ConnectionSettings& settings) {
    // Equal settings leave the connection, and a transaction running on it, untouched.
    if (settings == m_settings)
        return;
    close();
    m_settings = settings;
}

bool SqlConnection::isOpen() const {
    QMutexLocker lock(&m_lock);
    return m_engine != nullptr;
}

void SqlConnection::open() {
    if (isOpen())
        return;
    if (m_role != Role::Setup)
        if (const QString why = OutOfUseReason(m_settings); !why.isEmpty())
            throw DbError(why);
    // Opened into a local without the lock, so interrupt() is not held up meanwhile, and a throw
    // leaves m_engine null.
    std::unique_ptr<SqlEngine> engine = m_settings.mode == DbMode::Server
                                            ? OpenServerEngine(m_role, m_settings, &m_cancelled)
                                            : OpenSqliteEngine(m_role, m_settings, &m_cancelled);
    QMutexLocker lock(&m_lock);
    m_engine = std::move(engine);
}

void SqlConnection::close() {
    m_inTransaction = false;
    // The engine is moved out under the lock but destroyed after its release, when this local goes
    // out of scope; from then on interrupt() finds null.
    std::unique_ptr<SqlEngine> closing;
    {
        QMutexLocker lock(&m_lock);
        closing = std::move(m_engine);
    }
}

SqlEngine& SqlConnection::engine() {
    // A server that went away is reached again by the next statement, the one that failed having said
    // so; but never inside a transaction, whose earlier statements the server has already dropped.
    if (m_engine && m_engine->isBroken()) {
        if (m_inTransaction)
            throw DbError(QStringLiteral("与数据库服务器的连接已断开，这次操作没有完成。"));
        close();
    }
    open();
    return *m_engine;
}

void SqlConnection::setCancelCheck(std::function<bool()> cancelled) {
    m_cancelled = std::move(cancelled);
}

void SqlConnection::interrupt() {
    // Held through the call, so that close() on another thread cannot destroy the engine in the
    // middle of it.
    QMutexLocker lock(&m_lock);
    if (m_engine)
        m_engine->interrupt();
}

bool SqlConnection::wasCancelled() const {
    QMutexLocker lock(&m_lock);
    return m_engine && m_engine->wasCancelled();
}

SqlConnection::Cursor SqlConnection::select(const QString& sql, const SqlParams& params) {
    return Cursor(engine().select(sql, params));
}

TQuery SqlConnection::query(const QString& sql, const SqlParams& params) {
    Cursor cur = select(sql, params);
    TQuery q;
    // Names are read before the first step, so a result without rows still has its columns.
    const int n = cur.columnCount();
    for (int c = 0; c < n; ++c)
        q.columns << cur.columnName(c);
    while (cur.next()) {
        QVariantList row;
        row.reserve(n);
        for (int c = 0; c < n; ++c)
            row << cur.value(c);
        q.rows << row;
    }
    q.active = true;
    return q;
}

int SqlConnection::exec(const QString& sql, const SqlParams& params) {
    return select(sql, params).run();
}

qint64 SqlConnection::insert(const QString& sql, const SqlParams& params) {
    return engine().insert(sql, params);
}

int SqlConnection::execBlob(const QString& sql, const QString& name, const QByteArray& data) {
    return engine().execBlob(sql, name, data);
}

void SqlConnection::exec(const char* sql) {
    engine().execScript(sql);
}

void SqlConnection::begin() {
    engine().begin();
    // Set only once the engine has begun; a begin that throws leaves no transaction marked.
    m_inTransaction = true;
}

void SqlConnection::commit() {
    engine().commit();
    // When the commit throws, the flag stays set, and engine() refuses to reconnect silently until
    // rollback() or close() clears it.
    m_inTransaction = false;
}

void SqlConnection::rollback() {
    m_inTransaction = false;
    // Uses m_engine directly: engine() could open a new connection that has nothing to roll back.
    if (isOpen())
        m_engine->rollback();
}

qint64 SqlConnection::pragmaInteger(const char* name) {
    return engine().pragmaInteger(name);
}

qint64 SqlConnection::fileSize() {
    return engine().fileSize();
}

void SqlConnection::readFile(qint64 offset, char* buffer, int size) {
    engine().readFile(offset, buffer, size);
}

int SqlConnection::fileDescriptor() {
    return engine().fileDescriptor();
}

SqlConnection::Cursor::Cursor(std::unique_ptr<SqlCursorEngine> engine) : m_engine(std::move(engine)) {}
SqlConnection::Cursor::Cursor(Cursor&& other) noexcept = default;
// Defaulted here because the header only declares SqlCursorEngine, and unique_ptr needs the full
// type to delete it.
SqlConnection::Cursor::~Cursor() = default;

bool SqlConnection::Cursor::next() {
    return m_engine->next();
}

int SqlConnection::Cursor::run() {
    return m_engine->run();
}

int SqlConnection::Cursor::columnCount() const {
    return m_engine->columnCount();
}

QString SqlConnection::Cursor::columnName(int c) const {
    return m_engine->columnName(c);
}

qint64 SqlConnection::Cursor::integer(int c) const {
    return m_engine->integer(c);
}

bool SqlConnection::Cursor::isNull(int c) const {
    return m_engine->isNull(c);
}

QVariant SqlConnection::Cursor::value(int c) const {
    return m_engine->value(c);
}
