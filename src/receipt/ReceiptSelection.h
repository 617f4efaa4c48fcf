#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

// The receipts a command acts on: some keys in their order, or every key a list showed except some.
// The second form shares the list's own key vector, so that 全选 over a million rows copies nothing
// until the receipts are read, a chunk at a time.
class ReceiptSelection {
public:
    using Listed = std::shared_ptr<const std::vector<qint64>>;

    ReceiptSelection() = default;
    // Keys in their order; a key given twice counts once, at its first place.
    static ReceiptSelection of(const QList<qint64>& keys);
    // Every key of `listed`, in its order, except those in `except`.
    static ReceiptSelection allBut(Listed listed, QSet<qint64> except);

    bool isEmpty() const { return size() == 0; }
    qsizetype size() const;
    // Calls `f(QList<qint64>)` with the keys in order, at most `chunk` at a time.
    template <typename F> void forEachChunk(qsizetype chunk, F&& f) const;
    QList<qint64> keys() const;

private:
    QList<qint64> m_keys; // the first form
    Listed m_listed;      // the second form when set
    QSet<qint64> m_except;
    qsizetype m_size = 0;
};

// Keys as one text, "3,7,5", as CurrentReceipt.Ids and the trail's rows name them.
QString KeysText(const QList<qint64>& keys);

template <typename F> void ReceiptSelection::forEachChunk(qsizetype chunk, F&& f) const {
    QList<qint64> part;
    part.reserve(chunk);
    auto add = [&](qint64 key) {
        part << key;
        if (part.size() == chunk) {
            f(std::as_const(part));
            part.clear();
        }
    };
    if (m_listed) {
        for (const qint64 key : *m_listed)
            if (!m_except.contains(key))
                add(key);
    } else {
        for (const qint64 key : m_keys)
            add(key);
    }
    if (!part.isEmpty())
        f(std::as_const(part));
}
