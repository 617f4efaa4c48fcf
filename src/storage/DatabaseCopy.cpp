/*
 * Copies a whole receipts database between an SQLite file and a PostgreSQL server, in either
 * direction, and keeps the result only if both sides agree. Each direction opens a transaction on
 * the source, takes its figures (rows for each table, sum of the receipt amounts) and moves the
 * rows table by table in binary COPY form. It then takes the same figures from the target and
 * compares them before committing. The target has to be new: existing tables on the server or an
 * existing file stop the copy. Helpers report trouble by throwing DbError, which the two main
 * functions turn into `false` and a message after undoing the target.
 */
#include "storage/DatabaseCopy.h"

#include "storage/AppPaths.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "storage/Migrations.h"
#include "storage/Schema.h"
#include "storage/SqlEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QtEndian>

#include <cmath>
#include <filesystem>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <string>

namespace {

const QString kReceipts = QStringLiteral("tb_ReceiptMain");

// Rows travel in PostgreSQL's binary COPY form: text and pictures as their bytes, with nothing to escape,
// so a tab, a line break, a backslash or "\N" in a payer's name arrives as it was.
constexpr char kCopySignature[11] = {'P', 'G', 'C', 'O', 'P', 'Y', '\n', '\377', '\r', '\n', '\0'};
// Rows are gathered up to about this many bytes before they are handed to libpq, so that small
// rows do not each cost a call.
constexpr size_t kSendChunk = size_t(1) << 20;

// Type numbers of the server's built-in types (pg_type.oid) that our tables use.
enum : Oid { ByteaOid = 17, Int8Oid = 20, Int2Oid = 21, Int4Oid = 23, TextOid = 25 };

// What counts as an amount in Total when the two sides are compared, said once for the server (as a
// pattern) and once here (as code): an optional sign, at most fifteen digits, at most two decimals.
// Anything else (empty, "abc", "1,000") is copied like any text but stays out of the sum.
const char* const kAmountPattern = "^[+-]?[0-9]{1,15}([.][0-9]{1,2})?$";

// Reads one amount into fen without floating point and must accept exactly what kAmountPattern
// accepts, or the two sums would differ for equal data. "-12.5" gives whole 12 and cents 5, raised
// to 50 because one decimal means tenths, so -1250. `*fen` is written only on success.
bool amountFen(const char* s, qsizetype n, qint64* fen) {
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    qint64 whole = 0;
    int digits = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Fifteen digits times 100 stays near 10^17, well inside 64 bits, so a single amount
        // cannot overflow; only the sum needs Wide.
        if (++digits > 15)
            return false;
        whole = whole * 10 + (s[i] - '0');
    }
    if (digits == 0)
        return false;
    qint64 cents = 0;
    if (i < n) {
        if (s[i++] != '.')
            return false;
        int places = 0;
        for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
            if (++places > 2)
                return false;
            cents = cents * 10 + (s[i] - '0');
        }
        // Refuses "12." (a point without decimals) and trailing characters such as "12.5x", as the
        // pattern does.
        if (places == 0 || i != n)
            return false;
        if (places == 1)
            cents *= 10;
    }
    *fen = (negative ? -1 : 1) * (whole * 100 + cents);
    return true;
}

// A sum of a million amounts can pass what 64 bits hold in fen; the figures are never floating point.
using Wide = __int128;

// QString has no conversion for 128-bit numbers, so the digits are taken from the right, one
// remainder at a time. The magnitude is negated as unsigned, which is defined even for the lowest
// value. The do loop makes 0 come out as "0".
QString wideText(Wide value) {
    const bool negative = value < 0;
    unsigned __int128 m =
        negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
    QString digits;
    do {
        digits.prepend(QChar(u'0' + int(m % 10)));
        m /= 10;
    } while (m != 0);
    return negative ? u'-' + digits : digits;
}

// Puts the decimal point in by position: the digits are padded to at least three, so 5 becomes
// "005" and then "0.05", and -1234 becomes "-12.34".
QString fenText(Wide fen) {
    QString digits = wideText(fen < 0 ? -fen : fen);
    while (digits.size() < 3)
        digits.prepend(u'0');
    return (fen < 0 ? QStringLiteral("-") : QString()) + digits.left(digits.size() - 2) + u'.' +
           digits.right(2);
}

// Both the sum and the number of amounts in it are compared, so an amount that drops out of the
// sum is noticed even when it was 0.00.
struct Tally {
    Wide fen = 0;
    qint64 amounts = 0;
    bool operator==(const Tally&) const = default;
};

// What is compared between the two sides: each table's rows and the receipts' amounts.
struct Figures {
    // One count for each table, in the order of the table list given to figures(); compare() and
    // fillReport() match them by position, so all of them must get the same list.
    QList<qint64> rows;
    Tally total;
};

// The schema's statements sorted by when the copy needs them: tables before the rows, indexes
// after.
struct TableWords {
    QStringList tables;  // ours, in the file's order
    QStringList creates; // in the engine's words, without indexes
    QStringList indexes;
};

// Sorts statements by their opening words, in lower case: whatever does not begin with "create
// index" counts as a table, and its name is read by the pattern. A new kind of statement in
// TableStatements needs a case here.
TableWords tableWords(DbMode mode) {
    TableWords words;
    static const QRegularExpression table(QStringLiteral("^create table ([A-Za-z_][A-Za-z0-9_]*)"));
    for (const QString& statement : TableStatements(mode)) {
        if (statement.startsWith(QLatin1String("create index"))) {
            words.indexes << statement;
            continue;
        }
        words.creates << statement;
        const QString name = table.match(statement).captured(1);
        // The version table is created like the others but left out of the list of tables to copy:
        // its content is written by the copy itself, not carried over as rows.
        if (name != QLatin1String("kelvane_schema"))
            words.tables << name;
    }
    return words;
}

