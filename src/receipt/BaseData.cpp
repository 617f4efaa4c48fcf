#include "receipt/BaseData.h"

#include "storage/Schema.h"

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
    return QString();
}

Outcome unknownList() {
    return Outcome::failed(QStringLiteral("无效的表名或字段名"));
}

bool taken(const QString& t, const QString& name, qint64 exceptId = 0) {
    return !Db::query(QStringLiteral("select ID from ") + t +
                          QStringLiteral(" where Name = ? and ID <> ? limit 1"),
                      {name, exceptId})
                .isEmpty();
}

} // namespace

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
        Db::exec(QStringLiteral("insert into ") + t + QStringLiteral(" (Name) values (?)"), {n});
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
        if (current.isEmpty())
            return Outcome::refused(QString());
        if (current.text(QStringLiteral("Name")) == n)
            return Outcome::nothingToDo();
        // Two entries of one name would make the drop-down ambiguous, just as adding one twice would.
        if (taken(t, n, id))
            return Outcome::refused(takenText(n));
        Db::exec(QStringLiteral("update ") + t + QStringLiteral(" set Name = ? where ID = ?"), {n, id});
        transaction.commit();
        return Outcome::done();
    });
}

Outcome remove(const QString& table, qint64 id) {
    const QString t = ownName(table);
    if (t.isEmpty())
        return unknownList();
    return Attempt([&] {
        return Db::exec(QStringLiteral("delete from ") + t + QStringLiteral(" where ID = ?"), {id}) > 0
                   ? Outcome::done()
                   : Outcome::nothingToDo();
    });
}

Outcome removeAll(const QString& table) {
    const QString t = ownName(table);
    if (t.isEmpty())
        return unknownList();
    return Attempt([&] {
        return Db::exec(QStringLiteral("delete from ") + t) > 0 ? Outcome::done() : Outcome::nothingToDo();
    });
}

} // namespace BaseData
