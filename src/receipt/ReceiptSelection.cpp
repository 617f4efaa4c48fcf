/*
 * Builds the two forms of a selection, an explicit key list or a shared list with exceptions, and
 * fixes the count once at construction so that size() never walks the keys.
 */
#include "receipt/ReceiptSelection.h"

#include <QStringList>

ReceiptSelection ReceiptSelection::of(const QList<qint64>& keys) {
    ReceiptSelection s;
    QSet<qint64> seen;
    seen.reserve(keys.size());
    for (const qint64 key : keys)
        if (!seen.contains(key)) {
            // The set only answers "seen before"; the order comes from m_keys, so 3, 7, 3, 5
            // becomes 3, 7, 5.
            seen.insert(key);
            s.m_keys << key;
        }
    s.m_size = s.m_keys.size();
    return s;
}

ReceiptSelection ReceiptSelection::allBut(Listed listed, QSet<qint64> except) {
    ReceiptSelection s;
    if (!listed)
        return s;
    // Only exceptions that are listed lower the count; the list's keys are distinct.
    qsizetype excluded = 0;
    if (!except.isEmpty())
        for (const qint64 key : *listed)
            if (except.contains(key))
                ++excluded;
    s.m_size = qsizetype(listed->size()) - excluded;
    // Moved only now, because the count above still reads both arguments.
    s.m_listed = std::move(listed);
    s.m_except = std::move(except);
    return s;
}

qsizetype ReceiptSelection::size() const {
    return m_size;
}

QList<qint64> ReceiptSelection::keys() const {
    QList<qint64> out;
    out.reserve(m_size);
    // Going through forEachChunk gives both forms the same order and skips the exceptions in one
    // place.
    forEachChunk(4096, [&](const QList<qint64>& part) { out << part; });
    return out;
}

QString KeysText(const QList<qint64>& keys) {
    QStringList texts;
    texts.reserve(keys.size());
    for (qint64 key : keys)
        texts << QString::number(key);
    return texts.join(u',');
}
