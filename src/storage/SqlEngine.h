#pragma once

// What each database engine implements under SqlConnection. Internal to the storage layer.

#include "storage/Connection.h"

#include <memory>

class SqlCursorEngine {
public:
    virtual ~SqlCursorEngine() = default;
    virtual bool next() = 0; // throws DbError
    virtual int columnCount() const = 0;
    virtual QString columnName(int c) const = 0;
    virtual QVariant value(int c) const = 0;
    virtual qint64 integer(int c) const = 0;
    virtual bool isNull(int c) const = 0;
    virtual int run() = 0; // to its end; the rows it changed
};

class SqlEngine {
public:
    virtual ~SqlEngine() = default;
    // Values bind to "?" or ":name" in the order the parameters first appear; one statement only.
    virtual std::unique_ptr<SqlCursorEngine> select(const QString& sql, const SqlParams& params) = 0;
    virtual qint64 insert(const QString& sql, const SqlParams& params) = 0;
    virtual int execBlob(const QString& sql, const QString& name, const QByteArray& data) = 0;
    virtual void execScript(const char* sql) = 0;
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual void interrupt() = 0; // any thread
    virtual bool wasCancelled() const = 0;
    virtual qint64 pragmaInteger(const char* name) = 0;
    // The connection is gone (a server that went away): the next use opens a new one.
    virtual bool isBroken() const { return false; }
    // The file's bytes as they lie on disk; the file engine alone has them.
    virtual qint64 fileSize() { throw DbError(QStringLiteral("网络版的数据库没有本机文件")); }
    virtual void readFile(qint64, char*, int) { throw DbError(QStringLiteral("网络版的数据库没有本机文件")); }
    virtual int fileDescriptor() { return -1; }
};

// How a bound value goes to the engine: nothing, bytes (pictures), a whole number, a real or text.
enum class BoundKind { Null, Bytes, Integer, Real, Text };
BoundKind BoundKindOf(const QVariant& value);

// Each opens at once and throws DbError when it cannot. `cancelled` is asked during long statements.
std::unique_ptr<SqlEngine> OpenSqliteEngine(SqlConnection::Role role, const ConnectionSettings& settings,
                                            const std::function<bool()>* cancelled);
std::unique_ptr<SqlEngine> OpenServerEngine(SqlConnection::Role role, const ConnectionSettings& settings,
                                            const std::function<bool()>* cancelled);

// A statement for the server: "?" and ":name" become $1, $2 … in the order they first appear (a name
// used twice is one value), outside quotes and comments. *names gets each value's name ("" for "?").
QByteArray ServerStatementText(const QString& sql, QStringList* names);

struct pg_conn;
// Connects to the server (password from Data/pgpass or the environment), or throws DbError with the
// reason in Chinese and the server's own message.
pg_conn* ConnectToServer(const ServerSettings& settings, int timeoutSeconds, const QString& password = {});

// For tests: called with the connection's socket once a COMMIT has gone to the server, before its answer
// is read, so that a test can lose the connection at exactly that moment.
std::function<void(int socket)>& CommitSentHook();

// The program's way of waiting for a lock held elsewhere (SetBusyWait); empty when none is set.
const BusyWait& CurrentBusyWait();
// True on the thread that runs the program's windows.
bool OnGuiThread();
// How long a statement waits for a lock held by another program or desk before it fails.
inline constexpr int kLockWaitMs = 8000;
// Why the program keeps off the file the settings name (a restore is replacing it); empty when it does
// not. Only the shared connection and the readers ask: a restore's own connections are of the Setup kind.
QString OutOfUseReason(const ConnectionSettings& settings);
