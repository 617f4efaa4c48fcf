/*
 * Changes the receipts in tb_ReceiptMain, reads them back and builds the SQL for the history and
 * statistics lists. A change opens a transaction, writes the row, records it in the audit trail
 * and commits last, so the book and its trail move together; a return before the commit leaves
 * both as they were. The trail keeps a receipt as JSON, which restoreDeleted later turns back into
 * a row, so what remove and removeAll record is also what a restore depends on. The two statement
 * builders run nothing: they return text with placeholders and append the matching values to the
 * caller's list.
 */
#include "receipt/ReceiptStore.h"

#include "receipt/AuditTrail.h"
#include "receipt/ReceiptNo.h"
#include "storage/AppState.h"
#include "storage/Clock.h"
#include "storage/Schema.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ReceiptStore {

namespace {
// The receipt number in a row's JSON, as the trail lists it beside the row.
QString numberIn(const QString& json) {
    // Text that does not parse, or has no such key, ends as an empty string here, since Qt answers
    // each step with an empty object or value.
    return QJsonDocument::fromJson(json.toUtf8()).object().value(QStringLiteral("ReceiptNO")).toString();
}
} // namespace

QString GoneText() {
    return QStringLiteral("这张收据已不存在（可能已被删除），请刷新列表后再试");
}

// Works on a copy and hands it back only after the commit, so a refused attempt leaves the
// caller's receipt as it was passed in.
Outcome create(TReceiptMain& receipt, PayerMemory payers) {
    return Attempt([&] {
        // Taking the write lock first makes test, insert and advance one step for every running copy.
        Db::Transaction transaction;
        TReceiptMain stored = receipt;
        // The number wished for goes in and the number to be stored comes out; the two may differ,
        // which is why the caller gets the copy back at the end.
        stored.ReceiptNO = ReceiptNumbers::free(stored.ReceiptNO);
        if (stored.ReceiptNO.isEmpty())
            return Outcome::refused(NoFreeReceiptNumberText());
        const qint64 id = Db::insert(ReceiptInsertSql(), ReceiptInsertValues(stored));
        if (id <= 0)
            return Outcome::failed(QStringLiteral("收据没有写入数据库"));
        // The row is already inserted here, but without the commit it does not stay: a receipt is
        // not kept when the running number cannot move on.
        if (!ReceiptNumbers::advance())
            return Outcome::refused(NoFreeReceiptNumberText());
        const QString payer = stored.Payer;
        // The lookup keeps a known payer from being listed twice. An empty payer is never
        // remembered, and KeepPayers skips the list altogether.
        if (payers == RememberPayer && !payer.isEmpty() &&
            Db::query(QStringLiteral("select Id from tb_Payer where Name = ? limit 1"), {payer}).isEmpty())
            Db::exec(QStringLiteral("insert into tb_Payer(Name) values(?)"), {payer});
        // receiptJson takes the key, not the struct, so it has to come after the insert; the empty
        // fourth field says there was no state before.
        AuditTrail::record(
            {AuditTrail::NewReceipt, id, stored.ReceiptNO, {}, AuditTrail::receiptJson(id), {}});
        transaction.commit();
        stored.Id = QString::number(id);
        receipt = stored;
        return Outcome::done();
    });
}

// Unlike setStatus and remove, a missing receipt is a refusal here: the user's edits would
// otherwise be lost without a word.
Outcome change(const TReceiptMain& receipt, qint64 key) {
    if (key <= 0)
        return Outcome::refused(GoneText());
    return Attempt([&] {
        Db::Transaction transaction;
        // Has to be read before the update, which overwrites the values the trail is to show as
        // the earlier state.
        const QString before = AuditTrail::receiptJson(key);
        if (before.isEmpty() || Db::exec(ReceiptUpdateSql(), ReceiptUpdateValues(receipt, key)) == 0)
            return Outcome::refused(GoneText());
        AuditTrail::record(
            {AuditTrail::ChangeReceipt, key, receipt.ReceiptNO, before, AuditTrail::receiptJson(key), {}});
        transaction.commit();
        return Outcome::done();
    });
}

