#pragma once

#include "storage/ServerSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

#include <stdexcept>

// Values bound to the statement's parameters ("?" or ":name"), in the order the parameters first
// appear. Values are never spliced into statement text.
using SqlParams = QVariantList;

// A failure of the database engine, with the engine's own message.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The rows of one select: column names and values. Fields are found by name without regard to case.
class TQuery {
public:
    QStringList columns;
    QList<QVariantList> rows;
    bool active = false;

    void close();
    int recordCount() const { return int(rows.size()); }
    bool isEmpty() const { return rows.isEmpty(); }
    int fieldIndex(const QString& name) const; // -1 when absent
    QVariant value(int row, const QString& name) const;
    QString text(int row, const QString& name) const; // NULL and absent read as empty text
    QString text(const QString& name) const { return text(0, name); }
};

// Where and how the database is opened: the file beside the executable, encrypted with the key of
// [Main] DBKey unless the DBPwdEmpty flag says the file is plain; or, in server mode, the server.
struct ConnectionSettings {
    QString file;
    bool encrypted = true;
    QByteArray key;
    DbMode mode = DbMode::Local;
    ServerSettings server;
    bool operator==(const ConnectionSettings&) const = default;
};
ConnectionSettings CurrentConnectionSettings();
QString DefaultDatabaseKey();

// A record key given as text (a grid cell, CurrentReceipt.Id), as the integer that statements bind;
// 0 when it is empty, not a whole number or not positive, so that text never reaches a statement.
qint64 RecordKey(const QString& text);

// The named routines catch their own failures, show them in the error box (ShowMethodError with
// "GetQuery", "Exists" or "ExecSQL") and answer no rows, false or 0.
bool GetQuery(TQuery& query, const QString& sql, const SqlParams& params = {});
bool Exists(const QString& sql, const SqlParams& params = {});
// table and column must be our own identifiers; the value is bound.
bool Exists(const QString& table, const QString& column, const QString& value);
bool ExecSQL(const QString& sql, const SqlParams& params = {});
bool InsertSQL(const QString& sql, const SqlParams& params = {});
bool UpdateSQL(const QString& sql, const SqlParams& params = {});
bool DeleteSQL(const QString& sql, const SqlParams& params = {});
qint64 InsertSQLReturnId(const QString& sql, const SqlParams& params = {});
// Binds data as a blob to ":paramName"; false without running anything when the name is blank or
// data is null.
bool UpdateBlob(const QString& sql, const QString& paramName, const QByteArray& data);
// Opens (or reuses) the connection and probes it; shows nothing. *error gets the reason of a failure.
bool TestConnection(QString* error = nullptr);

// Closes the shared connection, e.g. before the file is replaced or a test removes its folder.
void CloseDatabase();

// How the program waits while another program holds the database's write lock. Asked on the GUI thread
// every few tens of milliseconds for as long as the lock lasts (at most some seconds), with the time
// waited so far; it must return within about 50 ms (keeping the window alive meanwhile) and answers
// false to give up, which fails the statement with the lock's message. Without one, the thread sleeps.
using BusyWait = std::function<bool(int waitedMs)>;
void SetBusyWait(BusyWait wait);
// True while a statement of the GUI thread is waiting in that way, the windows going on meanwhile:
// work that arrives then (a worker's result) must not close the connection or begin other work on it.
bool WaitingForDatabase();

// The storage core: the shared connection's statements and transactions. Shows nothing; every failure
// is thrown as DbError, for the caller to turn into what the cashier sees.
namespace Db {
TQuery query(const QString& sql, const SqlParams& params = {});
int exec(const QString& sql, const SqlParams& params = {});      // rows changed
qint64 insert(const QString& sql, const SqlParams& params = {}); // the new key, 0 when none
// Binds data as a blob to the statement's only parameter, ":paramName"; rows changed.
int execBlob(const QString& sql, const QString& paramName, const QByteArray& data);
bool isIdentifier(const QString& name); // [A-Za-z_][A-Za-z0-9_]* and nothing else
// " select * " / " from " + table / " order by " + column: the names are spliced into the statement,
// so both must be plain identifiers of ours; empty when either is not.
QString orderedTableStatement(const QString& table, const QString& column);

// The few words in which the file and the server differ, for statements the services compose: whether
// the program works on a server, and "a and b are equal, NULL being equal to NULL" in the engine's words.
bool onServer();
QString same(const QString& left, const QString& right);
// "text holds part", both being expressions.
QString holds(const QString& text, const QString& part);

// All-or-nothing work on the shared connection. Begins at once (taking the write lock, so a second
// running copy waits), rolls back on destruction unless committed.
class Transaction {
public:
    Transaction(); // throws DbError
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool active() const { return m_active; }
    void commit(); // throws DbError

private:
    bool m_active = false;
};
// Runs `work` once the open transaction has committed (at once when none is open); a transaction that
// rolls back, or whose commit fails, drops it. For what lives outside the database and must never run
// ahead of it. Work given with a tag replaces the work given before with the same tag: only the last
// of many such steps in one transaction runs.
void afterCommit(std::function<void()> work, const void* tag = nullptr);
} // namespace Db

// While one lives, the program keeps off its database file, so that the file can be replaced under
// it (a restore): the shared connection is closed, and neither it nor a list's reader opens the file
// again; both fail with `why` instead. Made and ended on the GUI thread, never inside a transaction.
class DatabaseOutOfUse {
public:
    explicit DatabaseOutOfUse(const QString& why);
    ~DatabaseOutOfUse();
    DatabaseOutOfUse(const DatabaseOutOfUse&) = delete;
    DatabaseOutOfUse& operator=(const DatabaseOutOfUse&) = delete;
};

// The name under which a restore prepares its copy beside the database. What a restore killed half way
// leaves there is removed when the database is next opened, except while one of these lives: this
// program is preparing a restore itself.
QString RestoreCopyName(const QString& databaseFile);
class RestoreCopyHeld {
public:
    RestoreCopyHeld();
    ~RestoreCopyHeld();
    RestoreCopyHeld(const RestoreCopyHeld&) = delete;
    RestoreCopyHeld& operator=(const RestoreCopyHeld&) = delete;
};

// True once no connection has the file open any more, judged by its write-ahead log, which the last
// connection to close takes away; waits up to `timeoutMs` for the lists' readers, which close when idle.
bool WaitUntilFileUnused(const QString& file, int timeoutMs);

// Re-key the database file: export to a new file beside it, check that it opens with the new key,
// then replace the old file. A failure at any step leaves the old file as it was and is thrown.
// Encrypt expects DBPwdEmpty true on entry (the file is plain); Decrypt expects it false.
// `sealCopy`, when given, runs in a transaction on the checked copy before it replaces the file (the
// Db statements reach the copy meanwhile); when it throws, the copy is dropped.
void EncryptSQLite(const std::function<void()>& sealCopy = {});
void DecryptSQLite(const std::function<void()>& sealCopy = {});
