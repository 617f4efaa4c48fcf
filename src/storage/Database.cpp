#include "storage/Database.h"

#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Connection.h"
#include "storage/IniFile.h"
#include "storage/MessageBoxes.h"
#include "storage/SqlEngine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <vector>

#include <atomic>
#include <filesystem>
#include <optional>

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
    // Asked before every statement: the settings file is read again only when it may have changed, by
    // this program (its writes are counted) or by another (its time or size changed).
    struct Stamp {
        QString config;
        QString file;
        QDateTime modified;
        qint64 size = -1;
        quint64 writes = 0;
        bool plain = false;
        bool operator==(const Stamp&) const = default;
    };
    static QMutex lock;
    static std::optional<Stamp> cachedStamp;
    static ConnectionSettings cached;
    Stamp stamp;
    stamp.config = AppPaths::configFile();
    stamp.file = AppPaths::databaseFile();
    const QFileInfo info(stamp.config);
    stamp.modified = info.lastModified();
    stamp.size = info.exists() ? info.size() : -1;
    stamp.writes = ConfigWriteCount();
    stamp.plain = DBPwdEmpty;
    QMutexLocker locked(&lock);
    if (cachedStamp == stamp)
        return cached;
    ConnectionSettings s;
    s.mode = CurrentDbMode();
    if (s.mode == DbMode::Server) {
        s.server = CurrentServerSettings();
    } else {
        s.file = stamp.file;
        s.encrypted = !stamp.plain;
        if (s.encrypted)
            s.key = ConfigReadString(QStringLiteral("DBKey"), DefaultDatabaseKey()).toUtf8();
    }
    cached = s;
    cachedStamp = stamp;
    return s;
}

namespace {

bool g_rekeying = false; // this program is writing a re-keyed copy beside the database
// While set, the shared connection works on the re-keyed copy instead (see rekey's sealCopy).
std::optional<ConnectionSettings> g_copyInstead;
std::atomic<int> g_restoreCopies{0}; // this program is preparing a restore's copy beside it

QMutex g_outOfUseLock;
QString g_outOfUseFile, g_outOfUseWhy; // the file the program keeps off, and why

void removeLeftovers(const QString& file, bool ownRekey = false) {
    // A re-key or a restore killed half way leaves its unfinished copy and journals (as large as the
    // database); the database itself was never touched. A failing re-key or restore of another running
    // copy would only fail.
    if (!g_rekeying || ownRekey)
        for (const char* suffix : {".rekey", ".rekey-journal", ".rekey-wal", ".rekey-shm"})
            QFile::remove(file + QLatin1String(suffix));
    if (g_restoreCopies == 0)
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(RestoreCopyName(file) + QLatin1String(suffix));
}

void repairPlainFlag(bool encrypted) {
    DBPwdEmpty = !encrypted;
    const bool written = encrypted ? ConfigDeleteKey(QStringLiteral("DBPwdEmpty"))
                                   : ConfigWriteBool(QStringLiteral("DBPwdEmpty"), true);
    // Said once, at opening, before any statement or transaction runs.
    ShowTips(QStringLiteral("数据库文件%1，与设置文件中的记录不一致（上次加密或解密可能被中断）。")
                 .arg(encrypted ? QStringLiteral("已加密") : QStringLiteral("未加密")) +
             (written ? QStringLiteral("已按数据库文件更正设置。")
                      : QStringLiteral("设置文件无法写入，本次按数据库文件打开。")));
}

// The program's one shared connection, reused; opened again when the key or the plain flag changed.
struct Shared {
    SqlConnection conn{SqlConnection::Role::Shared};

