/*
 * Reads and edits the lists of names behind the entry window's drop-downs, one table for each
 * list. A table name first goes through ownName(), and only the spelling that comes back is joined
 * into SQL, while names and ids travel as bound parameters. A change runs inside Attempt() with
 * one transaction: look at the rows, write, record the audit row, then commit(). The audit row
 * therefore stands or falls with the change, and a return before commit() leaves neither behind.
 * Database errors come out as a failed Outcome, not as an exception.
 */
#include "receipt/BaseData.h"

#include "receipt/AuditTrail.h"
#include "storage/Schema.h"

#include <QHash>
#include <QJsonArray>

namespace BaseData {

namespace {

QString blankText() {
    return QStringLiteral("请填写名称");
}

QString takenText(const QString& name) {
    return QStringLiteral("名称已存在 ") + name;
}

// The table's name reaches statements as text: only our own six names pass, spelled as we spell them.
QString ownName(const QString& table) {
    for (const char* own : BaseDataTables)
        if (table == QLatin1String(own) && Db::isIdentifier(table))
            return table;
    // Empty is the sign for "not one of ours", and callers must test it before they build a
    // statement. The comparison is case-sensitive, so "tb_payer" ends here although "tb_Payer"
    // passes.
    return QString();
}

Outcome unknownList() {
    return Outcome::failed(QStringLiteral("无效的表名或字段名"));
}

// Reads the row back as it stands at the moment of the call, so calling it before and after a
// write gives the two sides of an audit row. `t` must already have passed ownName().
QString entryJson(const QString& t, qint64 id) {
    return AuditTrail::rowJson(
        Db::query(QStringLiteral("select ID, Name from ") + t + QStringLiteral(" where ID = ?"), {id}));
}

// One row for each change, the list named in words and by its table, so that the log reads on its own.
void recordChange(const QString& t, const QString& what, const QString& before, const QString& after) {
    // The three texts are filled in by one arg() call, so an entry whose own name contains "%1" is
    // recorded as typed and not taken for a place to fill.
    AuditTrail::record({AuditTrail::ChangeBaseData,
                        0,
                        {},
                        before,
                        after,
                        QStringLiteral("%1（%2）：%3").arg(caption(t), t, what)});
}

// `exceptId` lets rename() leave the entry itself out of the search. For an entry with ID 5, only
// a row with another ID and the same name counts as taken.
bool taken(const QString& t, const QString& name, qint64 exceptId = 0) {
    return !Db::query(QStringLiteral("select ID from ") + t +
                          QStringLiteral(" where Name = ? and ID <> ? limit 1"),
                      {name, exceptId})
                .isEmpty();
}

} // namespace

QString caption(const QString& table) {
    static const QHash<QString, QString> captions{{QStringLiteral("tb_Payer"), QStringLiteral("交款单位")},
                                                  {QStringLiteral("tb_Paytype"), QStringLiteral("收款方式")},
                                                  {QStringLiteral("tb_Reason1"), QStringLiteral("收款事由")},
                                                  {QStringLiteral("tb_Reason2"), QStringLiteral("其它说明")},
                                                  {QStringLiteral("tb_Remark"), QStringLiteral("备注")},
                                                  {QStringLiteral("tb_Payee"), QStringLiteral("收款人")}};
    return captions.value(table);
}

Read<QList<Entry>> list(const QString& table) {
    const QString t = ownName(table);
    if (t.isEmpty())
        return {unknownList(), {}};
    return AttemptRead<QList<Entry>>([&] {
        const TQuery q =
            Db::query(QStringLiteral("select ID, Name from ") + t + QStringLiteral(" order by Name"));
        QList<Entry> entries;
        entries.reserve(q.recordCount());
        for (int r = 0; r < q.recordCount(); ++r)
            entries.append(
                {q.value(r, QStringLiteral("ID")).toLongLong(), q.text(r, QStringLiteral("Name"))});
        return entries;
    });
}

Read<bool> exists(const QString& table, const QString& name) {
    const QString t = ownName(table);
    if (t.isEmpty())
        return {unknownList(), false};
    // The name is compared as given, without the trimming that add() and rename() do.
    return AttemptRead<bool>([&] { return taken(t, name); });
}

Outcome add(const QString& table, const QString& name) {
    const QString t = ownName(table);
    const QString n = name.trimmed();
    if (t.isEmpty())
        return unknownList();
    if (n.isEmpty())
        return Outcome::refused(blankText());
    return Attempt([&] {
        Db::Transaction transaction;
        if (taken(t, n))
            return Outcome::refused(takenText(n));
        const qint64 id =
            Db::insert(QStringLiteral("insert into ") + t + QStringLiteral(" (Name) values (?)"), {n});
        // Recorded after the insert because the row's new ID is needed to read it back; the side
        // before stays empty, as there was no entry.
        recordChange(t, QStringLiteral("增加“%1”").arg(n), {}, entryJson(t, id));
        transaction.commit();
        return Outcome::done();
    });
}

Outcome rename(const QString& table, qint64 id, const QString& name) {
    const QString t = ownName(table);
    const QString n = name.trimmed();
    if (t.isEmpty())
        return unknownList();
    if (n.isEmpty())
        return Outcome::refused(blankText());
    return Attempt([&] {
        Db::Transaction transaction;
        const TQuery current =
            Db::query(QStringLiteral("select Name from ") + t + QStringLiteral(" where ID = ?"), {id});
        // Without a message, OutcomeText() shows just the caller's own failure text.
        if (current.isEmpty())
            return Outcome::refused(QString());
        // Compared after trimming, so "A" changed to " A " ends here with no update and no audit
        // row.
        if (current.text(QStringLiteral("Name")) == n)
            return Outcome::nothingToDo();
        // Two entries of one name would make the drop-down ambiguous, just as adding one twice would.
        if (taken(t, n, id))
            return Outcome::refused(takenText(n));
        // Must be read ahead of the update; afterwards the old name is gone from the table.
        const QString before = entryJson(t, id);
        Db::exec(QStringLiteral("update ") + t + QStringLiteral(" set Name = ? where ID = ?"), {n, id});
        recordChange(t, QStringLiteral("“%1”改为“%2”").arg(current.text(QStringLiteral("Name")), n), before,
                     entryJson(t, id));
        transaction.commit();
        return Outcome::done();
    });
}

Outcome remove(const QString& table, qint64 id) {
    const QString t = ownName(table);
    if (t.isEmpty())
        return unknownList();
    return Attempt([&] {
        Db::Transaction transaction;
        // Fetched before the delete, since the audit row needs the name and content of an entry
        // that no longer exists by then.
        const TQuery entry =
            Db::query(QStringLiteral("select ID, Name from ") + t + QStringLiteral(" where ID = ?"), {id});
        if (Db::exec(QStringLiteral("delete from ") + t + QStringLiteral(" where ID = ?"), {id}) == 0)
            return Outcome::nothingToDo();
        recordChange(t, QStringLiteral("删除“%1”").arg(entry.text(QStringLiteral("Name"))),
                     AuditTrail::rowJson(entry), {});
        transaction.commit();
        return Outcome::done();
    });
}

Outcome removeAll(const QString& table) {
    const QString t = ownName(table);
    if (t.isEmpty())
        return unknownList();
    return Attempt([&] {
        Db::Transaction transaction;
        const TQuery entries =
            Db::query(QStringLiteral("select ID, Name from ") + t + QStringLiteral(" order by ID"));
        // The affected row count tells whether the list was empty; in that case no audit row is
        // written.
        if (Db::exec(QStringLiteral("delete from ") + t) == 0)
            return Outcome::nothingToDo();
        // The whole list as it was, one entry after another: what was removed can be typed in again.
        QJsonArray before;
        for (int r = 0; r < entries.recordCount(); ++r)
            before.append(AuditTrail::rowObject(entries, r));
        // With three entries the log says "共 3 条" and carries an array of three objects in ID
        // order.
        recordChange(t, QStringLiteral("全部删除，共 %1 条").arg(entries.recordCount()),
                     AuditTrail::json(before), {});
        transaction.commit();
        return Outcome::done();
    });
}

} // namespace BaseData
