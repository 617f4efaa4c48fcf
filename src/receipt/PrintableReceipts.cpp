#include "receipt/PrintableReceipts.h"

#include "receipt/AmountInput.h"
#include "receipt/AuditTrail.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptSignature.h"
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

// The fields a signed text covers, from a row of "d".
TReceiptMain signedFields(const QVariantMap& row) {
    TReceiptMain r;
    r.ReceiptNO = row.value(QStringLiteral("ReceiptNO")).toString();
    r.ReceiptDate = row.value(QStringLiteral("ReceiptDate")).toString();
    r.Total = row.value(QStringLiteral("Total")).toString();
    r.Status = row.value(QStringLiteral("Status")).toString();
    r.Payer = row.value(QStringLiteral("Payer")).toString();
    return r;
}

// `signer` null: every row gets an empty text.
QList<QVariantMap> loadRows(const ReceiptSelection& selection, const ReceiptSignature::Signer* signer) {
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
                     QVariantMap row = rowMap(q, it.value());
                     AddHighAmountBoxes(row);
                     // A receipt the code cannot carry (an old row without a number, an amount
                     // written oddly) still prints, only without a code: refusing the whole run for it
                     // would stop the cashier for no forgery at all.
                     row.insert(VerifyCodeField, signer ? signer->sign(signedFields(row)).value : QString());
                     rows.append(std::move(row));
                 }
             });
    return rows;
}

} // namespace

QStringList DerivedFields() {
    return HighAmountBoxFields() << VerifyCodeField;
}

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
    // The key first and outside any transaction: a database of an earlier version makes it here.
    ReceiptSignature::Signer signer;
    if (const Outcome opened = signer.open(); !opened.ok())
        return {Outcome::failed(QStringLiteral("收据的防伪码无法生成，没有打印：%1").arg(opened.message)),
                {}};
    return AttemptRead<QList<QVariantMap>>([&] { return loadRows(selection, &signer); });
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
    ReceiptSignature::Signer signer;
    const bool signing = signer.open().ok();
    const auto stored = [&](qint64 key) {
        return AttemptRead<QList<QVariantMap>>(
                   [&] { return loadRows(ReceiptSelection::of({key}), signing ? &signer : nullptr); })
            .value.value(0);
    };
    if (current > 0)
        if (QVariantMap row = stored(current); !row.isEmpty())
            return row;
    const Read<qint64> newest = ReceiptStore::newestKey();
    if (newest.ok() && newest.value > 0)
        if (QVariantMap row = stored(newest.value); !row.isEmpty())
            return row;
    QVariantMap sample = ReceiptRow(SampleReceipt(capitalStyle, issuer));
    sample.insert(VerifyCodeField, SampleVerifyCode(sample));
    return sample;
}

QString SampleVerifyCode(const QVariantMap& sample) {
    // The real text's fields in their places, so that the code is as dense as a receipt's; the words in
    // front say what it is to anyone who scans it, and the checker does not know the text.
    const TReceiptMain r = signedFields(sample);
    const QDate date = QDate::fromString(r.ReceiptDate.left(10), QLatin1String(DateFormat));
    return QStringList{QStringLiteral("示例防伪码，仅供预览，不是收据"),
                       r.ReceiptNO,
                       date.toString(QStringLiteral("yyyyMMdd")),
                       QString::number(ParseAmountInput(r.Total).fen.count),
                       r.Status,
                       r.Payer,
                       QString(86, u'0')}
        .join(u'|');
}

} // namespace PrintableReceipts