// Column names cannot be bound as parameters, so they are checked as plain identifiers before they
// are put into the SQL text.
QString joinedNames(const QStringList& names) {
    for (const QString& name : names)
        if (!Db::isIdentifier(name))
            throw DbError(QStringLiteral("无效的列名：") + name);
    return names.join(QStringLiteral(", "));
}

// --- the server -------------------------------------------------------------------------------------

using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The type decides how a value is encoded in sendTable and decoded in receiveTable.
struct ServerColumn {
    QString name; // as the server spells it, lower case
    Oid type = 0;
};

// Owns one libpq connection for the length of a copy. Calls that fail throw, so a result that
// run() returns can be read without another check. Closing the connection with a transaction still
// open makes the server discard it.
class Server {
public:
    explicit Server(const ServerSettings& settings) : m_conn(ConnectToServer(settings, 10)) {}
    ~Server() { PQfinish(m_conn); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    PGconn* conn() const { return m_conn; }

    // Parameters go as text and the server works out their types. PQexecParams takes a single
    // statement for each call. The two COPY states count as success because a COPY command only
    // opens the transfer; the caller must then carry it through to finishCopy().
    PgResult run(const QString& sql, const QList<QByteArray>& params = {}) {
        const QByteArray text = sql.toUtf8();
        QList<const char*> values;
        for (const QByteArray& p : params)
            values << p.constData();
        PgResult r(PQexecParams(m_conn, text.constData(), int(params.size()), nullptr, values.constData(),
                                nullptr, nullptr, 0),
                   &PQclear);
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN &&
            status != PGRES_COPY_OUT)
            fail(r.get());
        return r;
    }
    // Returns an empty array for no row and for NULL alike; callers turn that into 0 with
    // toLongLong() or toInt().
    QByteArray scalar(const QString& sql, const QList<QByteArray>& params = {}) {
        const PgResult r = run(sql, params);
        if (PQntuples(r.get()) < 1 || PQgetisnull(r.get(), 0, 0))
            return {};
        return QByteArray(PQgetvalue(r.get(), 0, 0));
    }
    // Prefers the message of the result and falls back to the connection's, which is where the
    // text is when no result came back or the copy functions themselves failed.
    [[noreturn]] void fail(const PGresult* r) {
        QString text = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(m_conn)).trimmed();
        if (text.isEmpty())
            text = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        throw DbError(QStringLiteral("数据库服务器报告：") + text);
    }
    // The outcome of a COPY once its data is sent or received.
    void finishCopy() {
        // The first result carries the outcome. The rest must be read until libpq returns null, or
        // the connection stays busy and refuses the next command.
        PgResult r(PQgetResult(m_conn), &PQclear);
        while (PGresult* more = PQgetResult(m_conn))
            PQclear(more);
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            fail(r.get());
    }
    // Does not throw, so it can be used while another error is being reported. It does nothing on
    // a lost connection or when no transaction is open.
    void rollback() {
        if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            PQclear(PQexec(m_conn, "ROLLBACK"));
    }

    // Reads the live columns in table order: numbers below 1 are system columns, and dropped
    // columns keep an entry that has to be skipped. For a table that does not exist to_regclass
    // gives NULL, and the list is empty.
    QList<ServerColumn> columns(const QString& table) {
        const PgResult r =
            run(QStringLiteral("select attname, atttypid from pg_attribute where attrelid = "
                               "to_regclass($1) and attnum > 0 and not attisdropped order by attnum"),
                {table.toUtf8()});
        QList<ServerColumn> list;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            list << ServerColumn{QString::fromUtf8(PQgetvalue(r.get(), i, 0)),
                                 Oid(QByteArray(PQgetvalue(r.get(), i, 1)).toUInt())};
        return list;
    }
    // Which of these tables the database holds.
    QStringList present(const QStringList& tables) {
        // The names are joined into an array literal such as {a,b} without quoting, which works
        // for plain identifiers only. The ordinality keeps the caller's order in the answer.
        const PgResult r = run(QStringLiteral("select n from unnest($1::text[]) with ordinality as t(n, i) "
                                              "where to_regclass(n) is not null order by i"),
                               {(u'{' + tables.join(u',') + u'}').toUtf8()});
        QStringList list;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            list << QString::fromUtf8(PQgetvalue(r.get(), i, 0));
        return list;
    }
    // The server's half of the comparison; File::figures must count the same way. A NULL Total
    // does not match the pattern and so stays out, as it does there.
    Figures figures(const QStringList& tables) {
        Figures f;
        for (const QString& table : tables)
            f.rows << scalar(QStringLiteral("select count(*) from ") + table).toLongLong();
        const PgResult r =
            run(QStringLiteral("select count(*), coalesce(sum((Total::numeric * 100)::bigint), 0) "
                               "from tb_ReceiptMain where Total ~ $1"),
                {QByteArray(kAmountPattern)});
        f.total.amounts = QByteArray(PQgetvalue(r.get(), 0, 0)).toLongLong();
        f.total.fen = 0;
        // The sum of bigint values is a numeric that may be longer than 64 bits, so its text is
        // read digit by digit: "-1250" gives 1250, and the sign is applied afterwards.
        const QByteArray sum(PQgetvalue(r.get(), 0, 1));
        for (const char c : sum)
            if (c >= '0' && c <= '9')
                f.total.fen = f.total.fen * 10 + (c - '0');
        if (sum.startsWith('-'))
            f.total.fen = -f.total.fen;
        return f;
    }
    // The last key the server gave in the table, 0 when none.
    qint64 keyCounter(const QString& table) {
        // A sequence that has given no key yet has a NULL last value, which becomes 0. The table
        // must have an id column, since pg_get_serial_sequence raises an error otherwise; callers
        // look for the column first.
        return scalar(QStringLiteral("select pg_sequence_last_value(pg_get_serial_sequence($1, 'id'))"),
                      {table.toUtf8()})
            .toLongLong();
    }