    void close() { conn.close(); }
    SqlConnection& handle() {
        const ConnectionSettings s = g_copyInstead ? *g_copyInstead : CurrentConnectionSettings();
        if (conn.isOpen() && (conn.inTransaction() || conn.settings() == s))
            return conn;
        close();
        conn.setSettings(s);
        if (s.mode == DbMode::Server || g_copyInstead) {
            conn.open();
            return conn;
        }
        removeLeftovers(s.file);
        try {
            conn.open();
        } catch (const DbError& first) {
            // A re-key stopped between putting the new file in place and writing the plain flag leaves a
            // sound file that the settings describe wrongly. The other state, with the same key, opens it.
            ConnectionSettings other = s;
            other.encrypted = !s.encrypted;
            other.key = other.encrypted
                            ? ConfigReadString(QStringLiteral("DBKey"), DefaultDatabaseKey()).toUtf8()
                            : QByteArray();
            conn.setSettings(other);
            try {
                conn.open();
            } catch (const DbError&) {
                throw first; // neither: the first failure is the one that explains
            }
            repairPlainFlag(other.encrypted); // from now on the settings describe `other`
        }
        return conn;
    }
};

Shared g_conn;

// Work that must follow the open transaction's commit, and must not happen when it rolls back.
std::vector<std::pair<const void*, std::function<void()>>> g_afterCommit;

void rekey(const QByteArray& newKey, const std::function<void()>& sealCopy) {
    struct Busy {
        Busy() { g_rekeying = true; }
        ~Busy() { g_rekeying = false; }
    } busy;
    const ConnectionSettings old = CurrentConnectionSettings();
    if (old.mode == DbMode::Server)
        throw DbError(QStringLiteral("网络版的数据库在服务器上，由服务器保护，不能在本机加密或解密。"));
    const QString tmp = old.file + QStringLiteral(".rekey");
    QFile::remove(tmp);
    SqlConnection& db = g_conn.handle();
    // The connection may not create files (a missing database must not appear empty), so the
    // export target is made here as an empty file, which SQLite takes as an empty database.
    {
        QFile target(tmp);
        if (!target.open(QIODevice::NewOnly))
            throw DbError(QStringLiteral("无法创建文件 ") + tmp + QStringLiteral("：") +
                          target.errorString());
    }
    try {
        db.exec(QStringLiteral("ATTACH DATABASE ? AS rekey KEY ?"), {tmp, newKey});
    } catch (...) {
        QFile::remove(tmp);
        throw;
    }
    try {
        db.exec("SELECT sqlcipher_export('rekey')");
        // The copy keeps the file's version of its tables.
        const QByteArray version =
            "pragma rekey.user_version = " + QByteArray::number(db.pragmaInteger("user_version"));
        db.exec(version.constData());
        db.exec("DETACH DATABASE rekey");
    } catch (...) {
        try {
            db.exec("DETACH DATABASE rekey");
        } catch (const DbError&) {
        }
        QFile::remove(tmp);
        throw;
    }
    g_conn.close();
    // A reader still open on the old file keeps its write-ahead log beside it; renamed over, the new
    // file would take that log for its own.
    if (!WaitUntilFileUnused(old.file, 5000)) {
        QFile::remove(tmp);
        throw DbError(QStringLiteral("数据库正被使用，请关闭查询窗口后再试。"));
    }
    ConnectionSettings copy;
    copy.file = tmp;
    copy.encrypted = !newKey.isEmpty();
    copy.key = newKey;
    try {
        SqlConnection probe(SqlConnection::Role::Reader, copy);
        probe.open();
    } catch (...) {
        QFile::remove(tmp);
        throw;
    }
    if (sealCopy) {
        // Written into the copy before it takes the file's place: what it writes and the new key arrive
        // together, or neither does.
        g_copyInstead = copy;
        try {
            Db::Transaction transaction;
            sealCopy();
            transaction.commit();
        } catch (...) {
            g_conn.close();
            g_copyInstead.reset();
            removeLeftovers(old.file, true);
            throw;
        }
        g_conn.close();
        g_copyInstead.reset();
        // What was written must be in the copy itself, not in a log left beside it.
        if (QFile::exists(tmp + QStringLiteral("-wal"))) {
            removeLeftovers(old.file, true);
            throw DbError(QStringLiteral("新的数据库文件未能完整写入。"));
        }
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
    return g_conn.handle().query(sql, params);
}

int exec(const QString& sql, const SqlParams& params) {
    return g_conn.handle().exec(sql, params);
}

qint64 insert(const QString& sql, const SqlParams& params) {
    return g_conn.handle().insert(sql, params);
}

int execBlob(const QString& sql, const QString& paramName, const QByteArray& data) {
    return g_conn.handle().execBlob(sql, paramName, data);
}

bool isIdentifier(const QString& name) {
    // By hand rather than by a pattern: a pattern's $ also matches before a closing line break ("Id\n"),
    // and each of the grid's reads checks every shown field's name anew.
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        if (!letter && (i == 0 || c < u'0' || c > u'9'))
            return false;
    }
    return true;
}

QString orderedTableStatement(const QString& table, const QString& column) {
    if (!isIdentifier(table) || !isIdentifier(column))
        return {};
    return QStringList{QStringLiteral(" select * "), QStringLiteral(" from ") + table,
                       QStringLiteral(" order by ") + column}
        .join(QLatin1Char('\n'));
}

bool onServer() {
    return CurrentConnectionSettings().mode == DbMode::Server;
}

QString same(const QString& left, const QString& right) {
    return left + (onServer() ? QStringLiteral(" is not distinct from ") : QStringLiteral(" is ")) + right;
}

QString holds(const QString& text, const QString& part) {
    return (onServer() ? QStringLiteral("strpos(%1, %2) > 0") : QStringLiteral("instr(%1, %2) > 0"))
        .arg(text, part);
}

Transaction::Transaction() {
    SqlConnection& c = g_conn.handle();
    c.begin();
    m_active = true;
}

Transaction::~Transaction() {
    if (m_active) {
        g_afterCommit.clear();
        g_conn.conn.rollback();
    }
}

void Transaction::commit() {
    if (!m_active)
        throw DbError(QStringLiteral("事务已结束"));
    try {
        g_conn.conn.commit();
    } catch (...) {
        g_afterCommit.clear();
        throw;
    }
    m_active = false;
    std::vector<std::pair<const void*, std::function<void()>>> work;
    work.swap(g_afterCommit);
    for (const auto& w : work)
        w.second();
}

void afterCommit(std::function<void()> work, const void* tag) {
    if (!g_conn.conn.inTransaction()) {
        work();
        return;
    }
    if (tag)
        for (auto& w : g_afterCommit)
            if (w.first == tag) {
                w.second = std::move(work);
                return;
            }
    g_afterCommit.emplace_back(tag, std::move(work));
}

} // namespace Db

