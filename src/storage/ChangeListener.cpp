#include "storage/ChangeListener.h"

#include "storage/Database.h"
#include "storage/SqlEngine.h"

#include <QPointer>
#include <QSocketNotifier>

#include <libpq-fe.h>

#include <functional>

namespace {
// Short enough that a desk notices a returning server within seconds, long enough that a server
// that is down is not knocked on continuously.
constexpr int kRetryMs = 2000;
constexpr int kConnectTimeoutSeconds = 3;
// Changes that come together are told together.
constexpr int kQuietMs = 150;
} // namespace

// Lives on the listener's thread: connects, listens, reads what the server says, reconnects.
class ListenWorker : public QObject {
public:
    ListenWorker(const ServerSettings& settings, std::function<void(bool)> listening,
                 std::function<void()> heard)
        : m_settings(settings), m_setListening(std::move(listening)), m_heard(std::move(heard)) {
        m_retry.setSingleShot(true);
        m_retry.setInterval(kRetryMs);
        QObject::connect(&m_retry, &QTimer::timeout, this, [this] { connectAndListen(); });
    }
    ~ListenWorker() override {
        delete m_notifier;
        if (m_conn)
            PQfinish(m_conn);
    }

    void connectAndListen() {
        PGconn* conn = nullptr;
        try {
            conn = ConnectToServer(m_settings, kConnectTimeoutSeconds);
        } catch (const DbError&) {
            m_retry.start();
            return;
        }
        const QByteArray listen = QByteArray("LISTEN ") + ReceiptChangeChannel; // our own constant
        PGresult* r = PQexec(conn, listen.constData());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok) {
            PQfinish(conn);
            m_retry.start();
            return;
        }
        m_conn = conn;
        m_notifier = new QSocketNotifier(PQsocket(m_conn), QSocketNotifier::Read, this);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { read(); });
        m_setListening(true);
        // Whatever changed while this desk was not listening.
        if (m_everListened)
            m_heard();
        m_everListened = true;
    }

private:
    void read() {
        if (!m_conn)
            return;
        bool any = false;
        const bool alive = PQconsumeInput(m_conn) == 1 && PQstatus(m_conn) == CONNECTION_OK;
        while (PGnotify* n = PQnotifies(m_conn)) {
            any = true;
            PQfreemem(n);
        }
        if (any)
            m_heard();
        if (!alive) {
            // Called from the notifier's own signal: it goes once the signal has returned.
            m_notifier->setEnabled(false);
            m_notifier->deleteLater();
            m_notifier = nullptr;
            PQfinish(m_conn);
            m_conn = nullptr;
            m_setListening(false);
            m_retry.start();
        }
    }

    ServerSettings m_settings;
    std::function<void(bool)> m_setListening;
    std::function<void()> m_heard;
    PGconn* m_conn = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_retry{this};
    bool m_everListened = false;
};

ReceiptChangeListener::ReceiptChangeListener(const ServerSettings& settings, QObject* parent)
    : QObject(parent) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &ReceiptChangeListener::receiptsChanged);
    QPointer<ReceiptChangeListener> self(this);
    m_worker = new ListenWorker(
        settings,
        [this, self](bool listening) {
            m_listening = listening;
            QMetaObject::invokeMethod(
                this,
                [self, listening] {
                    if (self)
                        emit self->listeningChanged(listening);
                },
                Qt::QueuedConnection);
        },
        [this, self] {
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self)
                        self->heard();
                },
                Qt::QueuedConnection);
        });
    m_worker->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("receipt changes"));
    m_thread.start();
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->connectAndListen(); }, Qt::QueuedConnection);
}

ReceiptChangeListener::~ReceiptChangeListener() {
    // The worker's timer and socket belong to its thread: it is taken down there.
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { delete w; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void ReceiptChangeListener::heard() {
    if (!m_quiet.isActive())
        m_quiet.start();
}
