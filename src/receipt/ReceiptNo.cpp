#include "receipt/ReceiptNo.h"

#include "receipt/ReceiptMain.h"
#include "storage/Clock.h"
#include "storage/Database.h"
#include "storage/MessageBoxes.h"

namespace {

const QString NoFreeNumber = QStringLiteral("无法生成不重复的单据编号，请检查单据编号设置");

bool isDigits(const QString& text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The number to store, or empty when no number can be had from the rule. Numbers already taken are
// passed over: first by composing again (another copy may have moved the rule on since the number
// was shown), then by advancing the rule ourselves.
QString freeNumber(QString number) {
    if (number.isEmpty())
        number = NextReceiptNo();
    if (number.isEmpty())
        return QString();
    while (ReceiptNoExists(number)) {
        const QString composed = NextReceiptNo();
        if (composed != number && !composed.isEmpty()) {
            number = composed;
            continue;
        }
        if (!AdvanceBeginNum())
            return QString();
        number = NextReceiptNo();
        if (number.isEmpty())
            return QString();
    }
    return number;
}

} // namespace

QString NextReceiptNo() {
    TQuery rule;
    if (!GetQuery(rule, QStringLiteral("select * from tb_ReceiptNO")) || rule.isEmpty())
        return QString();
    const QString datePiece = rule.value(0, QStringLiteral("PreDate")).toLongLong() != 0
                                  ? Now().toString(QStringLiteral("yyyyMMdd"))
                                  : QString();
    return rule.text(QStringLiteral("PreCustom")) + datePiece + rule.text(QStringLiteral("BeginNum"));
}

bool ReceiptNoExists(const QString& number) {
    return Exists(QStringLiteral("tb_ReceiptMain"), QStringLiteral("ReceiptNO"), number);
}

QString NextDigits(const QString& digits) {
    if (!isDigits(digits))
        return QString();
    QString next = digits;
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
    TQuery rule;
    if (!GetQuery(rule, QStringLiteral("select BeginNum from tb_ReceiptNO")) || rule.isEmpty())
        return false;
    const QString next = NextDigits(rule.text(QStringLiteral("BeginNum")));
    if (next.isEmpty())
        return false;
    return UpdateSQL(QStringLiteral("update tb_ReceiptNO set BeginNum = ?"), {next});
}

qint64 StoreNewReceipt(TReceiptMain& receipt) {
    TReceiptMain stored = receipt;
    qint64 id = 0;
    bool numberFailed = false;
    {
        // Taking the write lock first makes test, insert and advance one step for every running copy.
        Transaction transaction;
        if (!transaction.active())
            return 0;
        stored.ReceiptNO = freeNumber(stored.ReceiptNO);
        if (stored.ReceiptNO.isEmpty()) {
            numberFailed = true;
        } else {
            id = InsertReceipt(stored);
            if (id > 0 && !AdvanceBeginNum()) {
                numberFailed = true;
                id = 0;
            }
            if (id > 0 && !transaction.commit())
                id = 0;
        }
    }
    // Shown only after the rollback, so that the other copies are not kept waiting on the box.
    if (numberFailed)
        ShowError(NoFreeNumber);
    if (id <= 0)
        return 0;
    stored.Id = QString::number(id);
    receipt = stored;
    return id;
}