private:
    PGconn* m_conn;
};

// --- the file ---------------------------------------------------------------------------------------

class Statement {
public:
    // When preparing fails SQLite leaves the statement null, so there is nothing to release
    // although the destructor does not run after a throw.
    Statement(sqlite3* db, const QString& sql) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_st, nullptr) != SQLITE_OK)
            throw DbError(EngineMessage(db));
    }
    ~Statement() { sqlite3_finalize(m_st); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_st; }

private:
    sqlite3_stmt* m_st = nullptr;
};

// Owns one SQLite connection. The destructor closes it during unwinding too, so an error handler
// outside its scope can delete the file.
class File {
public:
    File() = default;
    ~File() { sqlite3_close_v2(m_db); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // The key has to be set before anything is read, because opening does not yet touch the file's
    // content. With an empty key no key is set. After a failed open the handle is kept, as its
    // message is still needed and the destructor closes it.
    void open(const QString& path, const QByteArray& key, int flags) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) != SQLITE_OK)
            fail();
        if (!key.isEmpty() && sqlite3_key(m_db, key.constData(), int(key.size())) != SQLITE_OK)
            fail();
        sqlite3_busy_timeout(m_db, kLockWaitMs);
        // A wrong key or a file that is not a database fails here, at the first read.
        exec("select count(*) from sqlite_master");
    }
    void close() {
        // Setting the pointer to null lets the destructor run after an explicit close: closing a
        // null handle does nothing.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    sqlite3* db() const { return m_db; }
    [[noreturn]] void fail() { throw DbError(EngineMessage(m_db)); }
    void exec(const QString& sql) {
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }
    // A null `param` means the statement has no parameter. No row gives 0, which keyCounter relies
    // on for a table without a counter.
    qint64 scalar(const QString& sql, const QString& param = {}) {
        Statement st(m_db, sql);
        if (!param.isNull()) {
            const QByteArray p = param.toUtf8();
            sqlite3_bind_text(st.get(), 1, p.constData(), int(p.size()), SQLITE_TRANSIENT);
        }
        const int rc = sqlite3_step(st.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail();
        return rc == SQLITE_ROW ? sqlite3_column_int64(st.get(), 0) : 0;
    }
    QStringList columns(const QString& table) {
        Statement st(m_db, QStringLiteral("pragma table_info(%1)").arg(table));
        QStringList names;
        while (sqlite3_step(st.get()) == SQLITE_ROW)
            names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)));
        return names;
    }
    Figures figures(const QStringList& tables) {
        Figures f;
        for (const QString& table : tables)
            f.rows << scalar(QStringLiteral("select count(*) from ") + table);
        // SQLite has no matching regular expression built in, so the rows are read one by one and
        // judged by amountFen instead of being summed in SQL.
        Statement st(m_db, QStringLiteral("select Total from tb_ReceiptMain"));
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
            if (sqlite3_column_type(st.get(), 0) == SQLITE_NULL)
                continue;
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
            qint64 fen = 0;
            // The byte count is asked for after the text, so that it is the length of the UTF-8
            // form just fetched.
            if (amountFen(text, sqlite3_column_bytes(st.get(), 0), &fen)) {
                f.total.fen += fen;
                ++f.total.amounts;
            }
        }
        // Without this check a read error in the middle of the table would pass for its end and
        // give a sum that is too small.
        if (rc != SQLITE_DONE)
            fail();
        return f;
    }
    // The last key the file gave in the table (AUTOINCREMENT keeps it apart from the rows), 0 when none.
    qint64 keyCounter(const QString& table) {
        // SQLite creates sqlite_sequence with the first AUTOINCREMENT table; without it the query
        // below could not even be prepared.
        if (scalar(QStringLiteral("select count(*) from sqlite_master where name = 'sqlite_sequence'")) == 0)
            return 0;
        return scalar(QStringLiteral("select seq from sqlite_sequence where name = ? collate nocase"), table);
    }

private:
    sqlite3* m_db = nullptr;
};

// The source's columns in the target's order; both tables must have the same columns, or a copy would
// lose or invent values.
QStringList matchColumns(const QString& table, const QList<ServerColumn>& server, const QStringList& file) {
    // The result has the file's spelling in the server's order, in both directions. Each caller
    // uses it beside the server's own column list, so position `c` means the same column on both
    // sides. Case is ignored: the server's "id" finds the file's "Id".
    QStringList ordered;
    for (const ServerColumn& c : server) {
        qsizetype found = -1;
        for (qsizetype j = 0; j < file.size() && found < 0; ++j)
            if (file[j].compare(c.name, Qt::CaseInsensitive) == 0)
                found = j;
        if (found < 0)
            throw DbError(
                QStringLiteral("数据文件的 %1 表中没有 %2 列。").arg(table, CanonicalColumnName(c.name)));
        ordered << file[found];
    }
    // The first loop found every server column in the file; this one catches a column that only
    // the file has.
    for (const QString& name : file)
        if (!ordered.contains(name))
            throw DbError(QStringLiteral("服务器上的 %1 表中没有 %2 列，复制会丢失它。").arg(table, name));
    return ordered;
}

