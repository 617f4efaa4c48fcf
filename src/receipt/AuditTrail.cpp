/*
 * Keeps a log of actions in tb_Audit whose rows are chained by SHA-256 seals, and reads, filters,
 * compares and checks that log. Writing a row takes the newest row's seal, seals the new fields on
 * top of it and stores both; the new seal is also remembered in a file in the data folder.
 * Checking walks the rows in Id order, computes each seal again and looks for the remembered row.
 * Both sides must therefore agree on the fields, their order and their text form.
 */
#include "receipt/AuditTrail.h"

#include "receipt/ReceiptStore.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Clock.h"
#include "storage/Connection.h"
#include "storage/Schema.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include <algorithm>

#include <sodium.h>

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

// Null and an empty text read the same here. The seal depends on it: a row without a receipt is
// sealed with an empty ReceiptId but stored with null, and has to give the same seal when read
// back.
QString text(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

// The newest row this desk sealed, kept outside the database: a chain of seals cannot tell that its
// last rows were cut off, but the row named here must still be there with the same seal. One line per
// database this folder has worked on ("file", or the server's host:port/database), so that a desk that
// moves between the file and a server keeps a head for each.
QString headFile() {
    return QDir(AppPaths::dataDir()).filePath(QStringLiteral("AuditHead"));
}

QString databaseName(const ConnectionSettings& settings) {
    return settings.mode == DbMode::Server ? QStringLiteral("%1:%2/%3")
                                                 .arg(settings.server.host)
                                                 .arg(settings.server.port)
                                                 .arg(settings.server.database)
                                           : QStringLiteral("file");
}

// A file that cannot be opened or is larger than 1 MiB counts as holding no heads. A line needs
// three tab-separated parts and a positive id, which also passes over the empty piece after the
// last line break.
QHash<QString, Head> readHeads() {
    QHash<QString, Head> heads;
    QFile f(headFile());
    if (!f.open(QIODevice::ReadOnly) || f.size() > 1 << 20)
        return heads;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        bool ok = false;
        const qint64 id = parts.size() == 3 ? parts[1].toLongLong(&ok) : 0;
        if (ok && id > 0)
            heads.insert(QString::fromUtf8(parts[0]), Head{id, QString::fromLatin1(parts[2].trimmed())});
    }
    return heads;
}

// Written over the old text in place, without waiting for the disk: replacing the file (or emptying
// it first) makes the file system flush it, which doubled the time of a save. A head lost to a power
// cut or torn by one is only an older head or none, which tells nothing false.
void writeHead(const QString& database, const Head& head) {
    QHash<QString, Head> heads = readHeads();
    heads.insert(database, head);
    QByteArray text;
    for (auto it = heads.cbegin(); it != heads.cend(); ++it)
        text += it.key().toUtf8() + '\t' + QByteArray::number(it->id) + '\t' + it->seal.toLatin1() + '\n';
    QFile f(headFile());
    if (!f.open(QIODevice::ReadWrite) || f.write(text) != text.size())
        return;
    // Writing in place leaves the end of a longer old text standing: when the text shrinks from
    // 120 bytes to 118, the last two old bytes are cut off here.
    if (f.size() > text.size())
        f.resize(text.size());
}

void appendJsonString(QString& out, const QString& text) {
    out += u'"';
    const bool plain = std::none_of(text.cbegin(), text.cend(), [](QChar ch) {
        return ch.unicode() < 0x20 || ch == u'"' || ch == u'\\';
    });
    if (plain) {
        out += text;
        out += u'"';
        return;
    }
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (ch.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    out += u'"';
}

} // namespace

Head rememberedHead() {
    return readHeads().value(databaseName(CurrentConnectionSettings()));
}

QStringList actions() {
    return {NewReceipt,        ChangeReceipt,  VoidReceipt,     RestoreReceipt, DeleteReceipt,
            DeleteAllReceipts, RestoreDeleted, PrintReceipts,   ExportPdf,      ImportReceipts,
            ChangeNumberRule,  AddUser,        ChangeUser,      RemoveUser,     ChangePassword,
            ChangeBaseData,    ChangeTexts,    ChangePicture,   SaveTemplate,   ChangeSettings,
            MakeBackup,        RestoreBackup,  EncryptDatabase, DecryptDatabase};
}

