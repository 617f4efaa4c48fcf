#include "receipt/PrintableReceipts.h"

#include "receipt/AuditTrail.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptStore.h"
#include "storage/AppState.h"
#include "storage/Clock.h"

#include <QDir>
#include <QHash>

namespace PrintableReceipts {

namespace {

QVariantMap rowMap(const TQuery& q, int row) {
    QVariantMap map;
    for (int c = 0; c < q.columns.size(); ++c)
        map.insert(q.columns.at(c), q.rows.at(row).value(c));
    return map;
}

// Runs `statement` ("… Id in ( %1 )") over the selection a chunk of keys at a time; `chunk` gets
// each chunk's keys and rows.
template <typename F> void inChunks(const ReceiptSelection& selection, const QString& statement, F&& chunk) {
    selection.forEachChunk(ChunkSize, [&](const QList<qint64>& part) {
        QStringList marks;
        SqlParams params{StatusValid};
        for (qint64 key : part) {
            marks << QStringLiteral("?");
            params << key;
        }
        chunk(part, Db::query(statement.arg(marks.join(QLatin1Char(','))), params));
    });
}

} // namespace

Read<int> countValid(const ReceiptSelection& selection) {
    return AttemptRead<int>([&] {
        int n = 0;
        inChunks(selection,
                 QStringLiteral("select count(*) from tb_ReceiptMain where Status = ? and Id in ( %1 )"),
                 [&](const QList<qint64>&, const TQuery& q) { n += q.rows.value(0).value(0).toInt(); });
        return n;
    });
}

Read<QList<QVariantMap>> load(const ReceiptSelection& selection) {
    return AttemptRead<QList<QVariantMap>>([&] {
        QList<QVariantMap> rows;
        inChunks(selection, QStringLiteral("select * from tb_ReceiptMain where Status = ? and Id in ( %1 )"),
                 [&](const QList<qint64>& part, const TQuery& q) {
                     QHash<qint64, int> byKey;
                     for (int r = 0; r < q.recordCount(); ++r)
                         byKey.insert(q.value(r, QStringLiteral("Id")).toLongLong(), r);
                     // The order of the selection, not whatever order the database returns.
                     for (const qint64 key : part) {
                         const auto it = byKey.constFind(key);
                         if (it == byKey.cend())
                             continue;
                         rows.append(rowMap(q, it.value()));
                         AddHighAmountBoxes(rows.last());
                     }
                 });
        return rows;
    });
}

Read<QVariantMap> texts() {
    return AttemptRead<QVariantMap>([] {
        const TQuery q = Db::query(QStringLiteral("select * from tb_Translate where Id = ?"), {2});
        return q.isEmpty() ? QVariantMap() : rowMap(q, 0);
    });
}

Outcome count(const QList<qint64>& keys) {
    if (keys.isEmpty())
        return Outcome::nothingToDo();
    return Attempt([&] {
        Db::Transaction transaction;
        const QString now = FormatDateTime(Now());
        for (qint64 key : keys)
            Db::exec(QStringLiteral("update tb_ReceiptMain set PrintTimes = PrintTimes + 1, LastPrint = ? "
                                    "where Id = ?"),
                     {now, key});
        AuditTrail::record(
            {AuditTrail::PrintReceipts,
             keys.size() == 1 ? keys.first() : 0,
             {},
             {},
             {},
             QStringLiteral("打印 %1 张（收据 Id：%2）").arg(keys.size()).arg(KeysText(keys))});
        transaction.commit();
        return Outcome::done();
    });
}

Outcome exported(const QList<qint64>& keys, const QString& fileName) {
    if (keys.isEmpty())
        return Outcome::nothingToDo();
    return Attempt([&] {
        Db::Transaction transaction;
        AuditTrail::record({AuditTrail::ExportPdf,
                            keys.size() == 1 ? keys.first() : 0,
                            {},
                            {},
                            {},
                            QStringLiteral("导出 %1 张（收据 Id：%2）到 %3")
                                .arg(keys.size())
                                .arg(KeysText(keys), QDir::toNativeSeparators(fileName))});
        transaction.commit();
        return Outcome::done();
    });
}

Outcome templateSaved(const QString& fileName) {
    return Attempt([&] {
        Db::Transaction transaction;
        AuditTrail::record({AuditTrail::SaveTemplate,
                            0,
                            {},
                            {},
                            {},
                            QStringLiteral("模板文件 ") + QDir::toNativeSeparators(fileName)});
        transaction.commit();
        return Outcome::done();
    });
}

QVariantMap previewRow(qint64 current, int capitalStyle, const QString& issuer) {
    if (current > 0) {
        const auto rows = load(ReceiptSelection::of({current}));
        if (rows.ok() && !rows.value.isEmpty())
            return rows.value.first();
    }
    const Read<qint64> newest = ReceiptStore::newestKey();
    if (newest.ok() && newest.value > 0) {
        const auto rows = load(ReceiptSelection::of({newest.value}));
        if (rows.ok() && !rows.value.isEmpty())
            return rows.value.first();
    }
    return ReceiptRow(SampleReceipt(capitalStyle, issuer));
}

} // namespace PrintableReceipts