// --- file → server ----------------------------------------------------------------------------------

void putInt16(std::string& out, qint16 v) {
    // Binary COPY carries its numbers in network byte order, whatever the machine's own order is.
    const qint16 be = qToBigEndian(v);
    out.append(reinterpret_cast<const char*>(&be), sizeof be);
}
void putInt32(std::string& out, qint32 v) {
    const qint32 be = qToBigEndian(v);
    out.append(reinterpret_cast<const char*>(&be), sizeof be);
}
void putInt64(std::string& out, qint64 v) {
    const qint64 be = qToBigEndian(v);
    out.append(reinterpret_cast<const char*>(&be), sizeof be);
}

// A whole number from the file's integer column, which SQLite lets hold anything.
bool wholeNumber(sqlite3_stmt* st, int c, qint64* v) {
    // Accepts a floating value only when it is whole and small enough for a double to hold it
    // exactly (9.0e15 is just under 2^53): 3.0 gives 3, while 3.5 is refused. Text and blobs are
    // refused too, and `*v` is then left alone.
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER:
        *v = sqlite3_column_int64(st, c);
        return true;
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(st, c);
        if (d != std::floor(d) || std::fabs(d) > 9.0e15)
            return false;
        *v = qint64(d);
        return true;
    }
    default:
        return false;
    }
}

// Streams one table from the file's open snapshot into the server. The server's column types
// choose the encoding, and a value that does not fit stops the copy rather than being altered. The
// caller must have created the table in the transaction now open on `target`, because COPY refuses
// FREEZE otherwise. After an error the connection is out of copy mode and can take a ROLLBACK.
void sendTable(File& source, Server& target, const QString& table) {
    const QList<ServerColumn> columns = target.columns(table);
    const QStringList names = matchColumns(table, columns, source.columns(table));
    const int n = int(columns.size());
    int idColumn = -1;
    for (int c = 0; c < n; ++c)
        if (columns[c].name == QLatin1String("id"))
            idColumn = c;
    Statement st(source.db(), QStringLiteral("select %1 from %2").arg(joinedNames(names), table));
    QStringList targetNames;
    for (const ServerColumn& c : columns)
        targetNames << c.name;
    // FREEZE: the table was made in this transaction, so its rows can be written as already settled and
    // the first reads on the server do not rewrite every page.
    target.run(QStringLiteral("copy %1 (%2) from stdin (format binary, freeze)")
                   .arg(table, joinedNames(targetNames)));

    std::string out;
    // The size is looked at only after a whole row, so the buffer runs past the chunk by up to one
    // row; the extra room spares most small rows a reallocation.
    out.reserve(kSendChunk + (64 << 10));
    auto send = [&] {
        if (PQputCopyData(target.conn(), out.data(), int(out.size())) != 1)
            target.fail(nullptr);
        out.clear();
    };
    // Throws in every case, so code after a call to it is not reached. It names the row by its Id,
    // when the table has one, so that the user can find it in the file.
    auto refuse = [&](int c, const QString& why) {
        const QString row =
            idColumn >= 0 ? QStringLiteral("Id 为 %1 的一行").arg(sqlite3_column_int64(st.get(), idColumn))
                          : QStringLiteral("一行");
        throw DbError(QStringLiteral("数据文件 %1 表中%2的 %3 列%4，无法复制到服务器。")
                          .arg(table, row, CanonicalColumnName(columns[c].name), why));
    };
    try {
        // The stream is the signature, two header numbers, the rows, and a closing field count of
        // -1.
        out.append(kCopySignature, sizeof kCopySignature);
        putInt32(out, 0); // flags
        putInt32(out, 0); // no header extension
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
            // Each row is its field count followed by the fields, each one a 32-bit length and
            // that many bytes. The number 5 in an Int4Oid column is the length 4 and then 00 00 00
            // 05.
            putInt16(out, qint16(n));
            for (int c = 0; c < n; ++c) {
                // NULL is the length -1 with no bytes after it, which keeps it apart from an empty
                // text of length 0.
                if (sqlite3_column_type(st.get(), c) == SQLITE_NULL) {
                    putInt32(out, -1);
                    continue;
                }
                switch (columns[c].type) {
                case Int8Oid:
                case Int4Oid:
                case Int2Oid: {
                    qint64 v = 0;
                    if (!wholeNumber(st.get(), c, &v))
                        refuse(c, QStringLiteral("不是整数（%1）")
                                      .arg(QString::fromUtf8(
                                          reinterpret_cast<const char*>(sqlite3_column_text(st.get(), c)))));
                    // The length has to match the server's type exactly, so the column's type and
                    // not the value's size picks the width. 64-bit values always fit; for the
                    // narrower types 40000 in an Int2Oid column, say, ends in the refusal below.
                    if (columns[c].type == Int8Oid) {
                        putInt32(out, 8);
                        putInt64(out, v);
                    } else if (columns[c].type == Int4Oid && v >= INT32_MIN && v <= INT32_MAX) {
                        putInt32(out, 4);
                        putInt32(out, qint32(v));
                    } else if (columns[c].type == Int2Oid && v >= INT16_MIN && v <= INT16_MAX) {
                        putInt32(out, 2);
                        putInt16(out, qint16(v));
                    } else {
                        refuse(c, QStringLiteral("的数值 %1 超出范围").arg(v));
                    }
                    break;
                }
                case ByteaOid: {
                    const char* bytes = static_cast<const char*>(sqlite3_column_blob(st.get(), c));
                    // For an empty blob SQLite gives a null pointer and size 0; the append below
                    // then adds nothing but still gets a valid pointer.
                    const int size = sqlite3_column_bytes(st.get(), c);
                    putInt32(out, size);
                    out.append(bytes ? bytes : "", size_t(size));
                    break;
                }
                case TextOid: {
                    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), c));
                    const int size = sqlite3_column_bytes(st.get(), c);
                    putInt32(out, size);
                    out.append(text ? text : "", size_t(size));
                    break;
                }
                default:
                    refuse(c, QStringLiteral("在服务器上的类型（%1）本程序不认识").arg(columns[c].type));
                }
            }
            if (out.size() >= kSendChunk)
                send();
        }
        // The loop also ends on a read error. Throwing here, before the closing mark, keeps the
        // server from accepting a table cut short.
        if (rc != SQLITE_DONE)
            source.fail();
        putInt16(out, -1);
        send();
        if (PQputCopyEnd(target.conn(), nullptr) != 1)
            target.fail(nullptr);
    } catch (...) {
        // The server drops what it received of this table and fails the transaction.
        PQputCopyEnd(target.conn(), "copy abandoned");
        // All results are read away, since until then libpq would not accept the caller's
        // ROLLBACK.
        while (PGresult* r = PQgetResult(target.conn()))
            PQclear(r);
        throw;
    }
    // Data errors such as a duplicate key are reported only now, once the server has taken in the
    // whole stream. The call is outside the try block because the COPY has already been ended.
    target.finishCopy();
}

