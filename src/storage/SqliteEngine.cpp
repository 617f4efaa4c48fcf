// The encrypted file: SQLCipher through SQLite's C interface.
#include "storage/Migrations.h"
#include "storage/SqlEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

// Steps between cancel checks: a few hundred microseconds of work, so a newer keystroke is answered
// at once without the check costing anything measurable.
constexpr int kProgressSteps = 4000;

// The engine's own busy timeout sleeps in one piece, which on the GUI thread freezes the window for as
// long as another program holds the lock. Waiting here goes in slices, and the window may show it.
int busyHandler(void*, int attempt) {
    thread_local QElapsedTimer waited;
    if (attempt == 0)
        waited.start();
    const qint64 ms = waited.elapsed();
    if (ms >= kLockWaitMs)
        return 0;
    if (CurrentBusyWait() && OnGuiThread())
        return CurrentBusyWait()(int(ms)) ? 1 : 0;
    QThread::msleep(20);
    return 1;
}

class SqliteEngine;

// Statements the connection ran and may run again, kept prepared: the services run the same few
// statements for every receipt, and preparing one (a "select *" over forty columns above all) cost
// more than running it. Shared with the cursors, so that one outliving its engine still finalizes.
struct StatementCache {
    static constexpr int Size = 48;
    bool open = true;
    std::vector<std::pair<QByteArray, sqlite3_stmt*>> idle; // oldest first

    sqlite3_stmt* take(const QByteArray& sql) {
        for (auto it = idle.rbegin(); it != idle.rend(); ++it)
            if (it->first == sql) {
                sqlite3_stmt* st = it->second;
                idle.erase(std::next(it).base());
                return st;
            }
        return nullptr;
    }
    void giveBack(QByteArray sql, sqlite3_stmt* st) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (!open) {
            sqlite3_finalize(st);
            return;
        }
        if (int(idle.size()) >= Size) {
            sqlite3_finalize(idle.front().second);
            idle.erase(idle.begin());
        }
        idle.emplace_back(std::move(sql), st);
    }
    void close() {
        open = false;
        for (auto& entry : idle)
            sqlite3_finalize(entry.second);
        idle.clear();
    }
};

class SqliteCursor final : public SqlCursorEngine {
public:
    SqliteCursor(SqliteEngine* engine, sqlite3_stmt* st, std::shared_ptr<StatementCache> cache,
                 QByteArray sql)
        : m_engine(engine), m_st(st), m_cache(std::move(cache)), m_sql(std::move(sql)) {}
    ~SqliteCursor() override {
        if (m_cache)
            m_cache->giveBack(std::move(m_sql), m_st);
        else
            sqlite3_finalize(m_st);
    }
    bool next() override;
    int run() override;
    int columnCount() const override { return sqlite3_column_count(m_st); }
    QString columnName(int c) const override { return QString::fromUtf8(sqlite3_column_name(m_st, c)); }
    qint64 integer(int c) const override { return sqlite3_column_int64(m_st, c); }
    bool isNull(int c) const override { return sqlite3_column_type(m_st, c) == SQLITE_NULL; }
    QVariant value(int c) const override;
    sqlite3_stmt* statement() const { return m_st; }

private:
    SqliteEngine* m_engine;
    sqlite3_stmt* m_st;
    std::shared_ptr<StatementCache> m_cache; // null: not to be kept
    QByteArray m_sql;
};

class SqliteEngine final : public SqlEngine {
public:
    SqliteEngine(SqlConnection::Role role, const ConnectionSettings& settings,
                 const std::function<bool()>* cancelled);
    ~SqliteEngine() override {
        m_cache->close();
        sqlite3_close_v2(m_db);
    }

