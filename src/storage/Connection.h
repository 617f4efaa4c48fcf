#pragma once

#include "storage/Database.h"

#include <QMutex>

#include <functional>
#include <memory>

struct sqlite3;
class SqlCursorEngine;
class SqlEngine;

// One connection to the database, the encrypted file or a PostgreSQL server alike: open, probe, bind,
// step, and the engine's messages with the Chinese hints a cashier can act on. The program's shared
// connection and the lists' reading connections are both of this kind and differ only in their role.
// Shows nothing: every failure is thrown as DbError.
class SqlConnection {
public:
    enum class Role {
        // The program's own connection on the GUI thread: writes, waits for a lock held elsewhere in
        // slices (see SetBusyWait); on the file it switches to write-ahead logging.
        Shared,
        // A connection of its own for reading on a worker thread, so that a long read never holds the
        // shared connection: only reads, sorts in memory, and a cancel check asked while it runs.
        Reader,
        // A connection that creates our tables or brings them forward: nothing about them is checked
        // at opening.
        Setup,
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
    bool isServer() const { return m_settings.mode == DbMode::Server; }
    bool inTransaction() const { return m_inTransaction; } // begun and not yet ended

    // Asked by the engine during a statement; true stops it.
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
        explicit Cursor(std::unique_ptr<SqlCursorEngine> engine);
        std::unique_ptr<SqlCursorEngine> m_engine;
    };
    // Values bind to "?" or ":name" in the order the parameters first appear; exactly one statement.
    Cursor select(const QString& sql, const SqlParams& params = {}); // throws DbError
    TQuery query(const QString& sql, const SqlParams& params = {});
    int exec(const QString& sql, const SqlParams& params = {});      // rows changed
    qint64 insert(const QString& sql, const SqlParams& params = {}); // the new key, 0 when none
    // Binds `data` as a blob to the statement's only parameter, ":name".
    int execBlob(const QString& sql, const QString& name, const QByteArray& data);
    void exec(const char* sql); // plain text of our own, no values, in the engine's own dialect

    // All-or-nothing work: begin takes the write lock at once (on the file, a second copy waits).
    void begin();
    void commit();
    void rollback();

    // A value of the file's own: "pragma user_version" and the like (not on a server).
    qint64 pragmaInteger(const char* name);

    // The file's own bytes, the encrypted pages as they lie on disk, read through the engine's handle:
    // a descriptor of ours closed on the file would drop the locks the engine holds on it for the whole
    // program (POSIX locks belong to the process). Not on a server.
    qint64 fileSize();
    void readFile(qint64 offset, char* buffer, int size);
    // The engine's own descriptor of the file, for reads at explicit offsets (pread, copy_file_range),
    // which leave the engine's own reads undisturbed; -1 when it cannot be known.
    int fileDescriptor();

private:
    SqlEngine& engine();

    Role m_role;
    ConnectionSettings m_settings;
    std::unique_ptr<SqlEngine> m_engine;
    mutable QMutex m_lock; // guards m_engine against interrupt() from another thread
    std::function<bool()> m_cancelled;
    bool m_inTransaction = false;
};

// The engine's message of the connection's last failure, led by a Chinese explanation for the failures a
// cashier can meet and act on (a locked, damaged, read-only or missing file, a full disk).
QString EngineMessage(sqlite3* db);