// --- server → file ----------------------------------------------------------------------------------

class CopyReader {
public:
    // Walks over one message without owning it; pointers from take() are valid only as long as
    // that message is.
    CopyReader(const char* data, int size) : m_p(data), m_end(data + size) {}
    bool atEnd() const { return m_p >= m_end; }
    const char* take(qint64 n) {
        // Checked before the position moves, so a bad length from the stream, negative or past the
        // end, raises an error instead of a read outside the buffer.
        if (n < 0 || m_end - m_p < n)
            throw DbError(QStringLiteral("服务器传来的数据不完整。"));
        const char* at = m_p;
        m_p += n;
        return at;
    }
    qint16 int16() { return qFromBigEndian<qint16>(take(2)); }
    qint32 int32() { return qFromBigEndian<qint32>(take(4)); }
    qint64 int64() { return qFromBigEndian<qint64>(take(8)); }

private:
    const char* m_p;
    const char* m_end;
};

// Reads one table's COPY stream and inserts its rows through a single prepared statement. An
// exception can leave the COPY running on the source connection; the caller then gives that
// connection up instead of using it again.
void receiveTable(Server& source, File& target, const QString& table) {
    const QList<ServerColumn> columns = source.columns(table);
    const QStringList names = matchColumns(table, columns, target.columns(table));
    const int n = int(columns.size());
    QStringList marks;
    for (int c = 0; c < n; ++c)
        marks << QStringLiteral("?");
    Statement insert(target.db(), QStringLiteral("insert into %1 (%2) values (%3)")
                                      .arg(table, joinedNames(names), marks.join(QStringLiteral(", "))));
    QStringList sourceNames;
    for (const ServerColumn& c : columns)
        sourceNames << c.name;
    source.run(QStringLiteral("copy %1 (%2) to stdout (format binary)").arg(table, joinedNames(sourceNames)));

    sqlite3_stmt* st = insert.get();
    bool header = false;
    bool ended = false;
    for (;;) {
        char* data = nullptr;
        // Waits for the next message. -1 is the end of the stream and other negative values are
        // errors; otherwise libpq has allocated the buffer, which `held` frees at the end of each
        // turn.
        const int size = PQgetCopyData(source.conn(), &data, 0);
        if (size == -1)
            break;
        if (size < 0)
            source.fail(nullptr);
        const std::unique_ptr<char, decltype(&PQfreemem)> held(data, &PQfreemem);
        CopyReader in(data, size);
        // The header is read once, from the start of the first message; rows may follow it in that
        // same message or in the next. A row must lie whole within one message, or CopyReader
        // reports incomplete data.
        if (!header) {
            if (memcmp(in.take(sizeof kCopySignature), kCopySignature, sizeof kCopySignature) != 0)
                throw DbError(QStringLiteral("服务器传来的数据格式不对。"));
            in.int32();          // flags
            in.take(in.int32()); // header extension
            header = true;
        }
        while (!in.atEnd()) {
            const qint16 count = in.int16();
            if (count == -1) {
                ended = true;
                // Leaves only the inner loop. The outer one goes on until PQgetCopyData returns
                // -1, which has to happen before finishCopy can fetch the outcome.
                break;
            }
            // The values are bound by position, so a different count would put them into the wrong
            // columns.
            if (count != n)
                throw DbError(QStringLiteral("服务器传来的 %1 表的列数不对。").arg(table));
            for (int c = 0; c < n; ++c) {
                const qint32 length = in.int32();
                int rc = SQLITE_OK;
                if (length < 0) {
                    rc = sqlite3_bind_null(st, c + 1);
                } else {
                    const char* value = in.take(length);
                    switch (columns[c].type) {
                    case Int8Oid:
                    case Int4Oid:
                    case Int2Oid: {
                        // The field's length gives the width of the number: 8, 4 or otherwise 2
                        // bytes. The reader is limited to this field, so a shorter one raises an
                        // error instead of reading into the next.
                        CopyReader number(value, length);
                        const qint64 v = length == 8   ? number.int64()
                                         : length == 4 ? number.int32()
                                                       : number.int16();
                        rc = sqlite3_bind_int64(st, c + 1, v);
                        break;
                    }
                    case ByteaOid:
                        // Never a null pointer: an empty picture stays empty, apart from none.
                        rc = sqlite3_bind_blob(st, c + 1, value, length, SQLITE_STATIC);
                        break;
                    case TextOid:
                        rc = sqlite3_bind_text(st, c + 1, value, length, SQLITE_STATIC);
                        break;
                    default:
                        throw DbError(QStringLiteral("服务器上 %1 表的 %2 列的类型（%3）本程序不认识。")
                                          .arg(table, columns[c].name)
                                          .arg(columns[c].type));
                    }
                }
                if (rc != SQLITE_OK)
                    target.fail();
            }
            // The bound bytes live in `data`: the row is stored before the next message replaces them.
            if (sqlite3_step(st) != SQLITE_DONE)
                target.fail();
            // A statement must be reset before it can be bound again. Reset keeps the old
            // bindings, but each column is bound anew for each row, NULL included, so nothing
            // carries over.
            sqlite3_reset(st);
        }
    }
    source.finishCopy();
    // The closing mark is checked apart from the command's outcome: without it the rows received
    // cannot be taken for the whole table.
    if (!ended)
        throw DbError(QStringLiteral("服务器传来的 %1 表的数据不完整。").arg(table));
}

