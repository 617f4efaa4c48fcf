#include "toolkit/grid/GridWorker.h"

#include <chrono>

namespace {
constexpr auto kIdleClose = std::chrono::seconds(3);
}

GridWorker::GridWorker() : m_thread([this] { loop(); }) {}

GridWorker::~GridWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_conn.interrupt();
    m_wake.notify_all();
    m_thread.join();
}

void GridWorker::setSettings(const ConnectionSettings& settings) {
    std::lock_guard lock(m_mutex);
    m_settings = settings;
}

void GridWorker::post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void GridWorker::sweep() {
    // The running read is left to the progress handler: an sqlite3_interrupt sent from here could
    // land on the next read instead, which nobody cancelled.
    std::lock_guard lock(m_mutex);
    std::erase_if(m_queue, [](const Task& t) { return t.cancelled && t.cancelled(); });
}

bool GridWorker::busy() const {
    std::lock_guard lock(m_mutex);
    return m_active || !m_queue.empty();
}

void GridWorker::loop() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait_for(lock, kIdleClose, [this] { return m_stop || !m_queue.empty(); })) {
                lock.unlock();
                m_conn.close();
                lock.lock();
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            }
            if (m_stop)
                break;
            task = std::move(m_queue.front());
            m_queue.pop_front();
            if (task.cancelled && task.cancelled())
                continue;
            m_active = true;
            m_conn.setSettings(m_settings);
        }
        m_conn.setCancelCheck(task.cancelled);
        // Tasks report their own failures; this is the last guard, so that nothing thrown ends the program.
        try {
            task.run(m_conn);
        } catch (...) {
        }
        m_conn.setCancelCheck({});
        std::lock_guard lock(m_mutex);
        m_active = false;
    }
    m_conn.close();
}
