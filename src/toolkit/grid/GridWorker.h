#pragma once

#include "storage/Connection.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One thread with a read connection of its own and a queue of reads. Every read carries a cancel
// check (usually "my generation is no longer the newest"); a read whose check says so is dropped
// from the queue or stopped inside the engine. The connection closes after a few idle seconds, so
// that no reader lingers on the file while nothing is being read.
class GridWorker {
public:
    struct Task {
        std::function<bool()> cancelled;
        std::function<void(SqlConnection&)> run; // runs on the worker; catches and reports its own failures
    };

    GridWorker();
    ~GridWorker(); // stops the running read and waits for the thread

    void setSettings(const ConnectionSettings& settings);
    void post(Task task);
    // Drops queued tasks whose check now says cancelled.
    void sweep();
    bool busy() const;

private:
    void loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_queue;
    ConnectionSettings m_settings;
    bool m_stop = false;
    bool m_active = false;
    SqlConnection m_conn{SqlConnection::Role::Reader};
    std::thread m_thread;
};
