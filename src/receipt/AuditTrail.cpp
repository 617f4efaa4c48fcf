#include "receipt/AuditTrail.h"

#include "receipt/ReceiptStore.h"
#include "storage/AppState.h"
#include "storage/Clock.h"
#include "storage/Connection.h"
#include "storage/Schema.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <algorithm>

namespace AuditTrail {

namespace {

// The columns a seal covers, in this order; Hash is the seal itself.
const QStringList kSealed{QStringLiteral("Id"),        QStringLiteral("ActionTime"),
                          QStringLiteral("UserName"),  QStringLiteral("PCName"),
                          QStringLiteral("Action"),    QStringLiteral("ReceiptId"),
                          QStringLiteral("ReceiptNO"), QStringLiteral("Before"),
                          QStringLiteral("After"),     QStringLiteral("Detail")};

// Rows walked between two reports of progress.
constexpr int kProgressEvery = 5000;

QString text(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

} // namespace

QStringList actions() {
    return {NewReceipt,        ChangeReceipt,  VoidReceipt,     RestoreReceipt, DeleteReceipt,
            DeleteAllReceipts, RestoreDeleted, PrintReceipts,   ExportPdf,      ImportReceipts,
            ChangeNumberRule,  AddUser,        ChangeUser,      RemoveUser,     ChangePassword,
            ChangeBaseData,    ChangeTexts,    ChangePicture,   SaveTemplate,   ChangeSettings,
            MakeBackup,        RestoreBackup,  EncryptDatabase, DecryptDatabase};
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
    try {
        SqlConnection reader(SqlConnection::Role::Reader, CurrentConnectionSettings());
        return verify(reader);
    } catch (const DbError& e) {
        return {Outcome::failed(e.message()), {}};
    }
}

Read<Check> verify(SqlConnection& connection, const std::function<bool(qint64)>& progress) {
    bool stopped = false;
    connection.setCancelCheck([&stopped] { return stopped; });
    Read<Check> read = AttemptRead<Check>([&] {
        Check check;
        QString previous;
        // Stepped one row at a time: a long trail is never held whole.
        SqlConnection::Cursor rows =
            connection.select(QStringLiteral("select ") + kSealed.join(QStringLiteral(", ")) +
                              QStringLiteral(", Hash from tb_Audit order by Id"));
        const int hash = int(kSealed.size());
        while (rows.next()) {
            QStringList fields;
            fields.reserve(hash);
            for (int c = 0; c < hash; ++c)
                fields << text(rows.value(c));
            const QString stored = text(rows.value(hash));
            ++check.rows;
            if (!check.firstBad && seal(previous, fields) != stored)
                check.firstBad = rows.integer(0);
            previous = stored;
            if (progress && check.rows % kProgressEvery == 0 && !progress(check.rows))
                stopped = true; // the next step fails with the cancel's message
        }
        check.text = check.firstBad
                         ? QStringLiteral("操作日志第 %1 条与记录不符：这一条或它前面的一条在程序之外被改动、"
                                          "删除或插入过。")
                               .arg(check.firstBad)
                         : QStringLiteral("操作日志完整，共 %1 条，没有发现改动。").arg(check.rows);
        return check;
    });
    connection.setCancelCheck({});
    return read;
}

bool MayView(const QString& power) {
    return power == PowerAdmin || power == PowerSuperAdmin;
}

QString Statement(const Filter& filter, SqlParams* params) {
    QString sql = QStringLiteral("select Id, ActionTime, UserName, PCName, Action, ReceiptNO, Detail "
                                 "from tb_Audit where 1 = 1");
    if (filter.from) {
        sql += QStringLiteral(" and ActionTime >= ?");
        *params << DayStart(*filter.from);
    }
    if (filter.to) {
        sql += QStringLiteral(" and ActionTime <= ?");
        *params << DayEnd(*filter.to);
    }
    if (!filter.user.isEmpty()) {
        sql += QStringLiteral(" and UserName = ?");
        *params << filter.user;
    }
    if (!filter.action.isEmpty()) {
        sql += QStringLiteral(" and Action = ?");
        *params << filter.action;
    }
    if (!filter.receiptNo.isEmpty()) {
        sql += QStringLiteral(" and ") + Db::holds(QStringLiteral("ReceiptNO"), QStringLiteral("?"));
        *params << filter.receiptNo;
    }
    return sql + QStringLiteral(" order by Id desc");
}

Read<Row> row(qint64 id) {
    Read<Row> read = AttemptRead<Row>([id] {
        const TQuery q =
            Db::query(QStringLiteral("select Id, ActionTime, UserName, PCName, Action, ReceiptId, "
                                     "ReceiptNO, Before, After, Detail from tb_Audit where Id = ?"),
                      {id});
        Row r;
        if (q.isEmpty())
            return r;
        r.id = q.value(0, QStringLiteral("Id")).toLongLong();
        r.time = q.text(QStringLiteral("ActionTime"));
        r.user = q.text(QStringLiteral("UserName"));
        r.pc = q.text(QStringLiteral("PCName"));
        r.action = q.text(QStringLiteral("Action"));
        r.receiptId = q.value(0, QStringLiteral("ReceiptId")).toLongLong();
        r.receiptNo = q.text(QStringLiteral("ReceiptNO"));
        r.before = q.text(QStringLiteral("Before"));
        r.after = q.text(QStringLiteral("After"));
        r.detail = q.text(QStringLiteral("Detail"));
        return r;
    });
    if (read.ok() && read.value.id == 0)
        read.outcome = Outcome::refused(QStringLiteral("找不到这条操作日志"));
    return read;
}

QList<Field> Compare(const QString& beforeJson, const QString& afterJson, const QStringList& order) {
    auto object = [](const QString& json) {
        return json.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(json.toUtf8()).object();
    };
    auto value = [](const QJsonValue& v) {
        return v.isString()   ? v.toString()
               : v.isDouble() ? QString::number(v.toDouble(), 'g', 17)
                              : QString();
    };
    const QJsonObject before = object(beforeJson), after = object(afterJson);
    QStringList names;
    for (const QString& name : before.keys() + after.keys())
        if (!names.contains(name))
            names << name;
    auto rank = [&order](const QString& name) {
        for (int i = 0; i < order.size(); ++i)
            if (order[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return int(order.size());
    };
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
    QList<Field> fields;
    for (const QString& name : std::as_const(names)) {
        Field f{name, value(before.value(name)), value(after.value(name)), false};
        // A field one side lacks changed too, even when the other side holds it empty: a receipt that
        // came or went.
        f.changed = before.contains(name) != after.contains(name) || f.before != f.after;
        fields << f;
    }
    return fields;
}

} // namespace AuditTrail
