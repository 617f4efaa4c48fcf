#pragma once

#include "storage/Database.h"

#include <QMutex>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// A connection of its own for reading on a worker thread, so that a long read never holds the shared
// connection. Settings are captured on the GUI thread (CurrentConnectionSettings reads the settings
// file and the process state) and handed over. Opened on first use; only select statements are run
// (query_only). A read can be stopped from any thread with interrupt(), or by a cancel check that
// the engine calls every few thousand steps, so that a read superseded by a newer one stops at once.
class ReadConnection {
public:
    explicit ReadConnection(const ConnectionSettings& settings = {});
    ~ReadConnection();
    ReadConnection(const ReadConnection&) = delete;
    ReadConnection& operator=(const ReadConnection&) = delete;

    const ConnectionSettings& settings() const { return m_settings; }
    // Closes and takes the new settings when they differ; reopened on next use.
    void setSettings(const ConnectionSettings& settings);
    void open(); // throws DbError
    void close();
    bool isOpen() const;

    // Called by the engine during a read; true stops it with SQLITE_INTERRUPT.
    void setCancelCheck(std::function<bool()> cancelled);
    void interrupt(); // any thread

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

    private:
        friend class ReadConnection;
        Cursor(ReadConnection* conn, sqlite3_stmt* st) : m_conn(conn), m_st(st) {}
        ReadConnection* m_conn;
        sqlite3_stmt* m_st;
    };
    Cursor select(const QString& sql, const SqlParams& params = {}); // throws DbError
    void exec(const char* sql);                                      // throws DbError

    bool wasCancelled() const; // the last failure came from the cancel check or interrupt()

private:
    static int progress(void* self);
    [[noreturn]] void fail();

    ConnectionSettings m_settings;
    sqlite3* m_db = nullptr;
    mutable QMutex m_lock; // guards m_db against interrupt() from another thread
    std::function<bool()> m_cancelled;
    bool m_wasCancelled = false;
};