// --- both ---------------------------------------------------------------------------------------------

// The target against the source, before the target is kept.
void compare(const QStringList& tables, const Figures& source, const Figures& target) {
    // value(i) gives 0 for a missing entry, so lists of unequal length show up as a mismatch in
    // rows and not as an access out of range.
    for (int i = 0; i < tables.size(); ++i)
        if (source.rows.value(i) != target.rows.value(i))
            throw DbError(QStringLiteral("复制后核对不一致：%1 表在源数据库中有 %2 行，复制后有 %3 行。")
                              .arg(tables[i])
                              .arg(source.rows.value(i))
                              .arg(target.rows.value(i)));
    // Row counts alone would miss a value that changed on the way; the sum and count of the
    // amounts check the receipts' money as well.
    if (!(source.total == target.total))
        throw DbError(QStringLiteral("复制后核对不一致：%1 表的金额（Total）合计在源数据库中为 %2（%3 行），"
                                     "复制后为 %4（%5 行）。")
                          .arg(kReceipts, fenText(source.total.fen))
                          .arg(source.total.amounts)
                          .arg(fenText(target.total.fen))
                          .arg(target.total.amounts));
}

// Gets the source's figures, which is enough: it is called after compare() has found the target's
// equal.
void fillReport(DatabaseCopyReport* report, const QStringList& tables, const Figures& figures,
                const QElapsedTimer& timer) {
    report->tables.clear();
    for (int i = 0; i < tables.size(); ++i)
        report->tables << CopiedTable{tables[i], figures.rows.value(i)};
    report->totalSum = fenText(figures.total.fen);
    report->amounts = figures.total.amounts;
    report->elapsedMs = timer.elapsed();
}

// An empty key means a plain file, and File::open then sets none. The settings are read on each
// call, so they follow the folder in effect at that moment.
QByteArray folderKey() {
    return ConfigReadBool(QStringLiteral("DBPwdEmpty"), false)
               ? QByteArray()
               : ConfigReadString(QStringLiteral("DBKey"), DefaultDatabaseKey()).toUtf8();
}

} // namespace

QString DatabaseCopyReport::text() const {
    QStringList lines;
    lines << QStringLiteral("已把 %1 复制到 %2：").arg(source, target);
    for (const CopiedTable& t : tables)
        lines << QStringLiteral("已复制 %1 %2 行").arg(t.name).arg(t.rows);
    lines << QStringLiteral("收据金额合计 %1（%2 张收据），复制前后一致").arg(totalSum).arg(amounts);
    // Milliseconds become seconds with one decimal: 1234 gives 1.2.
    lines << QStringLiteral("用时 %1 秒").arg(double(elapsedMs) / 1000.0, 0, 'f', 1);
    return lines.join(u'\n');
}