    std::unique_ptr<SqlCursorEngine> select(const QString& sql, const SqlParams& params) override;
    qint64 insert(const QString& sql, const SqlParams& params) override {
        if (select(sql, params)->run() <= 0)
            return 0;
        return sqlite3_last_insert_rowid(m_db);
    }
    int execBlob(const QString& sql, const QString& name, const QByteArray& data) override;
    void execScript(const char* sql) override;
    // Taking the write lock at once: a second running copy waits here, not in the middle of the work.
    void begin() override { execScript("BEGIN IMMEDIATE"); }
    void commit() override { execScript("COMMIT"); }
    void rollback() override {
        // The engine rolls back by itself when a statement fails badly; then nothing is left to undo.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void interrupt() override { sqlite3_interrupt(m_db); }
    bool wasCancelled() const override { return m_wasCancelled; }
    qint64 pragmaInteger(const char* name) override {
        auto cur = select(QStringLiteral("pragma ") + QLatin1String(name), {});
        return cur->next() ? cur->integer(0) : 0;
    }

    qint64 fileSize() override {
        sqlite3_int64 size = 0;
        if (mainFile()->pMethods->xFileSize(mainFile(), &size) != SQLITE_OK)
            fail();
        return size;
    }
    int fileDescriptor() override {
        // The unix file system layer keeps the descriptor right after its method table, file system and
        // lock pointers. Taken only when it is open on this very file; otherwise -1, and the engine's
        // own reads serve.
        struct UnixFileHead {
            const sqlite3_io_methods* methods;
            sqlite3_vfs* vfs;
            void* inode;
            int fd;
        };
        sqlite3_file* file = mainFile();
        const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        const char* name = sqlite3_db_filename(m_db, "main");
        if (!vfs || std::strcmp(vfs->zName, "unix") != 0 || !name)
            return -1;
        const int fd = reinterpret_cast<const UnixFileHead*>(file)->fd;
        struct stat held = {}, named = {};
        if (fd < 0 || ::fstat(fd, &held) != 0 || ::stat(name, &named) != 0 || held.st_dev != named.st_dev ||
            held.st_ino != named.st_ino)
            return -1;
        return fd;
    }
    void readFile(qint64 offset, char* buffer, int size) override {
        if (mainFile()->pMethods->xRead(mainFile(), buffer, size, offset) != SQLITE_OK)
            throw DbError(QStringLiteral("读取数据库文件失败"));
    }

    [[noreturn]] void fail() {
        const int code = sqlite3_errcode(m_db);
        m_wasCancelled = code == SQLITE_INTERRUPT || (m_cancelled && *m_cancelled && (*m_cancelled)());
        throw DbError(EngineMessage(m_db));
    }
    sqlite3* handle() const { return m_db; }

private:
    static int progress(void* self) {
        auto* e = static_cast<SqliteEngine*>(self);
        return e->m_cancelled && *e->m_cancelled && (*e->m_cancelled)() ? 1 : 0;
    }
    std::unique_ptr<SqliteCursor> prepare(const QString& sql);
    sqlite3_file* mainFile() {
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
            !file->pMethods)
            throw DbError(QStringLiteral("无法读取数据库文件"));
        return file;
    }
    void bind(sqlite3_stmt* st, int index, const QVariant& v);

    sqlite3* m_db = nullptr;
    std::shared_ptr<StatementCache> m_cache = std::make_shared<StatementCache>();
    const std::function<bool()>* m_cancelled;
    bool m_wasCancelled = false;
};

SqliteEngine::SqliteEngine(SqlConnection::Role role, const ConnectionSettings& settings,
                           const std::function<bool()>* cancelled)
    : m_cancelled(cancelled) {
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(settings.file);
    auto failWith = [&db] {
        const QString msg = EngineMessage(db);
        sqlite3_close(db);
        throw DbError(msg);
    };
    // Read-write also for readers: a reader of a WAL database must be able to map the shared-memory
    // file, which this engine version cannot do read-only. Never create: a missing database must not
    // appear empty.
    int flags = SQLITE_OPEN_READWRITE;
    if (role == SqlConnection::Role::Reader)
        flags |= SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.constData(), &db, flags, nullptr) != SQLITE_OK)
        failWith();
    if (settings.encrypted && !settings.key.isEmpty() &&
        sqlite3_key(db, settings.key.constData(), int(settings.key.size())) != SQLITE_OK)
        failWith();
    if (role != SqlConnection::Role::Reader)
        sqlite3_busy_handler(db, busyHandler, nullptr);
    else
        sqlite3_busy_timeout(db, kLockWaitMs);
    // A wrong key or a file that is not a database fails here, at the first read.
    if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        failWith();
    m_db = db;
    if (role == SqlConnection::Role::Reader) {
        // Sorts of a whole list stay in memory rather than in (encrypted) temporary files.
        sqlite3_exec(db, "pragma query_only=1; pragma temp_store=memory", nullptr, nullptr, nullptr);
        sqlite3_progress_handler(db, kProgressSteps, &SqliteEngine::progress, this);
        return;
    }
    try {
        // Before anything is written: a file of a newer program must stay exactly as it is.
        BringSchemaForward(m_db);
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
    // Readers on other connections (the large lists) then never block a save, nor a save them.
    // A failure (a read-only folder) leaves the file in its old journal mode, which still works.
    sqlite3_exec(db, "pragma journal_mode=WAL", nullptr, nullptr, nullptr);
}

