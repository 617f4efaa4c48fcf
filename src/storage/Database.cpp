#include "storage/Database.h"

#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/IniFile.h"
#include "storage/MessageBoxes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <filesystem>
#include <sqlite3.h>

DbError::DbError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}

void TQuery::close() {
    columns.clear();
    rows.clear();
    active = false;
}

int TQuery::fieldIndex(const QString& name) const {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TQuery::value(int row, const QString& name) const {
    const int c = fieldIndex(name);
    if (c < 0 || row < 0 || row >= rows.size())
        return {};
    return rows[row].value(c);
}

QString TQuery::text(int row, const QString& name) const {
    const QVariant v = value(row, name);
    return v.isNull() ? QString() : v.toString();
}

qint64 RecordKey(const QString& text) {
    bool ok = false;
    const qint64 key = text.trimmed().toLongLong(&ok);
    return ok && key > 0 ? key : 0;
}

QString DefaultDatabaseKey() {
    return QStringLiteral("qzv.mordk.ebt");
}

ConnectionSettings CurrentConnectionSettings() {
    ConnectionSettings s;
    s.file = AppPaths::databaseFile();
    s.encrypted = !DBPwdEmpty;
    if (s.encrypted)
        s.key = ConfigReadString(QStringLiteral("DBKey"), DefaultDatabaseKey()).toUtf8();
    return s;
}

namespace {

constexpr int kBusyTimeoutMs = 8000;

// The engine's own message, led by a Chinese explanation for the failures a cashier can meet and act on.
QString engineMessage(sqlite3* db) {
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

// Opens and probes: a wrong key or a file that is not a database fails at the probe read.
BusyWait g_busyWait;

// The engine's own busy timeout sleeps in one piece, which on the GUI thread freezes the window for as
// long as another program holds the lock. Waiting here goes in slices, and the window may show it.
int busyHandler(void*, int attempt) {
    thread_local QElapsedTimer waited;
    if (attempt == 0)
        waited.start();
    const qint64 ms = waited.elapsed();
    if (ms >= kBusyTimeoutMs)
        return 0;
    if (g_busyWait && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread())
        return g_busyWait(int(ms)) ? 1 : 0;
    QThread::msleep(20);
    return 1;
}

sqlite3* openDatabase(const ConnectionSettings& s) {
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(s.file);
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const QString msg = engineMessage(db);
        sqlite3_close(db);
        throw DbError(msg);
    }
    if (s.encrypted && !s.key.isEmpty() &&
        sqlite3_key(db, s.key.constData(), int(s.key.size())) != SQLITE_OK) {
        const QString msg = engineMessage(db);
        sqlite3_close(db);
        throw DbError(msg);
    }
    sqlite3_busy_handler(db, busyHandler, nullptr);
    if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString msg = engineMessage(db);
        sqlite3_close(db);
        throw DbError(msg);
    }
    return db;
}

bool g_rekeying = false; // this program is writing a re-keyed copy beside the database

void removeRekeyLeftovers(const QString& file) {
    // A re-key killed during its export leaves the unfinished copy and its journal (tens of megabytes);
    // the database itself was never touched. A failing re-key of another running copy would only fail.
    if (g_rekeying)
        return;
    for (const char* suffix : {".rekey", ".rekey-journal", ".rekey-wal", ".rekey-shm"})
        QFile::remove(file + QLatin1String(suffix));
}

void repairPlainFlag(bool encrypted) {
    DBPwdEmpty = !encrypted;
    const bool written = encrypted ? ConfigDeleteKey(QStringLiteral("DBPwdEmpty"))
                                   : ConfigWriteBool(QStringLiteral("DBPwdEmpty"), true);
    ShowTips(QStringLiteral("数据库文件%1，与设置文件中的记录不一致（上次加密或解密可能被中断）。")
                 .arg(encrypted ? QStringLiteral("已加密") : QStringLiteral("未加密")) +
             (written ? QStringLiteral("已按数据库文件更正设置。")
                      : QStringLiteral("设置文件无法写入，本次按数据库文件打开。")));
}

struct Connection {
    sqlite3* db = nullptr;
    ConnectionSettings settings;
    bool inTransaction = false;

    ~Connection() { close(); }
    void close() {
        if (db)
            sqlite3_close_v2(db);
        db = nullptr;
        inTransaction = false;
    }
    // One connection, reused; opened again when the key or the plain flag changed.
    sqlite3* handle() {
        ConnectionSettings s = CurrentConnectionSettings();
        if (db && (inTransaction || settings == s))
            return db;
        close();
        removeRekeyLeftovers(s.file);
        try {
            db = openDatabase(s);
        } catch (const DbError&) {
            // A re-key stopped between putting the new file in place and writing the plain flag leaves a
            // sound file that the settings describe wrongly. The other state, with the same key, opens it.
            ConnectionSettings other = s;
            other.encrypted = !s.encrypted;
            other.key = other.encrypted
                            ? ConfigReadString(QStringLiteral("DBKey"), DefaultDatabaseKey()).toUtf8()
                            : QByteArray();
            try {
                db = openDatabase(other);
            } catch (const DbError&) {
                throw; // neither: the first failure is the one that explains
            }
            repairPlainFlag(other.encrypted);
            s = other;
        }
        // Readers on other connections (the large lists) then never block a save, nor a save them.
        // A failure (a read-only folder) leaves the file in its old journal mode, which still works.
        sqlite3_exec(db, "pragma journal_mode=WAL", nullptr, nullptr, nullptr);
        settings = s;
        return db;
    }
};

Connection g_conn;

struct Statement {
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

void bindValue(sqlite3* db, sqlite3_stmt* st, int index, const QVariant& v) {
    int rc;
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(st, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob64(st, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(st, index, v.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(st, index, v.toDouble());
            break;
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text64(st, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
        }
    }
    if (rc != SQLITE_OK)
        throw DbError(engineMessage(db));
}

void prepareOnly(sqlite3* db, const QString& sql, Statement& s) {
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &s.st, &tail) != SQLITE_OK)
        throw DbError(engineMessage(db));
    if (!s.st)
        throw DbError(QStringLiteral("空语句"));
    if (tail && !QByteArray(tail).trimmed().isEmpty() && QByteArray(tail).trimmed() != ";")
        throw DbError(QStringLiteral("一次只能执行一条语句"));
}

void prepare(sqlite3* db, const QString& sql, const SqlParams& params, Statement& s) {
    prepareOnly(db, sql, s);
    const int expected = sqlite3_bind_parameter_count(s.st);
    if (expected != params.size())
        throw DbError(QStringLiteral("语句需要 %1 个参数，实际给出 %2 个").arg(expected).arg(params.size()));
    for (int i = 0; i < params.size(); ++i)
        bindValue(db, s.st, i + 1, params[i]);
}

QVariant columnValue(sqlite3_stmt* st, int c) {
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(st, c)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, c));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                          sqlite3_column_bytes(st, c)));
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(st, c);
        return QVariant(QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(st, c)));
    }
    default:
        return {};
    }
}

