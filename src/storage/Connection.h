#pragma once

#include "storage/Database.h"

#include <QMutex>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// One connection to the database file: open with the key, probe, bind, step, and the engine's messages
// with the Chinese hints a cashier can act on. The program's shared connection and the lists' reading
// connections are both of this kind and differ only in their role. Shows nothing: every failure is
// thrown as DbError.
class SqlConnection {
public:
    enum class Role {
        // The program's own connection on the GUI thread: writes, waits for the write lock in slices
        // (see SetBusyWait), switches the file to write-ahead logging.
        Shared,
        // A connection of its own for reading on a worker thread, so that a long read never holds the
        // shared connection: only select statements (query_only), sorts in memory, and a cancel check
        // that the engine calls every few thousand steps.
        Reader,
    };

    explicit SqlConnection(Role role, const ConnectionSettings& settings = {});
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    Role role() const { return m_role; }
    const ConnectionSettings& settings() const { return m_settings; }
    // Closes and takes the new settings when they differ; reopened on next use.
    void setSettings(const ConnectionSettings& settings);
    void open(); // throws DbError
    void close();
    bool isOpen() const;

    // Called by the engine during a statement; true stops it with SQLITE_INTERRUPT.
    void setCancelCheck(std::function<bool()> cancelled);
    void interrupt();          // any thread
    bool wasCancelled() const; // the last failure came from the cancel check or interrupt()

    // One statement with its values bound; rows are stepped one at a time, never collected.
    class Cursor {
    public:
        Cursor(Cursor&& other) noexcept;
        ~Cursor();
        bool next(); // throws DbError (also when cancelled)
        int columnCount() const;
        QString columnName(int c) const;
        QVariant value(int c) const;
        qint64 integer(int c) const;
        bool isNull(int c) const;
        // Runs the statement to its end; the rows it changed.
        int run();

    private:
        friend class SqlConnection;
        Cursor(SqlConnection* conn, sqlite3_stmt* st) : m_conn(conn), m_st(st) {}
        SqlConnection* m_conn;
        sqlite3_stmt* m_st;
    };
    // Values bind to "?" or ":name" in the order the parameters first appear; exactly one statement.
    Cursor select(const QString& sql, const SqlParams& params = {}); // throws DbError
    TQuery query(const QString& sql, const SqlParams& params = {});
    int exec(const QString& sql, const SqlParams& params = {});      // rows changed
    qint64 insert(const QString& sql, const SqlParams& params = {}); // the new key, 0 when none
    // Binds `data` as a blob to the statement's only parameter, ":name".
    int execBlob(const QString& sql, const QString& name, const QByteArray& data);
    void exec(const char* sql); // plain text of our own, no values

    // A value of the database's own: "pragma user_version" and the like.
    qint64 pragmaInteger(const char* name);

private:
    static int progress(void* self);
    [[noreturn]] void fail();
    Cursor prepare(const QString& sql);
    void bind(sqlite3_stmt* st, int index, const QVariant& v);

    Role m_role;
    ConnectionSettings m_settings;
    sqlite3* m_db = nullptr;
    mutable QMutex m_lock; // guards m_db against interrupt() from another thread
    std::function<bool()> m_cancelled;
    bool m_wasCancelled = false;
};

// The engine's message of the connection's last failure, led by a Chinese explanation for the failures a
// cashier can meet and act on (a locked, damaged, read-only or missing file, a full disk).
QString EngineMessage(sqlite3* db);
