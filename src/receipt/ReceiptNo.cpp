/*
 * Composes receipt numbers from the rule in tb_ReceiptNO and moves its running number on. The
 * functions in ReceiptNumbers let DbError through, so they can run inside a caller's transaction;
 * the free functions that wrap them catch it, show it and give an empty or false result.
 * StoreNewReceipt leaves the storing to ReceiptStore and turns its outcome into a message and a
 * key.
 */
#include "receipt/ReceiptNo.h"

#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptStore.h"
#include "storage/Clock.h"
#include "storage/Database.h"
#include "storage/MessageBoxes.h"

namespace {

// Accepts ASCII digits only, since NextDigits raises a digit by adding one to its character code.
bool isDigits(const QString& text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

QString NoFreeReceiptNumberText() {
    return QStringLiteral("无法生成不重复的单据编号，请检查单据编号设置");
}

namespace ReceiptNumbers {

QString next() {
    const TQuery rule = Db::query(QStringLiteral("select * from tb_ReceiptNO"));
    if (rule.isEmpty())
        return QString();
    // Composing changes nothing stored, so the same number comes back until the rule or the day
    // changes. With PreCustom "A", the date on and BeginNum "0007", 5 March 2024 gives
    // A202403050007.
    const QString datePiece = rule.value(0, QStringLiteral("PreDate")).toLongLong() != 0
                                  ? Now().toString(QStringLiteral("yyyyMMdd"))
                                  : QString();
    return rule.text(QStringLiteral("PreCustom")) + datePiece + rule.text(QStringLiteral("BeginNum"));
}

bool taken(const QString& number) {
    return !Db::query(QStringLiteral("select ReceiptNO from tb_ReceiptMain where ReceiptNO = ? limit 1"),
                      {number})
                .isEmpty();
}

bool advance() {
    const TQuery rule = Db::query(QStringLiteral("select BeginNum from tb_ReceiptNO"));
    if (rule.isEmpty())
        return false;
    const QString nextDigits = NextDigits(rule.text(QStringLiteral("BeginNum")));
    if (nextDigits.isEmpty())
        return false;
    return Db::exec(QStringLiteral("update tb_ReceiptNO set BeginNum = ?"), {nextDigits}) > 0;
}

// Numbers already taken are passed over: first by composing again (another copy may have moved the
// rule on since the number was shown), then by advancing the rule ourselves.
QString free(QString number) {
    if (number.isEmpty())
        number = next();
    if (number.isEmpty())
        return QString();
    while (taken(number)) {
        const QString composed = next();
        // A different composition is tried without touching the rule, and it goes back through
        // taken() before it can be returned.
        if (composed != number && !composed.isEmpty()) {
            number = composed;
            continue;
        }
        // The rule itself still gives the taken number: if that ends in 0007, BeginNum becomes
        // 0008 and the new number is checked in turn.
        if (!advance())
            return QString();
        number = next();
        if (number.isEmpty())
            return QString();
    }
    return number;
}

} // namespace ReceiptNumbers

QString NextReceiptNo() {
    try {
        return ReceiptNumbers::next();
    } catch (const DbError& e) {
        ShowMethodError(QStringLiteral("GetQuery"), e.message());
    }
    return QString();
}

bool ReceiptNoExists(const QString& number) {
    try {
        return ReceiptNumbers::taken(number);
    } catch (const DbError& e) {
        // After a failed read the answer is false, the same as for an unused number.
        ShowMethodError(QStringLiteral("GetQuery"), e.message());
    }
    return false;
}

QString NextDigits(const QString& digits) {
    if (!isDigits(digits))
        return QString();
    QString next = digits;
    // Carries from the right: 0199 turns into 0190, then 0100, then the 1 becomes 2 and 0200 is
    // returned. Only a text of all nines runs out of the loop and grows by a leading 1.
    for (qsizetype i = next.size() - 1; i >= 0; --i) {
        if (next[i] != QLatin1Char('9')) {
            next[i] = QChar(next[i].unicode() + 1);
            return next;
        }
        next[i] = QLatin1Char('0');
    }
    return QLatin1Char('1') + next;
}

bool AdvanceBeginNum() {
    try {
        return ReceiptNumbers::advance();
    } catch (const DbError& e) {
        ShowMethodError(QStringLiteral("ExecSQL"), e.message());
    }
    return false;
}

qint64 StoreNewReceipt(TReceiptMain& receipt) {
    const Outcome outcome = ReceiptStore::create(receipt, ReceiptStore::KeepPayers);
    if (outcome.isRefused())
        ShowError(outcome.message);
    else if (outcome.isFailed())
        ShowMethodError(QStringLiteral("ExecSQL"), outcome.message);
    return outcome.isDone() ? RecordKey(receipt.Id) : 0;
}