void runQuery(sqlite3* db, const QString& sql, const SqlParams& params, TQuery& q) {
    Statement s;
    prepare(db, sql, params, s);
    const int n = sqlite3_column_count(s.st);
    for (int c = 0; c < n; ++c)
        q.columns << QString::fromUtf8(sqlite3_column_name(s.st, c));
    for (;;) {
        const int rc = sqlite3_step(s.st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw DbError(engineMessage(db));
        QVariantList row;
        row.reserve(n);
        for (int c = 0; c < n; ++c)
            row << columnValue(s.st, c);
        q.rows << row;
    }
    q.active = true;
}

int runExec(sqlite3* db, sqlite3_stmt* st) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw DbError(engineMessage(db));
    return sqlite3_changes(db);
}

void execPlain(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DbError(engineMessage(db));
}

void rekey(const QByteArray& newKey) {
    struct Busy {
        Busy() { g_rekeying = true; }
        ~Busy() { g_rekeying = false; }
    } busy;
    const ConnectionSettings old = CurrentConnectionSettings();
    const QString tmp = old.file + QStringLiteral(".rekey");
    QFile::remove(tmp);
    sqlite3* db = g_conn.handle();
    // The connection may not create files (a missing database must not appear empty), so the
    // export target is made here as an empty file, which SQLite takes as an empty database.
    {
        QFile target(tmp);
        if (!target.open(QIODevice::NewOnly))
            throw DbError(QStringLiteral("无法创建文件 ") + tmp + QStringLiteral("：") +
                          target.errorString());
    }
    try {
        Statement attach;
        prepare(db, QStringLiteral("ATTACH DATABASE ? AS rekey KEY ?"), {tmp, newKey}, attach);
        runExec(db, attach.st);
    } catch (...) {
        QFile::remove(tmp);
        throw;
    }
    try {
        execPlain(db, "SELECT sqlcipher_export('rekey')");
        execPlain(db, "DETACH DATABASE rekey");
    } catch (...) {
        sqlite3_exec(db, "DETACH DATABASE rekey", nullptr, nullptr, nullptr);
        QFile::remove(tmp);
        throw;
    }
    g_conn.close();
    // A reader still open on the old file keeps its write-ahead log beside it; renamed over, the new
    // file would take that log for its own. Readers close when idle, so give them a moment.
    const QString wal = old.file + QStringLiteral("-wal");
    for (int i = 0; i < 50 && QFile::exists(wal); ++i)
        QThread::msleep(100);
    if (QFile::exists(wal)) {
        QFile::remove(tmp);
        throw DbError(QStringLiteral("数据库正被使用，请关闭查询窗口后再试。"));
    }
    try {
        ConnectionSettings check{tmp, !newKey.isEmpty(), newKey};
        sqlite3* probe = openDatabase(check);
        sqlite3_close(probe);
    } catch (...) {
        QFile::remove(tmp);
        throw;
    }
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(tmp).toStdString(), QFile::encodeName(old.file).toStdString(),
                            ec);
    if (ec) {
        QFile::remove(tmp);
        throw DbError(QString::fromStdString(ec.message()));
    }
}