// Touches only Status and VoidDate. The stored status is not compared first, so voiding a receipt
// that is already void stamps it anew and adds another trail row.
Outcome setStatus(qint64 key, bool valid) {
    if (key <= 0)
        return Outcome::nothingToDo();
    return Attempt([&] {
        Db::Transaction transaction;
        const QString before = AuditTrail::receiptJson(key);
        if (before.isEmpty())
            return Outcome::nothingToDo();
        const int changed =
            valid
                ? Db::exec(
                      QStringLiteral("update tb_ReceiptMain set Status = ?, VoidDate = null where Id = ?"),
                      {StatusValid, key})
                : Db::exec(QStringLiteral("update tb_ReceiptMain set Status = ?, VoidDate = ? where Id = ?"),
                           {StatusVoid, FormatDateTime(Now()), key});
        if (changed == 0)
            return Outcome::nothingToDo();
        // Read again after the update, so that the trail shows the new status and stamp; the
        // receipt number also comes from this snapshot, as the caller passes only a key.
        const QString after = AuditTrail::receiptJson(key);
        AuditTrail::record({valid ? AuditTrail::RestoreReceipt : AuditTrail::VoidReceipt,
                            key,
                            numberIn(after),
                            before,
                            after,
                            {}});
        transaction.commit();
        return Outcome::done();
    });
}

Outcome remove(qint64 key) {
    if (key <= 0)
        return Outcome::nothingToDo();
    return Attempt([&] {
        Db::Transaction transaction;
        // The receipt is kept whole in the trail: it can be shown, and brought back, later.
        const QString before = AuditTrail::receiptJson(key);
        // The snapshot is tested first, so the delete does not run when there is nothing to keep
        // in the trail.
        if (before.isEmpty() ||
            Db::exec(QStringLiteral("delete from tb_ReceiptMain where Id = ?"), {key}) == 0)
            return Outcome::nothingToDo();
        AuditTrail::record({AuditTrail::DeleteReceipt, key, numberIn(before), before, {}, {}});
        transaction.commit();
        return Outcome::done();
    });
}

// Two passes in one transaction: first every receipt is copied to the trail, then the table is
// emptied with a single delete. Without the shared transaction a receipt added between the passes
// could be deleted with no trail row.
Outcome removeAll() {
    return Attempt([] {
        Db::Transaction transaction;
        // Each receipt kept whole in the trail, as when deleted one by one; read a chunk at a time, so
        // that a book of a million receipts is never held at once.
        qint64 after = 0, kept = 0;
        // Pages by key, not by offset: each query starts after the last Id seen. With 2500
        // receipts the chunks hold 1000, 1000 and 500 rows, and the short one ends the loop; with
        // exactly 2000 a third, empty chunk does.
        for (;;) {
            const TQuery chunk = Db::query(
                QStringLiteral("select * from tb_ReceiptMain where Id > ? order by Id limit 1000"), {after});
            for (int r = 0; r < chunk.recordCount(); ++r) {
                after = chunk.value(r, QStringLiteral("Id")).toLongLong();
                AuditTrail::record({AuditTrail::DeleteAllReceipts,
                                    after,
                                    chunk.text(r, QStringLiteral("ReceiptNO")),
                                    AuditTrail::rowJson(chunk, r),
                                    {},
                                    {}});
                ++kept;
            }
            if (chunk.recordCount() < 1000)
                break;
        }
        if (kept == 0)
            return Outcome::nothingToDo();
        Db::exec(QStringLiteral("delete from tb_ReceiptMain"));
        transaction.commit();
        return Outcome::done();
    });
}

