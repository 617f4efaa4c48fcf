#include "receipt/AuditTrail.h"

#include "storage/AppState.h"
#include "storage/Clock.h"
#include "storage/Schema.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

namespace AuditTrail {

namespace {

// The columns a seal covers, in this order; Hash is the seal itself.
const QStringList kSealed{QStringLiteral("Id"),        QStringLiteral("ActionTime"),
                          QStringLiteral("UserName"),  QStringLiteral("PCName"),
                          QStringLiteral("Action"),    QStringLiteral("ReceiptId"),
                          QStringLiteral("ReceiptNO"), QStringLiteral("Before"),
                          QStringLiteral("After"),     QStringLiteral("Detail")};

// Rows read at a time while the chain is walked: a long trail is never held whole.
constexpr int kPage = 5000;

QString text(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

} // namespace

QStringList actions() {
    return {NewReceipt,     ChangeReceipt,    VoidReceipt,    RestoreReceipt, DeleteReceipt,
            DeleteAllReceipts, RestoreDeleted, PrintReceipts, ExportPdf,     ImportReceipts,
            ChangeNumberRule, AddUser,        ChangeUser,     RemoveUser,     ChangePassword,
            ChangeBaseData, ChangeTexts,      ChangePicture,  SaveTemplate,   ChangeSettings,
            MakeBackup,     RestoreBackup,    EncryptDatabase, DecryptDatabase};
}

QString seal(const QString& previous, const QStringList& fields) {
    QByteArray content = previous.toUtf8();
    for (const QString& f : fields) {
        // Each field with its length first: no two different rows read as the same bytes.
        const QByteArray bytes = f.toUtf8();
        content += '\n' + QByteArray::number(bytes.size()) + ':' + bytes;
    }
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

void record(const Entry& e) {
    const TQuery last = Db::query(QStringLiteral("select Id, Hash from tb_Audit order by Id desc limit 1"));
    const qint64 id = last.isEmpty() ? 1 : last.value(0, QStringLiteral("Id")).toLongLong() + 1;
    const QString previous = last.isEmpty() ? QString() : text(last.value(0, QStringLiteral("Hash")));
    const QString receiptId = e.receiptId > 0 ? QString::number(e.receiptId) : QString();
    const QStringList fields{QString::number(id),
                             FormatDateTime(Now()),
                             CurrentUser.Realname,
                             QSysInfo::machineHostName(),
                             e.action,
                             receiptId,
                             e.receiptNo,
                             e.before,
                             e.after,
                             e.detail};
    SqlParams values{id};
    for (int i = 1; i < fields.size(); ++i)
        values << (i == 5 ? (e.receiptId > 0 ? QVariant(e.receiptId) : QVariant()) : QVariant(fields[i]));
    values << seal(previous, fields);
    Db::exec(
        QStringLiteral("insert into tb_Audit (Id, ActionTime, UserName, PCName, Action, ReceiptId, "
                       "ReceiptNO, Before, After, Detail, Hash) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        values);
}

QString receiptJson(qint64 key) {
    const TQuery q = Db::query(QStringLiteral("select * from tb_ReceiptMain where Id = ?"), {key});
    if (q.isEmpty())
        return {};
    QJsonObject row;
    for (int c = 0; c < q.columns.size(); ++c) {
        const QVariant v = q.rows[0].value(c);
        row.insert(CanonicalColumnName(q.columns[c]), v.isNull() ? QJsonValue() : QJsonValue(v.toString()));
    }
    return QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact));
}

Read<Check> verify() {
    return AttemptRead<Check>([] {
        Check check;
        QString previous;
        qint64 after = 0;
        for (;;) {
            const TQuery page = Db::query(
                QStringLiteral("select Id, ActionTime, UserName, PCName, Action, ReceiptId, ReceiptNO, "
                               "Before, After, Detail, Hash from tb_Audit where Id > ? order by Id "
                               "limit %1")
                    .arg(kPage),
                {after});
            for (int r = 0; r < page.recordCount(); ++r) {
                QStringList fields;
                for (const QString& name : kSealed)
                    fields << text(page.value(r, name));
                const QString stored = text(page.value(r, QStringLiteral("Hash")));
                after = page.value(r, QStringLiteral("Id")).toLongLong();
                ++check.rows;
                if (!check.firstBad && seal(previous, fields) != stored)
                    check.firstBad = after;
                previous = stored;
            }
            if (page.recordCount() < kPage)
                break;
        }
        check.text = check.firstBad
                         ? QStringLiteral("操作日志第 %1 条与记录不符：这一条或它前面的一条在程序之外被改动、"
                                          "删除或插入过。")
                               .arg(check.firstBad)
                         : QStringLiteral("操作日志完整，共 %1 条，没有发现改动。").arg(check.rows);
        return check;
    });
}

} // namespace AuditTrail