// The server's tables, rows, indexes and counters are all made in one transaction, so an error
// before the commit leaves nothing behind. `*error` is set whenever false is returned. The names
// in `report` are filled in at once, the figures only after success. Only DbError is caught; other
// exceptions pass through.
bool CopyFileToServer(const QString& file, const QByteArray& key, const ServerSettings& server,
                      DatabaseCopyReport* report, QString* error, const DatabaseCopyOptions& options) {
    QElapsedTimer timer;
    timer.start();
    const QString where = ServerSettingsName(server);
    report->source = QDir::toNativeSeparators(file);
    report->target = where;
    if (!QFileInfo::exists(file)) {
        *error = QStringLiteral("找不到数据库文件 %1，没有做任何改动。").arg(QDir::toNativeSeparators(file));
        return false;
    }
    const TableWords words = tableWords(DbMode::Server);
    std::unique_ptr<Server> target;
    try {
        File source;
        // Read-write only so that a file in write-ahead mode can be read; nothing is written to it beyond
        // what opening it in the program would write (an older file brought to this version).
        source.open(file, key, SQLITE_OPEN_READWRITE);
        // Has to come before query_only, because bringing an older file forward writes to it.
        BringSchemaForward(source.db());
        source.exec(QStringLiteral("pragma query_only = 1"));
        // One snapshot for the figures and the rows: a desk saving meanwhile is either wholly in or out.
        source.exec(QStringLiteral("begin"));
        // A plain "begin" takes its snapshot at the first read, which is this one. Counting before
        // "begin" would let a receipt saved in between make the comparison fail.
        const Figures before = source.figures(words.tables);
        // The last key given travels with the rows, so that a key given once is not given again.
        QHash<QString, qint64> counters;
        // Only tables with an Id column have a counter; asking the server for the sequence of the
        // others would be an error.
        for (const QString& table : words.tables)
            if (source.columns(table).contains(QStringLiteral("Id"), Qt::CaseInsensitive))
                counters.insert(table, source.keyCounter(table));

        // The connection is made only after the file has been opened and counted, so a wrong key
        // or a damaged file is reported without touching the server.
        target = std::make_unique<Server>(server);
        target->run(QStringLiteral("begin"));
        // The writers' turn the program takes (see ServerEngine): a second copy waits, then finds the tables.
        target->run(QStringLiteral("select pg_advisory_xact_lock(20180520)"));
        const QStringList ours =
            target->present(words.tables + QStringList{QStringLiteral("kelvane_schema")});
        // Looked up while holding the lock, so a second copy that waited for the first sees its
        // tables here and stops.
        if (!ours.isEmpty()) {
            target->rollback();
            *error = QStringLiteral(
                         "数据库 %1 中已经有收据表（%2），不会覆盖，没有做任何改动。请复制到一个空数据库。")
                         .arg(where, ours.join(QStringLiteral("、")));
            return false;
        }
        // The tables as CreateServerSchema makes them: the first release's, then each later version's
        // steps, before the rows, which come in this version's shape; the steps' indexes wait for the rows
        // with the tables' own.
        for (const QString& statement : words.creates)
            target->run(statement);
        target->run(QStringLiteral("insert into kelvane_schema (version) values (1)"));
        QStringList laterIndexes;
        // Step `version` leads from that version to the next: with a SchemaVersion of 3, steps 1
        // and 2 run. Each list of statements ends with a null pointer.
        for (int version = 1; version < SchemaVersion; ++version)
            for (const char* const* statement = ServerSchemaStep(version); *statement; ++statement) {
                const QString text = QString::fromUtf8(*statement);
                if (text.startsWith(QLatin1String("create index")))
                    laterIndexes << text;
                else
                    target->run(text);
            }
        target->run(QStringLiteral("update kelvane_schema set version = $1"),
                    {QByteArray::number(SchemaVersion)});
        for (const QString& table : words.tables)
            sendTable(source, *target, table);
        // Indexes after the rows: built once from sorted keys instead of grown row by row.
        for (const QString& statement : words.indexes + laterIndexes)
            target->run(statement);
        for (auto it = counters.cbegin(); it != counters.cend(); ++it) {
            // COPY brings its own keys and does not move the sequence, so it is set by hand. If
            // the file last gave 120 and the highest row left is 118, it is set to 120 and the
            // next receipt gets 121. A table that never had a key gives 0 and is skipped, as a
            // sequence starting at 1 does not accept 0.
            const qint64 top = qMax(
                it.value(), target->scalar(QStringLiteral("select max(Id) from ") + it.key()).toLongLong());
            if (top > 0)
                target->run(QStringLiteral("select setval(pg_get_serial_sequence($1, 'id'), $2)"),
                            {it.key().toUtf8(), QByteArray::number(top)});
        }
        // Gives the query planner figures for the new tables at once instead of leaving it to
        // guess until the server gathers them itself.
        for (const QString& table : words.tables)
            target->run(QStringLiteral("analyze ") + table);
        // Runs after the copying and before the comparison, so whatever it changes in the target
        // is seen by the check.
        if (!options.beforeCheck.isEmpty())
            target->run(options.beforeCheck);
        compare(words.tables, before, target->figures(words.tables));
        target->run(QStringLiteral("commit"));
        source.exec(QStringLiteral("commit"));
        fillReport(report, words.tables, before, timer);
        return true;
    } catch (const DbError& e) {
        // `target` is still null when the failure came from the file or from connecting.
        if (target)
            target->rollback();
        *error = QStringLiteral("复制没有完成，数据库 %1 没有任何改动。\n").arg(where) + e.message();
        return false;
    }
}