// Rebuilds a row from the JSON in the trail's Before column. The role is checked before the
// database is touched, and *restoredKey is written only after the commit.
Outcome restoreDeleted(qint64 auditId, qint64* restoredKey) {
    if (CurrentUser.Power != PowerSuperAdmin)
        return Outcome::refused(QStringLiteral("只有超级管理员可以恢复已删除的收据"));
    return Attempt([&] {
        Db::Transaction transaction;
        const TQuery row =
            Db::query(QStringLiteral("select Action, Before from tb_Audit where Id = ?"), {auditId});
        // A trail row that does not exist gives an empty action, which is neither kind of
        // deletion, so it gets the same refusal as a row about something else.
        const QString action = row.isEmpty() ? QString() : row.value(0, QStringLiteral("Action")).toString();
        if (action != AuditTrail::DeleteReceipt && action != AuditTrail::DeleteAllReceipts)
            return Outcome::refused(QStringLiteral("这条操作日志不是删除收据，没有可恢复的收据"));
        const QJsonObject kept =
            QJsonDocument::fromJson(row.value(0, QStringLiteral("Before")).toString().toUtf8()).object();
        const QString number = kept.value(QStringLiteral("ReceiptNO")).toString();
        // Tested inside the transaction that inserts, so that the number cannot be taken between
        // the test and the insert.
        if (!Db::query(QStringLiteral("select Id from tb_ReceiptMain where ReceiptNO = ? limit 1"), {number})
                 .isEmpty())
            return Outcome::refused(
                QStringLiteral("单据编号 %1 已被另一张收据使用，不能恢复这张收据").arg(number));
        // The trail is read like any outside text: only the table's own columns are named.
        const QStringList columns = Db::query(QStringLiteral("select * from tb_ReceiptMain limit 0")).columns;
        QStringList names, marks;
        SqlParams values;
        // Id is expected as a JSON string; anything else reads as 0 and counts as no usable key.
        // With a kept Id of 7 and no row 7 the receipt gets 7 again; if 7 is in use, Id is left
        // out of the insert and the database assigns one.
        const qint64 oldKey = qint64(kept.value(QStringLiteral("Id")).toString().toLongLong());
        const bool keyFree =
            oldKey > 0 &&
            Db::query(QStringLiteral("select Id from tb_ReceiptMain where Id = ?"), {oldKey}).isEmpty();
        // names, marks and values grow in step, one entry each per column, because the insert
        // pairs them by position. A column the JSON lacks is left out and gets the table's
        // default.
        for (const QString& column : columns) {
            const QString name = CanonicalColumnName(column);
            if (name.compare(QLatin1String("Id"), Qt::CaseInsensitive) == 0 || !kept.contains(name))
                continue;
            names << name;
            marks << QStringLiteral("?");
            const QJsonValue v = kept.value(name);
            // A null goes back as null and not as empty text, so a receipt without a VoidDate does
            // not come back with a blank one.
            values << (v.isNull() ? QVariant() : QVariant(v.toString()));
        }
        // Id goes to the front of all three lists at once, which keeps names and values paired.
        if (keyFree) {
            names.prepend(QStringLiteral("Id"));
            marks.prepend(QStringLiteral("?"));
            values.prepend(oldKey);
        }
        const qint64 key =
            Db::insert(QStringLiteral("insert into tb_ReceiptMain (%1) values (%2)")
                           .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                       values);
        AuditTrail::record({AuditTrail::RestoreDeleted,
                            key,
                            number,
                            {},
                            AuditTrail::receiptJson(key),
                            QStringLiteral("由操作日志第 %1 条恢复").arg(auditId)});
        transaction.commit();
        if (restoredKey)
            *restoredKey = key;
        return Outcome::done();
    });
}

Read<TQuery> load(qint64 key) {
    Read<TQuery> read = AttemptRead<TQuery>(
        [&] { return Db::query(QStringLiteral("select * from tb_ReceiptMain where Id = ?"), {key}); });
    // A query that finds no row still succeeds, so the empty result is turned into a refusal here
    // and callers need only look at the outcome.
    if (read.ok() && read.value.isEmpty())
        read.outcome = Outcome::refused(GoneText());
    return read;
}

