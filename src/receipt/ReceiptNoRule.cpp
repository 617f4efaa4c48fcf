/*
 * Reads and changes the rule that receipt numbers are composed by, handing back outcomes instead
 * of showing messages. A save reads the stored row, updates it only where a value differs, and
 * records the row before and after in the same transaction, so that rule and trail change
 * together.
 */
#include "receipt/ReceiptNoRule.h"

#include "receipt/AuditTrail.h"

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
        Db::Transaction transaction;
        const QString select =
            QStringLiteral("select PreCustom, PreDate, BeginNum from tb_ReceiptNO limit 1");
        // Has to be read before the update, as the trail needs the old row. An empty text is taken
        // to mean that no rule is stored.
        const QString before = AuditTrail::rowJson(Db::query(select));
        if (before.isEmpty())
            return Outcome::refused(QString());
        const QString unchanged =
            Db::same(QStringLiteral("PreCustom"), QStringLiteral("?")) + QStringLiteral(" and ") +
            Db::same(QStringLiteral("PreDate"), QStringLiteral("?")) + QStringLiteral(" and ") +
            Db::same(QStringLiteral("BeginNum"), QStringLiteral("?"));
        // The values are bound twice, three for the set and three for the comparison, so both
        // lists must keep the order PreCustom, PreDate, BeginNum. An unchanged rule matches no row
        // and gets no trail entry.
        if (Db::exec(QStringLiteral(
                         "update tb_ReceiptNO set PreCustom = ?, PreDate = ?, BeginNum = ? where not (") +
                         unchanged + u')',
                     values + values) == 0)
            return Outcome::nothingToDo();
        AuditTrail::record(
            {AuditTrail::ChangeNumberRule, 0, {}, before, AuditTrail::rowJson(Db::query(select)), {}});
        transaction.commit();
        return Outcome::done();
    });
}