std::unique_ptr<SqliteCursor> SqliteEngine::prepare(const QString& sql) {
    m_wasCancelled = false;
    QByteArray text = sql.toUtf8();
    if (sqlite3_stmt* kept = m_cache->take(text))
        return std::make_unique<SqliteCursor>(this, kept, m_cache, std::move(text));
    const char* tail = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &st, &tail) != SQLITE_OK)
        fail();
    if (!st)
        throw DbError(QStringLiteral("空语句"));
    const bool single = !tail || QByteArray(tail).trimmed().isEmpty() || QByteArray(tail).trimmed() == ";";
    // Only a statement checked whole goes back to the cache.
    auto cursor = single ? std::make_unique<SqliteCursor>(this, st, m_cache, std::move(text))
                         : std::make_unique<SqliteCursor>(this, st, nullptr, QByteArray());
    if (!single)
        throw DbError(QStringLiteral("一次只能执行一条语句"));
    return cursor;
}

void SqliteEngine::bind(sqlite3_stmt* st, int index, const QVariant& v) {
    int rc = SQLITE_OK;
    switch (BoundKindOf(v)) {
    case BoundKind::Null:
        rc = sqlite3_bind_null(st, index);
        break;
    case BoundKind::Bytes: {
        const QByteArray b = v.toByteArray();
        rc = sqlite3_bind_blob64(st, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        break;
    }
    case BoundKind::Integer:
        rc = sqlite3_bind_int64(st, index, v.toLongLong());
        break;
    case BoundKind::Real:
        rc = sqlite3_bind_double(st, index, v.toDouble());
        break;
    case BoundKind::Text: {
        const QByteArray t = v.toString().toUtf8();
        rc = sqlite3_bind_text64(st, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
    }
    }
    if (rc != SQLITE_OK)
        fail();
}

std::unique_ptr<SqlCursorEngine> SqliteEngine::select(const QString& sql, const SqlParams& params) {
    auto cursor = prepare(sql);
    const int expected = sqlite3_bind_parameter_count(cursor->statement());
    if (expected != params.size())
        throw DbError(QStringLiteral("语句需要 %1 个参数，实际给出 %2 个").arg(expected).arg(params.size()));
    for (int i = 0; i < params.size(); ++i)
        bind(cursor->statement(), i + 1, params[i]);
    return cursor;
}

int SqliteEngine::execBlob(const QString& sql, const QString& name, const QByteArray& data) {
    auto cursor = prepare(sql);
    const QByteArray param = ":" + name.trimmed().toUtf8();
    const int index = sqlite3_bind_parameter_index(cursor->statement(), param.constData());
    if (index == 0 || sqlite3_bind_parameter_count(cursor->statement()) != 1)
        throw DbError(QStringLiteral("语句中没有唯一的参数 ") + QString::fromUtf8(param));
    bind(cursor->statement(), index, QVariant(data));
    return cursor->run();
}

void SqliteEngine::execScript(const char* sql) {
    m_wasCancelled = false;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

bool SqliteCursor::next() {
    const int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_engine->fail();
}

int SqliteCursor::run() {
    while (next()) {
    }
    return sqlite3_changes(m_engine->handle());
}

QVariant SqliteCursor::value(int c) const {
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
        return {};
    }
}

} // namespace

std::unique_ptr<SqlEngine> OpenSqliteEngine(SqlConnection::Role role, const ConnectionSettings& settings,
                                            const std::function<bool()>* cancelled) {
    return std::make_unique<SqliteEngine>(role, settings, cancelled);
}

QString EngineMessage(sqlite3* db) {
    if (!db)
        return QStringLiteral("内存不足（out of memory）");
    const QString engine = QString::fromUtf8(sqlite3_errmsg(db));
    QString hint;
    switch (sqlite3_errcode(db)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        hint = QStringLiteral("数据库正被另一个程序使用，请稍后再试。");
        break;
    case SQLITE_NOTADB:
        hint = QStringLiteral("数据库文件已损坏，或数据库密码不正确。");
        break;
    case SQLITE_CORRUPT:
        hint = QStringLiteral("数据库文件已损坏。");
        break;
    case SQLITE_CANTOPEN:
        hint = QStringLiteral("无法打开数据库文件 ") +
               QDir::toNativeSeparators(QStringLiteral("Data/Data.dll")) + QStringLiteral("。");
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        hint = QStringLiteral("数据库文件是只读的，无法写入。");
        break;
    case SQLITE_FULL:
        hint = QStringLiteral("磁盘已满，无法写入数据库。");
        break;
    default:
        return engine;
    }
    return hint + QStringLiteral("\r\n") + engine;
}