bool GetQuery(TQuery& query, const QString& sql, const SqlParams& params) {
    query.close();
    try {
        query = Db::query(sql, params);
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
        "ExecSQL", [&] { return Db::execBlob(sql, paramName, data) > 0; }, false);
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

void CloseDatabase() {
    g_conn.close();
}

QString OutOfUseReason(const ConnectionSettings& settings) {
    if (settings.mode != DbMode::Local)
        return {};
    QMutexLocker locked(&g_outOfUseLock);
    return settings.file == g_outOfUseFile ? g_outOfUseWhy : QString();
}

DatabaseOutOfUse::DatabaseOutOfUse(const QString& why) {
    {
        QMutexLocker locked(&g_outOfUseLock);
        g_outOfUseFile = AppPaths::databaseFile();
        g_outOfUseWhy = why;
    }
    g_conn.close();
}

DatabaseOutOfUse::~DatabaseOutOfUse() {
    QMutexLocker locked(&g_outOfUseLock);
    g_outOfUseFile.clear();
    g_outOfUseWhy.clear();
}

QString RestoreCopyName(const QString& databaseFile) {
    return databaseFile + QStringLiteral(".restore");
}

RestoreCopyHeld::RestoreCopyHeld() {
    ++g_restoreCopies;
}

RestoreCopyHeld::~RestoreCopyHeld() {
    --g_restoreCopies;
}

bool WaitUntilFileUnused(const QString& file, int timeoutMs) {
    const QString wal = file + QStringLiteral("-wal");
    for (int waited = 0; waited < timeoutMs && QFile::exists(wal); waited += 100)
        QThread::msleep(100);
    return !QFile::exists(wal);
}

void EncryptSQLite(const std::function<void()>& sealCopy) {
    rekey(ConfigReadString(QStringLiteral("DBKey"), DefaultDatabaseKey()).toUtf8(), sealCopy);
}

void DecryptSQLite(const std::function<void()>& sealCopy) {
    rekey(QByteArray(""), sealCopy);
}
