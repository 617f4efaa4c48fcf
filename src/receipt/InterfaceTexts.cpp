#include "receipt/InterfaceTexts.h"

#include "receipt/AuditTrail.h"

#include <QJsonObject>

namespace InterfaceTexts {

namespace {

const QString PictureColumns[] = {QStringLiteral("Logo"), QStringLiteral("QRCode")};

// The text columns (every column after the key but the pictures), read from the table itself so that a
// column added by a later version of the database is listed too; a name that could not be written into
// a statement is left out.
QStringList ownTextColumns() {
    const QStringList all = Db::query(QStringLiteral("select * from tb_Translate limit 0")).columns;
    QStringList texts;
    for (qsizetype i = 1; i < all.size(); ++i) {
        bool picture = false;
        for (const QString& p : PictureColumns)
            picture = picture || all[i].compare(p, Qt::CaseInsensitive) == 0;
        if (!picture && Db::isIdentifier(all[i]))
            texts << all[i];
    }
    return texts;
}

// The table's spelling of a column named in any case; empty when it has no such text column.
QString ownSpelling(const QStringList& own, const QString& name) {
    for (const QString& c : own)
        if (c.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return QString();
}

QString ownPictureColumn(const QString& name) {
    for (const QString& c : PictureColumns)
        if (c == name && Db::isIdentifier(c))
            return c;
    return QString();
}

bool hasWantedRow() {
    return !Db::query(QStringLiteral("select Id from tb_Translate where Id = 2")).isEmpty();
}

Outcome unknownColumn() {
    return Outcome::failed(QStringLiteral("无效的表名或字段名"));
}

// The wanted wording of each column as row 2 holds it now.
QJsonObject wantedTexts(const QStringList& columns) {
    if (columns.isEmpty())
        return {};
    return AuditTrail::rowObject(Db::query(QStringLiteral("select ") + columns.join(QStringLiteral(", ")) +
                                           QStringLiteral(" from tb_Translate where Id = 2")));
}

// Only the wordings that differ afterwards are named: a text stored as it was is no change.
void recordTexts(const QJsonObject& before, const QJsonObject& after) {
    QJsonObject was, now;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (before.value(it.key()) != it.value()) {
            was.insert(it.key(), before.value(it.key()));
            now.insert(it.key(), it.value());
        }
    if (now.isEmpty())
        return;
    AuditTrail::record({AuditTrail::ChangeTexts,
                        0,
                        {},
                        AuditTrail::json(was),
                        AuditTrail::json(now),
                        QStringLiteral("界面文字：") + now.keys().join(QStringLiteral("、"))});
}

// The picture of the first row (every row holds the same); null when none is stored.
QVariant storedPicture(const QString& c) {
    return Db::query(QStringLiteral("select ") + c + QStringLiteral(" from tb_Translate order by Id limit 1"))
        .value(0, c);
}

// Its size, -1 when none is stored.
qint64 pictureBytes(const QString& c) {
    const QVariant v = storedPicture(c);
    return v.isNull() ? -1 : v.toByteArray().size();
}

// Which picture and its size, never its bytes.
void recordPicture(const QString& c, qint64 before, qint64 after) {
    const auto size = [&](qint64 bytes) {
        return bytes < 0 ? QString()
                         : AuditTrail::json(QJsonObject{{c, QStringLiteral("%1 字节").arg(bytes)}});
    };
    AuditTrail::record({AuditTrail::ChangePicture,
                        0,
                        {},
                        size(before),
                        size(after),
                        after < 0 ? QStringLiteral("图片 %1：已删除").arg(c)
                                  : QStringLiteral("图片 %1：已设置，%2 字节").arg(c).arg(after)});
}

} // namespace

Read<Table> read() {
    return AttemptRead<Table>([] {
        Table table;
        table.columns = ownTextColumns();
        if (table.columns.isEmpty())
            return table;
        // Only the texts: the pictures are large and no reader of the texts needs them.
        const TQuery q = Db::query(QStringLiteral("select ") + table.columns.join(QStringLiteral(", ")) +
                                   QStringLiteral(" from tb_Translate order by Id limit 2"));
        for (int r = 0; r < q.recordCount(); ++r) {
            QStringList& row = r == 0 ? table.standard : table.wanted;
            for (const QString& c : std::as_const(table.columns))
                row << q.text(r, c);
        }
        return table;
    });
}

Stored storeWanted(const QList<std::pair<QString, QString>>& texts) {
    Stored stored;
    // One transaction, so that a locked database is waited for once and not once per text; a text the
    // engine refuses fails its own statement only.
    try {
        Db::Transaction transaction;
        const QStringList own = ownTextColumns();
        QStringList asked;
        for (const auto& text : texts)
            if (const QString c = ownSpelling(own, text.first); !c.isEmpty() && !asked.contains(c))
                asked << c;
        const QJsonObject before = wantedTexts(asked);
        for (const auto& [column, text] : texts) {
            const QString c = ownSpelling(own, column);
            try {
                if (c.isEmpty() || Db::exec(QStringLiteral("update tb_Translate set ") + c +
                                                QStringLiteral(" = ? where Id = 2"),
                                            {text}) == 0)
                    stored.notStored << column;
            } catch (const DbError& e) {
                stored.notStored << column;
                if (!stored.outcome.isFailed())
                    stored.outcome = Outcome::failed(e.message());
            }
        }
        recordTexts(before, wantedTexts(asked));
        transaction.commit();
    } catch (const DbError& e) {
        stored.notStored.clear();
        for (const auto& text : texts)
            stored.notStored << text.first;
        stored.outcome = Outcome::failed(e.message());
    }
    if (stored.outcome.isDone() && !stored.notStored.isEmpty())
        stored.outcome = Outcome::refused(QString());
    return stored;
}

Outcome storeWanted(const QString& field, const QString& text) {
    // An empty wording would leave a blank caption and a nameless menu item behind.
    if (text.trimmed().isEmpty())
        return Outcome::refused(QStringLiteral("文字不能为空"));
    return Attempt([&] {
        Db::Transaction transaction;
        const QString c = ownSpelling(ownTextColumns(), field);
        if (c.isEmpty())
            return Outcome::refused(QStringLiteral("没有这个文字字段，未保存：") + field);
        const QJsonObject before = wantedTexts({c});
        if (Db::exec(QStringLiteral("update tb_Translate set ") + c +
                         QStringLiteral(" = ? where Id = 2 and not ") + Db::same(c, QStringLiteral("?")),
                     {text, text}) == 0)
            return hasWantedRow() ? Outcome::nothingToDo() : Outcome::refused(QString());
        recordTexts(before, wantedTexts({c}));
        transaction.commit();
        return Outcome::done();
    });
}

Read<QByteArray> picture(const QString& column) {
    const QString c = ownPictureColumn(column);
    if (c.isEmpty())
        return {unknownColumn(), {}};
    return AttemptRead<QByteArray>([&] {
        const QVariant v = storedPicture(c);
        return v.isNull() ? QByteArray() : v.toByteArray();
    });
}

Outcome storePicture(const QString& column, const QByteArray& bytes) {
    const QString c = ownPictureColumn(column);
    if (c.isEmpty())
        return unknownColumn();
    if (bytes.isEmpty())
        return Outcome::refused(QStringLiteral("请选择图片"));
    return Attempt([&] {
        Db::Transaction transaction;
        const qint64 before = pictureBytes(c);
        if (Db::execBlob(QStringLiteral("update tb_Translate set ") + c + QStringLiteral(" = :") + c, c,
                         bytes) == 0)
            return Outcome::refused(QString());
        recordPicture(c, before, bytes.size());
        transaction.commit();
        return Outcome::done();
    });
}

Outcome removePicture(const QString& column) {
    const QString c = ownPictureColumn(column);
    if (c.isEmpty())
        return unknownColumn();
    return Attempt([&] {
        Db::Transaction transaction;
        const qint64 before = pictureBytes(c);
        if (Db::exec(QStringLiteral("update tb_Translate set ") + c + QStringLiteral(" = null where ") + c +
                     QStringLiteral(" is not null")) == 0)
            return Outcome::nothingToDo();
        recordPicture(c, before, -1);
        transaction.commit();
        return Outcome::done();
    });
}

} // namespace InterfaceTexts