Read<qint64> newestKey() {
    return AttemptRead<qint64>([] {
        const TQuery q = Db::query(QStringLiteral("select Id from tb_ReceiptMain order by Id desc limit 1"));
        return q.isEmpty() ? qint64(0) : q.value(0, QStringLiteral("Id")).toLongLong();
    });
}

Read<QStringList> columnsOf(const QString& table) {
    // A table name cannot be bound as a parameter and is put into the statement's text, so it must
    // pass the identifier test first.
    if (!Db::isIdentifier(table))
        return {Outcome::refused(QStringLiteral("无效的表名")), {}};
    return AttemptRead<QStringList>(
        [&] { return Db::query(QStringLiteral("select * from %1 limit 0").arg(table)).columns; });
}

} // namespace ReceiptStore

QString DayStart(const QDate& d) {
    return d.toString(QLatin1String(DateFormat)) + QStringLiteral(" 00:00:00");
}

QString DayEnd(const QDate& d) {
    return d.toString(QLatin1String(DateFormat)) + QStringLiteral(" 23:59:59");
}

// Each condition adds its placeholders and its values together; the values are matched by order,
// so the two must not be separated. The always-true 1 = 1 lets every condition begin with "and".
QString HistoryStatement(const HistoryFilter& filter, SqlParams* params) {
    QString sql = QStringLiteral("select * from tb_ReceiptMain where 1 = 1");
    if (!filter.allDates) {
        sql += QStringLiteral(" and ReceiptDate between ? and ?");
        *params << DayStart(filter.from) << DayEnd(filter.to);
    }
    if (!filter.status.isEmpty()) {
        sql += QStringLiteral(" and Status = ?");
        *params << filter.status;
    }
    return sql + QStringLiteral(" order by id desc");
}

// Like HistoryStatement, with each condition optional on its own: a start without an end, or the
// reverse, gives an open range.
QString StatStatement(const StatFilter& filter, SqlParams* params) {
    QStringList sql{QStringLiteral(" select * "), QStringLiteral(" from  tb_ReceiptMain "),
                    QStringLiteral(" where 1 = 1 ")};
    // Only nullopt switches a condition off. An empty string is a value like any other and finds
    // the receipts where the field is empty.
    auto equal = [&](const std::optional<QString>& value, const char* field) {
        if (!value)
            return;
        sql << QStringLiteral(" and %1 = ? ").arg(QLatin1String(field));
        *params << *value;
    };
    if (filter.from) {
        sql << QStringLiteral(" and ReceiptDate >= ? ");
        *params << DayStart(*filter.from);
    }
    if (filter.to) {
        sql << QStringLiteral(" and ReceiptDate <= ? ");
        *params << DayEnd(*filter.to);
    }
    equal(filter.payer, "Payer");
    // In this branch paytype only switches the filter on; its own text is not compared, the names
    // in paytypeAny are.
    if (filter.paytype && !filter.paytypeAny.isEmpty()) {
        // Whole names between separators, so that 现金 does not find 现金支票.
        QStringList any;
        // Both sides get a separator at each end. A stored 现金支票、转账 becomes 、现金支票、转账、, which holds
        // 、转账、 but not 、现金、.
        for (const QString& m : filter.paytypeAny) {
            any << Db::holds(QStringLiteral("'、' || Paytype || '、'"), QStringLiteral("'、' || ? || '、'"));
            *params << m;
        }
        // The parentheses are needed because "and" binds tighter than "or": without them a receipt
        // matching the second method would pass whatever its date or payer.
        sql << QStringLiteral(" and (") + any.join(QStringLiteral(" or ")) + QStringLiteral(") ");
    } else {
        equal(filter.paytype, "Paytype");
    }
    equal(filter.reason1, "Reason1");
    equal(filter.reason2, "Reason2");
    equal(filter.creator, "Creator");
    equal(filter.payee, "Payee");
    equal(filter.status, "Status");
    return sql.join(u'\n');
}
