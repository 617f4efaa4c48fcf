#include "receipt/ReceiptNoRule.h"

Read<ReceiptNoRule> ReadReceiptNoRule() {
    return AttemptRead<ReceiptNoRule>([] {
        const TQuery q =
            Db::query(QStringLiteral("select PreCustom, PreDate, BeginNum from tb_ReceiptNO limit 1"));
        // Any flag but 0 means on, as NextReceiptNo reads it.
        return ReceiptNoRule{q.text(QStringLiteral("PreCustom")),
                             q.value(0, QStringLiteral("PreDate")).toLongLong() != 0,
                             q.text(QStringLiteral("BeginNum"))};
    });
}

Outcome SaveReceiptNoRule(const ReceiptNoRule& rule) {
    const QString beginNum = rule.beginNum.trimmed();
    if (beginNum.isEmpty())
        return Outcome::refused(QStringLiteral("起始编号不能为空"));
    const SqlParams values{rule.preCustom.trimmed(), rule.preDate ? -1 : 0, beginNum};
    return Attempt([&] {
        const QString unchanged =
            Db::same(QStringLiteral("PreCustom"), QStringLiteral("?")) + QStringLiteral(" and ") +
            Db::same(QStringLiteral("PreDate"), QStringLiteral("?")) + QStringLiteral(" and ") +
            Db::same(QStringLiteral("BeginNum"), QStringLiteral("?"));
        if (Db::exec(QStringLiteral(
                         "update tb_ReceiptNO set PreCustom = ?, PreDate = ?, BeginNum = ? where not (") +
                         unchanged + u')',
                     values + values) > 0)
            return Outcome::done();
        return Db::query(QStringLiteral("select 1 from tb_ReceiptNO limit 1")).isEmpty()
                   ? Outcome::refused(QString())
                   : Outcome::nothingToDo();
    });
}