// Builds the file under a temporary name and gives it the real one as the last step, so an
// incomplete database never stands where the program looks for it. The server is only read. As in
// the other direction, false comes with `*error` set and only DbError is caught.
bool CopyServerToFile(const ServerSettings& server, const QString& file, const QByteArray& key,
                      DatabaseCopyReport* report, QString* error, const DatabaseCopyOptions& options) {
    QElapsedTimer timer;
    timer.start();
    const QString where = ServerSettingsName(server);
    const QString shown = QDir::toNativeSeparators(file);
    report->source = where;
    report->target = shown;
    // An early answer before any work is done; the hard link at the end guards the same rule
    // against a file that appears during the copy.
    if (QFileInfo::exists(file)) {
        *error = QStringLiteral("数据库文件 %1 已存在，不会覆盖，没有做任何改动。请先把它移到别处，再复制。")
                     .arg(shown);
        return false;
    }
    // Kept in the same folder as the final file, because a hard link cannot cross file systems.
    const QString temporary = file + QStringLiteral(".copying");
    auto removeTemporary = [&] {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(temporary + QLatin1String(suffix));
    };
    removeTemporary(); // left by a copy that was killed
    const TableWords words = tableWords(DbMode::Local);
    try {
        Server source(server);
        // One snapshot for the figures and every table; reading never holds up the desks.
        source.run(QStringLiteral("begin isolation level repeatable read, read only"));
        // Lists what is absent, so that the message can name the missing tables instead of failing
        // later on a query.
        const QStringList missing = [&] {
            QStringList all = words.tables;
            all << QStringLiteral("kelvane_schema");
            const QStringList present = source.present(all);
            QStringList absent;
            for (const QString& t : all)
                if (!present.contains(t))
                    absent << t;
            return absent;
        }();
        if (!missing.isEmpty())
            throw DbError(QStringLiteral("数据库 %1 中没有收据表（缺少 %2）。")
                              .arg(where, missing.join(QStringLiteral("、"))));
        // An empty version table gives 0 and is treated as an older database. Both other versions
        // are refused, not converted: the transaction is read-only, and the columns have to match
        // those of the file built below.
        const int version = source.scalar(QStringLiteral("select max(version) from kelvane_schema")).toInt();
        if (version > SchemaVersion)
            throw DbError(
                QStringLiteral("数据库 %1 由较新版本的程序建立（数据库版本 %2，本程序只认识到版本 %3）。")
                    .arg(where)
                    .arg(version)
                    .arg(SchemaVersion));
        if (version < SchemaVersion)
            throw DbError(
                QStringLiteral("数据库 %1 的版本较旧（数据库版本 %2），请先用 kelvane-initdb --server "
                               "--upgrade 升级。")
                    .arg(where)
                    .arg(version));
        const Figures before = source.figures(words.tables);
        QHash<QString, qint64> counters;
        // Sequences stand outside the snapshot, so a counter may already be ahead of the rows
        // copied. That only leaves a gap in the keys and never repeats one.
        for (const QString& table : words.tables)
            for (const ServerColumn& c : source.columns(table))
                if (c.name == QLatin1String("id"))
                    counters.insert(table, source.keyCounter(table));
        {
            File target;
            target.open(temporary, key, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            // The tables as CreateDatabase makes them: the first release's, brought forward by the same
            // steps as every file. The file is not yet in place, so these need no transaction of their own.
            for (const QString& statement : TableStatements(DbMode::Local))
                target.exec(statement);
            BringSchemaForward(target.db());
            // One transaction for all rows; otherwise SQLite would commit, and wait for the disk,
            // after each insert.
            target.exec(QStringLiteral("begin"));
            for (const QString& table : words.tables)
                receiveTable(source, target, table);
            // The file's own counters already stand at the highest key copied; a higher one from the server
            // (its last receipts deleted) is kept, so that those keys are not given again.
            for (auto it = counters.cbegin(); it != counters.cend(); ++it) {
                if (it.value() <= 0)
                    continue;
                // Two statements cover both cases. With rows up to 50 and a server counter of 57,
                // the update lifts the entry from 50 to 57. A table that received no rows has no
                // entry yet, and the insert adds one with 57.
                const QByteArray name = it.key().toUtf8();
                for (const char* sql :
                     {"update sqlite_sequence set seq = max(seq, ?2) where name = ?1",
                      "insert into sqlite_sequence (name, seq) select ?1, ?2 where not exists "
                      "(select 1 from sqlite_sequence where name = ?1)"}) {
                    Statement raise(target.db(), QString::fromLatin1(sql));
                    sqlite3_bind_text(raise.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_int64(raise.get(), 2, it.value());
                    if (sqlite3_step(raise.get()) != SQLITE_DONE)
                        target.fail();
                }
            }
            if (!options.beforeCheck.isEmpty())
                target.exec(options.beforeCheck);
            compare(words.tables, before, target.figures(words.tables));
            target.exec(QStringLiteral("commit"));
            // Closed before the link is made: the link names the main file only, so nothing may
            // still be waiting in a journal or log beside it.
            target.close();
        }
        // The transaction only read, so this just ends the snapshot.
        source.run(QStringLiteral("commit"));
        // Only now does the file appear under its real name, and never over one that appeared meanwhile.
        std::error_code ec;
        // Making a hard link fails when the name is taken, where a rename could replace the file
        // silently. Once it succeeds both names lead to the same data, and removing the temporary
        // one leaves the real one intact.
        std::filesystem::create_hard_link(QFile::encodeName(temporary).toStdString(),
                                          QFile::encodeName(file).toStdString(), ec);
        if (ec)
            throw DbError(QStringLiteral("无法建立数据库文件：") +
                          QString::fromLocal8Bit(ec.message().c_str()));
        removeTemporary();
        fillReport(report, words.tables, before, timer);
        return true;
    } catch (const DbError& e) {
        // By now unwinding has closed the connection to the temporary file, so it can be deleted.
        removeTemporary();
        *error = QStringLiteral("复制没有完成，没有建立数据库文件 %1。\n").arg(shown) + e.message();
        return false;
    }
}

bool CopyFolderToServer(const QString& programDir, DatabaseCopyReport* report, QString* error) {
    // A named variable and not a temporary, so that it is still alive while the arguments of the
    // call below are worked out and during the copy itself.
    const AppPaths::ScopedBaseDir pointed(programDir);
    return CopyFileToServer(AppPaths::databaseFile(), folderKey(), CurrentServerSettings(), report, error);
}

bool CopyServerToFolder(const QString& programDir, DatabaseCopyReport* report, QString* error) {
    const AppPaths::ScopedBaseDir pointed(programDir);
    return CopyServerToFile(CurrentServerSettings(), AppPaths::databaseFile(), folderKey(), report, error);
}
