/*
 * Runs queries on a SQLite file that is opened at the first select or exec. A select hands its
 * prepared statement to a Cursor, which steps through the rows and finalizes it at the end. One
 * thread at a time may run queries, as SQLite's own locking is off; the mutex guards the handle
 * pointer so that another thread can call interrupt(). Errors end in a DbError, and wasCancelled()
 * tells whether a cancel was behind it.
 */
#include "storage/ReadConnection.h"

#include <QFile>

#include <sqlite3.h>

namespace {
// How long a statement waits for another connection's lock before it fails as busy: 8 seconds.
constexpr int kBusyTimeoutMs = 8000;
// Steps between cancel checks: a few hundred microseconds of work, so a newer keystroke is answered
// at once without the check costing anything measurable.
constexpr int kProgressSteps = 4000;
} // namespace

ReadConnection::ReadConnection(const ConnectionSettings& settings) : m_settings(settings) {}

ReadConnection::~ReadConnection() {
    close();
}

void ReadConnection::setSettings(const ConnectionSettings& settings) {
    // Equal settings keep the open handle; different ones close it, and the next select or exec
    // opens the new file.
    if (settings == m_settings)
        return;
    close();
    m_settings = settings;
}

bool ReadConnection::isOpen() const {
    QMutexLocker lock(&m_lock);
    return m_db != nullptr;
}

void ReadConnection::open() {
    if (isOpen())
        return;
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(m_settings.file);
    auto failWith = [&db] {
        // The message belongs to the handle, so it is copied before the close. db is null when
        // SQLite could not allocate even the handle.
        const QString msg =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("内存不足（out of memory）");
        sqlite3_close(db);
        throw DbError(msg);
    };
    // Read-write although only reads are run: a reader of a WAL database must be able to map the
    // shared-memory file, which this engine version cannot do read-only.
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        failWith();
    if (m_settings.encrypted && !m_settings.key.isEmpty() &&
        sqlite3_key(db, m_settings.key.constData(), int(m_settings.key.size())) != SQLITE_OK)
        failWith();
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Opening and keying do not yet read the file, so a wrong key or a file that is no database
    // first shows here, in open() rather than in the caller's query.
    if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        failWith();
    // Sorts of a whole list stay in memory rather than in (encrypted) temporary files.
    sqlite3_exec(db, "pragma query_only=1; pragma temp_store=memory", nullptr, nullptr, nullptr);
    sqlite3_progress_handler(db, kProgressSteps, &ReadConnection::progress, this);
    // Stored last, so that interrupt() and isOpen() see either null or a handle that is fully set
    // up.
    QMutexLocker lock(&m_lock);
    m_db = db;
}

void ReadConnection::close() {
    QMutexLocker lock(&m_lock);
    // With close_v2 a Cursor may still be alive: SQLite frees the connection once its last
    // statement is finalized.
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void ReadConnection::setCancelCheck(std::function<bool()> cancelled) {
    m_cancelled = std::move(cancelled);
}

void ReadConnection::interrupt() {
    // Held across the call, so that close() cannot free the handle between the test and the
    // interrupt.
    QMutexLocker lock(&m_lock);
    if (m_db)
        sqlite3_interrupt(m_db);
}

int ReadConnection::progress(void* self) {
    auto* c = static_cast<ReadConnection*>(self);
    // A nonzero result makes SQLite stop the running statement with SQLITE_INTERRUPT, which fail()
    // records as a cancel.
    return c->m_cancelled && c->m_cancelled() ? 1 : 0;
}

bool ReadConnection::wasCancelled() const {
    return m_wasCancelled;
}

void ReadConnection::fail() {
    const int code = sqlite3_errcode(m_db);
    // Set before the throw, so that whoever catches the error can ask wasCancelled(); the answer
    // stands until the next select or exec.
    m_wasCancelled = code == SQLITE_INTERRUPT || (m_cancelled && m_cancelled());
    throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)));
}

ReadConnection::Cursor ReadConnection::select(const QString& sql, const SqlParams& params) {
    open();
    m_wasCancelled = false;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
        fail();
    // The cursor owns the statement from here on, so each throw below finalizes it.
    Cursor cursor(this, st);
    // SQLite would take a parameter left unbound as NULL and run anyway, so a wrong count is
    // refused here.
    if (sqlite3_bind_parameter_count(st) != params.size())
        throw DbError(QStringLiteral("语句需要 %1 个参数，实际给出 %2 个")
                          .arg(sqlite3_bind_parameter_count(st))
                          .arg(params.size()));
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i];
        int rc;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(st, i + 1);
        } else {
            switch (v.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                rc = sqlite3_bind_int64(st, i + 1, v.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(st, i + 1, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                // b is gone after this case, so SQLITE_TRANSIENT makes SQLite take its own copy.
                rc =
                    sqlite3_bind_blob64(st, i + 1, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
                break;
            }
            // Types without a case of their own, dates among them, are bound as their toString()
            // text.
            default: {
                const QByteArray t = v.toString().toUtf8();
                rc = sqlite3_bind_text64(st, i + 1, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
            }
            }
        }
        if (rc != SQLITE_OK)
            fail();
    }
    return cursor;
}

void ReadConnection::exec(const char* sql) {
    open();
    m_wasCancelled = false;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

ReadConnection::Cursor::Cursor(Cursor&& other) noexcept : m_conn(other.m_conn), m_st(other.m_st) {
    // Finalizing null does nothing, so the statement is finalized once, by the cursor that now
    // holds it.
    other.m_st = nullptr;
}

ReadConnection::Cursor::~Cursor() {
    sqlite3_finalize(m_st);
}

bool ReadConnection::Cursor::next() {
    const int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // fail() throws, so a false result means the end of the rows and not an error.
    m_conn->fail();
}

int ReadConnection::Cursor::columnCount() const {
    return sqlite3_column_count(m_st);
}

QString ReadConnection::Cursor::columnName(int c) const {
    return QString::fromUtf8(sqlite3_column_name(m_st, c));
}

qint64 ReadConnection::Cursor::integer(int c) const {
    // A NULL reads as 0 here; isNull() tells the two apart.
    return sqlite3_column_int64(m_st, c);
}

bool ReadConnection::Cursor::isNull(int c) const {
    return sqlite3_column_type(m_st, c) == SQLITE_NULL;
}

QVariant ReadConnection::Cursor::value(int c) const {
    switch (sqlite3_column_type(m_st, c)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(m_st, c)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_st, c));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_st, c)),
                                          sqlite3_column_bytes(m_st, c)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(m_st, c)),
                                   sqlite3_column_bytes(m_st, c)));
    default:
        // NULL becomes an invalid QVariant, which select() would bind as NULL again.
        return {};
    }
}
