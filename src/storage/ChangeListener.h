#pragma once

#include "storage/ServerSettings.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>

class ListenWorker;

// Tells this desk that receipts changed at some desk of the office. The server says so itself: every
// statement that changes tb_ReceiptMain notifies "kelvane_receipts" when its transaction commits. The
// listener waits for that on a connection and a thread of its own, so waiting costs nothing, and a
// server that went away is looked for again without ever holding up the cashier's window.
class ReceiptChangeListener : public QObject {
    Q_OBJECT
public:
    explicit ReceiptChangeListener(const ServerSettings& settings, QObject* parent = nullptr);
    ~ReceiptChangeListener() override;

    bool isListening() const { return m_listening; }

signals:
    // Once per burst of changes: an import of a thousand receipts, or three desks saving at once, is
    // one signal. Also after the listener found the server again, for what it missed meanwhile.
    void receiptsChanged();
    void listeningChanged(bool listening);

private:
    void heard();

    QThread m_thread;
    ListenWorker* m_worker = nullptr;
    QTimer m_quiet;
    std::atomic<bool> m_listening{false};
};

// The channel the server's trigger notifies.
inline constexpr const char* ReceiptChangeChannel = "kelvane_receipts";
