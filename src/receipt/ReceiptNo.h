#pragma once

#include <QString>

struct TReceiptMain;

// The number of the next new receipt: PreCustom + today "yyyyMMdd" (when PreDate) + BeginNum.
QString NextReceiptNo();

// Whether a stored receipt already has this number.
bool ReceiptNoExists(const QString& number);

// The digit text one higher, keeping at least its width: 0099 -> 0100, 9999 -> 10000. Works on the
// text itself, so any length advances. Empty or non-digit text has no successor (returns empty).
QString NextDigits(const QString& digits);

// Moves the stored running number on by one; false when it could not.
bool AdvanceBeginNum();

// Stores `receipt` as a new receipt under a number no stored receipt has, all in one transaction:
// while the number in receipt.ReceiptNO is taken, the running number advances and the number is
// composed again (an empty number is composed from the rule first); then the insert; then the
// running number advances past the one used.
// Returns the new key (and sets receipt.Id), or 0 when nothing was stored.
qint64 StoreNewReceipt(TReceiptMain& receipt);

// The same rules for the receipt services: failures are thrown as DbError, nothing is shown.
namespace ReceiptNumbers {
QString next();
bool taken(const QString& number);
bool advance(); // false when the running number has no successor
// The number to store for `wanted` (composed from the rule when empty): a number no stored receipt
// has, moving the rule on past taken ones. Empty when the rule can give none. Run inside the
// transaction that stores the receipt.
QString free(QString wanted);
} // namespace ReceiptNumbers

// What the cashier is told when no free number can be had.
QString NoFreeReceiptNumberText();
