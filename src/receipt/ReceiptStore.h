#pragma once

#include "receipt/Outcome.h"
#include "receipt/ReceiptMain.h"

#include <QDate>
#include <QList>
#include <QVariantMap>

#include <optional>

// The receipts as the windows change them: each call is one transaction and answers what it did.
// Shows nothing; the window shows the outcome.
namespace ReceiptStore {

enum PayerMemory { RememberPayer, KeepPayers };

// Stores `receipt` as a new receipt under a number no stored receipt has (see ReceiptNumbers::free)
// and moves the running number on; with RememberPayer a payer not yet in the payer list joins it in
// the same transaction. On Done, receipt.Id and receipt.ReceiptNO are the stored ones. Refused when
// the number rule gives no free number.
Outcome create(TReceiptMain& receipt, PayerMemory payers = RememberPayer);
// Writes the changeable fields of `receipt` into the receipt with key `key`. Refused when no receipt
// has that key (deleted meanwhile).
Outcome change(const TReceiptMain& receipt, qint64 key);
// Voids (valid false: status 作废, stamped with now) or restores (有效, stamp cleared) one receipt;
// nothing to do when no receipt has that key.
Outcome setStatus(qint64 key, bool valid);
// Deletes the receipt with that key only: other receipts may share its number. Nothing to do when it
// is gone already.
Outcome remove(qint64 key);
// Deletes every receipt; nothing to do when there is none.
Outcome removeAll();
// Brings back the receipt a row of the audit trail kept when it was deleted: the super
// administrator's alone. With its own key when that is free, always with its own number; refused when
// another receipt has taken the number, or the row is no deletion. On Done, *key is the receipt's key.
Outcome restoreDeleted(qint64 auditId, qint64* key = nullptr);
// The stored row of one receipt; Refused when no receipt has that key.
Read<TQuery> load(qint64 key);
// The key of the newest receipt, 0 when there is none.
Read<qint64> newestKey();
// The column names of one of our tables, for the template designer's field lists.
Read<QStringList> columnsOf(const QString& table);

// What the refusals say.
QString GoneText();

} // namespace ReceiptStore

// A day's first and last second as stored dates compare: "2024-05-01 00:00:00", "… 23:59:59".
QString DayStart(const QDate& day);
QString DayEnd(const QDate& day);

// The conditions of the history list: a date range (none for all dates) and a status (empty for all).
struct HistoryFilter {
    bool allDates = true;
    QDate from, to;
    QString status;
};
// The history list's statement and its values, newest first.
QString HistoryStatement(const HistoryFilter& filter, SqlParams* params);

// The conditions of the statistics: a filter that is switched off is empty (std::nullopt).
struct StatFilter {
    std::optional<QDate> from, to;
    std::optional<QString> payer, paytype, reason1, reason2, creator, payee, status;
    // Paytype holds several methods ("现金、支票"): with paytypeAny, a receipt counts when its method
    // is any of paytypeAny, compared as whole names.
    QStringList paytypeAny;
};
QString StatStatement(const StatFilter& filter, SqlParams* params);