template <typename F> auto guarded(const char* method, F&& f, decltype(f()) onFailure) -> decltype(f()) {
    try {
        return f();
    } catch (const DbError& e) {
        ShowMethodError(QString::fromLatin1(method), e.message());
    }
    return onFailure;
}

} // namespace

namespace Db {

TQuery query(const QString& sql, const SqlParams& params) {
    TQuery q;
    runQuery(g_conn.handle(), sql, params, q);
    return q;
}

int exec(const QString& sql, const SqlParams& params) {
    sqlite3* db = g_conn.handle();
    Statement s;
    prepare(db, sql, params, s);
    return runExec(db, s.st);
}

qint64 insert(const QString& sql, const SqlParams& params) {
    sqlite3* db = g_conn.handle();
    Statement s;
    prepare(db, sql, params, s);
    if (runExec(db, s.st) <= 0)
        return 0;
    return sqlite3_last_insert_rowid(db);
}

bool isIdentifier(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

} // namespace Db

bool GetQuery(TQuery& query, const QString& sql, const SqlParams& params) {
    query.close();
    try {
        runQuery(g_conn.handle(), sql, params, query);
        return true;
    } catch (const DbError& e) {
        query.close();
        ShowMethodError(QStringLiteral("GetQuery"), e.message());
    }
    return false;
}

bool Exists(const QString& sql, const SqlParams& params) {
    TQuery q;
    return GetQuery(q, sql, params) && !q.isEmpty();
}

bool Exists(const QString& table, const QString& column, const QString& value) {
    if (!Db::isIdentifier(table) || !Db::isIdentifier(column)) {
        // Not a name of ours: answer "taken", so that no caller goes on to store a duplicate.
        ShowMethodError(QStringLiteral("Exists"), QStringLiteral("无效的表名或字段名"));
        return true;
    }
    TQuery q;
    return GetQuery(q, QStringLiteral("select %2\nfrom %1\nwhere %2=?\nlimit 1").arg(table, column),
                    {value}) &&
           !q.isEmpty();
}

bool ExecSQL(const QString& sql, const SqlParams& params) {
    return guarded(
        "ExecSQL", [&] { return Db::exec(sql, params) > 0; }, false);
}
bool InsertSQL(const QString& sql, const SqlParams& params) {
    return ExecSQL(sql, params);
}
bool UpdateSQL(const QString& sql, const SqlParams& params) {
    return ExecSQL(sql, params);
}
bool DeleteSQL(const QString& sql, const SqlParams& params) {
    return ExecSQL(sql, params);
}

qint64 InsertSQLReturnId(const QString& sql, const SqlParams& params) {
    return guarded(
        "ExecSQL", [&] { return Db::insert(sql, params); }, qint64(0));
}

bool UpdateBlob(const QString& sql, const QString& paramName, const QByteArray& data) {
    if (paramName.trimmed().isEmpty() || data.isNull())
        return false;
    return guarded(
        "ExecSQL",
        [&] {
            sqlite3* db = g_conn.handle();
            Statement s;
            prepareOnly(db, sql, s);
            const QByteArray name = ":" + paramName.trimmed().toUtf8();
            const int index = sqlite3_bind_parameter_index(s.st, name.constData());
            if (index == 0 || sqlite3_bind_parameter_count(s.st) != 1)
                throw DbError(QStringLiteral("语句中没有唯一的参数 ") + QString::fromUtf8(name));
            bindValue(db, s.st, index, QVariant(data));
            return runExec(db, s.st) > 0;
        },
        false);
}

bool TestConnection(QString* error) {
    try {
        g_conn.handle();
        return true;
    } catch (const DbError& e) {
        g_conn.close();
        if (error)
            *error = e.message();
        return false;
    }
}

void SetBusyWait(BusyWait wait) {
    g_busyWait = std::move(wait);
}

void CloseDatabase() {
    g_conn.close();
}

Transaction::Transaction() {
    try {
        sqlite3* db = g_conn.handle();
        execPlain(db, "BEGIN IMMEDIATE");
        g_conn.inTransaction = true;
        m_active = true;
    } catch (const DbError& e) {
        ShowMethodError(QStringLiteral("ExecSQL"), e.message());
    }
}

Transaction::~Transaction() {
    if (m_active && g_conn.db) {
        sqlite3_exec(g_conn.db, "ROLLBACK", nullptr, nullptr, nullptr);
        g_conn.inTransaction = false;
    }
}

bool Transaction::commit() {
    if (!m_active)
        return false;
    try {
        execPlain(g_conn.db, "COMMIT");
        m_active = false;
        g_conn.inTransaction = false;
        return true;
    } catch (const DbError& e) {
        ShowMethodError(QStringLiteral("ExecSQL"), e.message());
    }
    return false;
}

void EncryptSQLite() {
    rekey(ConfigReadString(QStringLiteral("DBKey"), DefaultDatabaseKey()).toUtf8());
}

void DecryptSQLite() {
    rekey(QByteArray(""));
}
