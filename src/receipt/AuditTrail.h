#pragma once

#include "receipt/Outcome.h"

#include <QString>

// The trail of what was done to the receipt book: who, when, at which PC, and the receipt as it was
// before and after. Each row is written by the service that makes the change, in the same
// transaction, so the trail holds exactly what was stored. Rows are only ever added: each is sealed
// with a SHA-256 hash over its own content and the previous row's hash, and verify() walks that chain.
namespace AuditTrail {

// The actions as the trail names them.
inline const QString NewReceipt = QStringLiteral("新增收据");
inline const QString ChangeReceipt = QStringLiteral("修改收据");
inline const QString VoidReceipt = QStringLiteral("作废收据");
inline const QString RestoreReceipt = QStringLiteral("恢复收据");
inline const QString DeleteReceipt = QStringLiteral("删除收据");
inline const QString DeleteAllReceipts = QStringLiteral("删除全部收据");
inline const QString PrintReceipts = QStringLiteral("打印收据");
inline const QString ImportReceipts = QStringLiteral("导入收据");
inline const QString RestoreDeleted = QStringLiteral("恢复已删除收据");

struct Entry {
    QString action;
    qint64 receiptId = 0; // 0 when the action concerns no one receipt
    QString receiptNo;
    QString before; // the row as JSON before the action, empty when there was none
    QString after;  // and after it
    QString detail; // what else the action needs said (the keys printed, counts)
};

// Appends one row, stamped with now, the logged-in user and this PC. Must run inside the caller's
// Db::Transaction: its write lock keeps two desks from sealing onto the same previous row. Throws
// DbError.
void record(const Entry& entry);

// A stored receipt as JSON, its columns in the table's order; empty when no receipt has that key.
QString receiptJson(qint64 key);

struct Check {
    qint64 rows = 0;
    qint64 firstBad = 0; // Id of the first row whose seal does not match; 0 when all do
    QString text;        // the answer in a sentence
};
// Walks the whole trail from its first row.
Read<Check> verify();

// The seal of one row: SHA-256, in hex, over the previous row's seal and the row's fields.
QString seal(const QString& previous, const QStringList& fields);

} // namespace AuditTrail