// Hashes the previous row's seal followed by the fields, so a row's seal also depends on the row
// before it. Lengths count UTF-8 bytes: "ab" and "c" add 2:ab and 1:c, while "a" and "bc" add 1:a
// and 2:bc. A change to this layout would make rows already stored fail the check.
QString seal(const QString& previous, const QStringList& fields) {
    QByteArray content = previous.toUtf8();
    for (const QString& f : fields) {
        // Each field with its length first: no two different rows read as the same bytes.
        const QByteArray bytes = f.toUtf8();
        content += '\n' + QByteArray::number(bytes.size()) + ':' + bytes;
    }
    // libsodium's SHA-256: the same digest as any other, at a fifth of the time of Qt's.
    [[maybe_unused]] static const bool ready = sodium_init() >= 0;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(content.constData()),
                       static_cast<unsigned long long>(content.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

// The newest row gives both the next Id and the seal to build on; in an empty table the first row
// gets Id 1 and builds on an empty seal.
void record(const Entry& e) {
    const TQuery last = Db::query(QStringLiteral("select Id, Hash from tb_Audit order by Id desc limit 1"));
    const qint64 id = last.isEmpty() ? 1 : last.value(0, QStringLiteral("Id")).toLongLong() + 1;
    const QString previous = last.isEmpty() ? QString() : text(last.value(0, QStringLiteral("Hash")));
    const QString receiptId = e.receiptId > 0 ? QString::number(e.receiptId) : QString();
    // The order must be that of kSealed, because verify() reads the columns in that order; a
    // swapped pair here would make newly written rows fail the check. The time is formatted once,
    // so the sealed and the stored text are the same.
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
    // The values repeat the fields, except that Id is bound as a number and position 5, ReceiptId,
    // as a number or null: a row about no receipt stores null where the seal saw an empty text.
    SqlParams values{id};
    for (int i = 1; i < fields.size(); ++i)
        values << (i == 5 ? (e.receiptId > 0 ? QVariant(e.receiptId) : QVariant()) : QVariant(fields[i]));
    const QString sealed = seal(previous, fields);
    values << sealed;
    Db::exec(
        QStringLiteral("insert into tb_Audit (Id, ActionTime, UserName, PCName, Action, ReceiptId, "
                       "ReceiptNO, Before, After, Detail, Hash) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        values);
    // One write of the head for a transaction of many rows (删除全部收据): the last row's.
    static const char tag = 0;
    Db::afterCommit([database = databaseName(CurrentConnectionSettings()),
                     head = Head{id, sealed}] { writeHead(database, head); },
                    &tag);
}

// An unknown key gives an empty text and not an empty object, because rowJson() returns nothing
// for a row outside the result.
QString receiptJson(qint64 key) {
    const TQuery q = Db::query(QStringLiteral("select * from tb_ReceiptMain where Id = ?"), {key});
    return rowJson(q);
}

QString rowJson(const TQuery& q, int row, const QStringList& leaveOut) {
    if (row < 0 || row >= q.recordCount())
        return {};
    // The names in our spelling, worked out once for the rows of one query.
    thread_local QStringList columns, names;
    // The cached names belong to the last column list seen in this thread; they are worked out
    // again when the list differs, so that names[c] matches q.columns[c] below.
    if (columns != q.columns) {
        columns = q.columns;
        names.clear();
        for (const QString& c : columns)
            names << CanonicalColumnName(c);
    }
    // Written by hand, in the table's order: every save writes one, and a JSON object sorts its keys
    // and costs as much as the rest of the save together.
    QString json;
    json.reserve(2048);
    json += u'{';
    bool first = true;
    for (int c = 0; c < q.columns.size(); ++c) {
        if (!leaveOut.isEmpty() && leaveOut.contains(names[c], Qt::CaseInsensitive))
            continue;
        if (!first)
            json += u',';
        first = false;
        appendJsonString(json, names[c]);
        json += u':';
        // Null stays apart from an empty text, and other values are written as strings, numbers
        // included: 12.5 becomes "12.5" in quotes.
        const QVariant& v = q.rows[row][c];
        if (v.isNull())
            json += QLatin1String("null");
        else
            appendJsonString(json, v.toString());
    }
    json += u'}';
    return json;
}

QJsonObject rowObject(const TQuery& q, int r, const QStringList& leaveOut) {
    QJsonObject row;
    if (r < 0 || r >= q.recordCount())
        return row;
    for (int c = 0; c < q.columns.size(); ++c) {
        const QString name = CanonicalColumnName(q.columns[c]);
        if (leaveOut.contains(name, Qt::CaseInsensitive))
            continue;
        const QVariant v = q.rows[r].value(c);
        row.insert(name, v.isNull() ? QJsonValue() : QJsonValue(v.toString()));
    }
    return row;
}

QString json(const QJsonValue& value) {
    QJsonDocument document;
    if (value.isObject() && !value.toObject().isEmpty())
        document.setObject(value.toObject());
    else if (value.isArray() && !value.toArray().isEmpty())
        document.setArray(value.toArray());
    else
        return {};
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

// Opens a reader connection of its own for the walk. The remembered head is fetched before the
// rows are read, so the row looked for was recorded before the walk began. A connection that fails
// to open becomes a failed outcome with an empty result.
Read<Check> verify() {
    try {
        SqlConnection reader(SqlConnection::Role::Reader, CurrentConnectionSettings());
        return verify(reader, {}, rememberedHead());
    } catch (const DbError& e) {
        return {Outcome::failed(e.message()), {}};
    }
}

// Recomputes each seal from the row's fields and the stored seal of the row before. The first
// mismatch is kept, and the walk still goes on, to count the rows and look for the head. An id of
// 0 or less in `head` means there is no head to look for.
Read<Check> verify(SqlConnection& connection, const std::function<bool(qint64)>& progress, const Head& head) {
    bool stopped = false;
    connection.setCancelCheck([&stopped] { return stopped; });
    Read<Check> read = AttemptRead<Check>([&] {
        Check check;
        QString previous;
        bool headFound = head.id <= 0;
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
            const qint64 id = rows.integer(0);
            if (!check.firstBad && seal(previous, fields) != stored)
                check.firstBad = id;
            // Id and seal must both agree: a different row that took over the remembered Id does
            // not count as the head.
            if (id == head.id && stored == head.seal)
                headFound = true;
            // The stored seal is carried on, not the computed one, so each row is judged against
            // its stored neighbour. If the text of row 7 is changed and its seal left, row 7 fails
            // and row 8 still agrees; if row 7 is deleted, row 8 fails, because it was sealed on
            // the seal of row 7.
            previous = stored;
            if (progress && check.rows % kProgressEvery == 0 && !progress(check.rows))
                stopped = true; // the next step fails with the cancel's message
        }
        if (!headFound)
            check.headMissing = head.id;
        check.text = check.firstBad
                         ? QStringLiteral("操作日志第 %1 条与记录不符：这一条或它前面的一条在程序之外被改动、"
                                          "删除或插入过。")
                               .arg(check.firstBad)
                     : check.headMissing
                         ? QStringLiteral("操作日志不完整：本机记下的第 %1 条已不在日志中或被改动过，"
                                          "日志的最后几条可能在程序之外被删除（或数据库曾被换成旧的副本）。"
                                          "现有 %2 条。")
                               .arg(check.headMissing)
                               .arg(check.rows)
                         : QStringLiteral("操作日志完整，共 %1 条，没有发现改动。").arg(check.rows);
        return check;
    });
    // The check holds a reference to the local `stopped`, so it has to be taken off the connection
    // before this function returns.
    connection.setCancelCheck({});
    return read;
}

bool MayView(const QString& power) {
    return power == PowerAdmin || power == PowerSuperAdmin;
}

// A filter left empty adds no condition, and "1 = 1" lets the others all begin with "and". Values
// are bound by position, so a new condition must add its text and its value at the same place in
// the sequence.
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

// A missing row leaves the id at 0, which record() does not hand out as it starts at 1; that is
// turned into a refusal after the read, while a failed read keeps its own outcome.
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

// Pairs two JSON rows field by field. An empty side counts as an object without fields. Names come
// from both sides, each once, and are sorted by their place in `order`; names not listed there go
// to the end in the order they were found.
QList<Field> Compare(const QString& beforeJson, const QString& afterJson, const QStringList& order) {
    auto object = [](const QString& json) {
        return json.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(json.toUtf8()).object();
    };
    // A number is written with 17 digits so that two different doubles do not look alike. Null and
    // other kinds read as empty, so a field that goes from null to an empty text is not marked as
    // changed.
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
