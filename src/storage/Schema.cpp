/*
 * Builds the receipt database, either as a local SQLite file or inside a PostgreSQL database, and
 * the data folder around the file. One set of table texts in SQLite's words and one list of first
 * rows serve both targets; TableStatements renames the types for the server. Both creators run
 * these and then the migration steps, so the texts here stay at the starting version and later
 * changes to the tables belong in the steps. CreateDatabase and CreateServerSchema turn a DbError
 * from the code below them into false and a message.
 */
#include "storage/Schema.h"

#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "storage/Migrations.h"
#include "storage/Passwords.h"
#include "storage/SigningKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <filesystem>
#include <sqlite3.h>

// Each first string is also a column name of tb_Translate and is spliced into SQL without quotes,
// so it must stay a plain identifier. TableStatements, DefaultRows and columnSpellings all read
// this list, which keeps the columns, the inserted values and the spellings in step.
const QList<QPair<QString, QString>>& StandardTexts() {
    static const QList<QPair<QString, QString>> texts = {
        {QStringLiteral("Title"), QStringLiteral("Kelvane")},
        {QStringLiteral("Payer"), QStringLiteral("交款单位")},
        {QStringLiteral("Paytype"), QStringLiteral("收款方式")},
        {QStringLiteral("Reason1"), QStringLiteral("收款事由")},
        {QStringLiteral("Reason2"), QStringLiteral("其它说明")},
        {QStringLiteral("TotalBig"), QStringLiteral("人民币（大写）")},
        {QStringLiteral("Total"), QStringLiteral("￥")},
        {QStringLiteral("Remark"), QStringLiteral("备注")},
        {QStringLiteral("Creator"), QStringLiteral("开票人")},
        {QStringLiteral("Payee"), QStringLiteral("收款人")},
        {QStringLiteral("Signet"), QStringLiteral("收款单位（盖章）")},
        {QStringLiteral("Label"), QStringLiteral("①存根联(白) ②客户联(红) ③财务联(黄)")},
        {QStringLiteral("BottomRemark"), QStringLiteral("本收据请妥善保管，遗失不补；涂改无效。")},
    };
    return texts;
}

namespace {

// Amount columns are text: "1234.50" keeps its two decimals and the boxes keep "￥" and blanks.
const char* const kTables = R"SQL(
create table tb_ReceiptMain (
  Id integer primary key autoincrement,
  Selected integer not null default 0,
  Status text, ReceiptNO text, ReceiptDate text,
  Payer text, Paytype text, Reason1 text, Reason2 text, Remark text, Creator text, Payee text,
  Total text, Total10 text, Total9 text, Total8 text, Total7 text, Total6 text, Total5 text,
  Total4 text, Total3 text, Total2 text, Total1 text,
  TotalBig text, TotalBig10 text, TotalBig9 text, TotalBig8 text, TotalBig7 text, TotalBig6 text,
  TotalBig5 text, TotalBig4 text, TotalBig3 text, TotalBig2 text, TotalBig1 text,
  PrintTimes integer not null default 0,
  LastPrint text, LastEditor text, LastEditTime text, VoidDate text
);
create index ix_ReceiptMain_ReceiptNO on tb_ReceiptMain (ReceiptNO);
create index ix_ReceiptMain_ReceiptDate on tb_ReceiptMain (ReceiptDate);
create table tb_ReceiptNO (PreCustom text, PreDate integer, BeginNum text);
create table tb_User (
  Id integer primary key autoincrement,
  Realname text, Password text, Power text, Status text
);
create table tb_Payer (Id integer primary key autoincrement, Name text);
create table tb_Paytype (Id integer primary key autoincrement, Name text);
create table tb_Reason1 (Id integer primary key autoincrement, Name text);
create table tb_Reason2 (Id integer primary key autoincrement, Name text);
create table tb_Remark (Id integer primary key autoincrement, Name text);
create table tb_Payee (Id integer primary key autoincrement, Name text);
)SQL";

// Maps the lower-case form of a column name to our spelling by reading the table definitions
// themselves, so a column added to them needs no second list.
QHash<QString, QString> columnSpellings() {
    QHash<QString, QString> names;
    // A name counts only at a line start or after a bracket or comma, and with one space before
    // its type. "ReceiptNO text" is taken; the index's "(ReceiptNO)" is not, as no type follows
    // it.
    static const QRegularExpression column(
        QStringLiteral("(?:^|[(,])\\s*([A-Za-z_][A-Za-z0-9_]*) (?:integer|text|blob)"),
        QRegularExpression::MultilineOption);
    for (const char* definition : {kTables, AuditTableColumns(), SigningKeyTableColumns()})
        for (auto it = column.globalMatch(QString::fromLatin1(definition)); it.hasNext();) {
            const QString name = it.next().captured(1);
            names.insert(name.toLower(), name);
        }
    // The columns of tb_Translate are put together at run time in TableStatements, so the pattern
    // cannot find them in a constant text; they are added here by hand, the two pictures below
    // included.
    for (const auto& t : StandardTexts())
        names.insert(t.first.toLower(), t.first);
    for (const char* name : {"Logo", "QRCode"})
        names.insert(QString::fromLatin1(name).toLower(), QString::fromLatin1(name));
    return names;
}

// Closes the connection however the scope is left. SQLite can hand out a handle even when opening
// fails, and that one must be closed too; closing a null handle does nothing.
struct Handle {
    sqlite3* db = nullptr;
    ~Handle() { sqlite3_close(db); }
};

// Runs a single statement to its first step and drops any row it yields. SQLite compiles just the
// first statement of a text, which is why the table texts arrive here already split.
void exec(sqlite3* db, const QString& sql, const QVariantList& params = {}) {
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), -1, &st, nullptr) != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(db)));
    // SQLite counts parameters from 1, the list from 0.
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i];
        // Only an Int variant is bound as a number; a value of another type goes in as its text.
        if (v.typeId() == QMetaType::Int)
            sqlite3_bind_int(st, i + 1, v.toInt());
        else {
            // A null pointer would be bound as SQL NULL, so a null string is stored as empty text
            // instead. SQLite must copy the bytes (SQLITE_TRANSIENT), because this buffer is gone
            // before the statement is stepped.
            const QByteArray t = v.toString().toUtf8();
            sqlite3_bind_text(st, i + 1, t.isNull() ? "" : t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
    }
    const int rc = sqlite3_step(st);
    // Finalized before the result is judged, so that a throw leaves no statement open; an open one
    // would keep Handle from closing the connection.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(db)));
}

// Our tables in the server's words: keys that the server numbers but that a copy may set, wide
// integers, bytes for pictures. The file's text is the one definition; this only renames its types.
QString forServer(QString statement) {
    // The whole key phrase must be replaced first. If " integer" went first, "Id integer primary
    // key autoincrement" would become "Id bigint primary key autoincrement", which this pattern no
    // longer matches and PostgreSQL does not accept.
    statement.replace(QStringLiteral("integer primary key autoincrement"),
                      QStringLiteral("bigint generated by default as identity primary key"));
    statement.replace(QStringLiteral(" integer"), QStringLiteral(" bigint"));
    statement.replace(QStringLiteral(" blob"), QStringLiteral(" bytea"));
    return statement;
}

// Expects the caller to have begun a transaction. The tables come first because the rows are
// inserted into them.
void fill(sqlite3* db) {
    for (const QString& statement : TableStatements(DbMode::Local))
        exec(db, statement);
    for (const auto& [statement, values] : DefaultRows())
        exec(db, statement, values);
}

} // namespace

QStringList TableStatements(DbMode mode) {
    QStringList statements;
    // The split is on every semicolon, so none may appear inside a statement of kTables, not even
    // in a quoted default. The blank piece after the last one is dropped.
    for (const QString& part : QString::fromLatin1(kTables).split(u';'))
        if (!part.trimmed().isEmpty())
            statements << part.trimmed();
    QString columns = QStringLiteral("Id integer primary key autoincrement");
    for (const auto& t : StandardTexts())
        columns += QStringLiteral(", ") + t.first + QStringLiteral(" text");
    columns += QStringLiteral(", Logo blob, QRCode blob");
    statements << QStringLiteral("create table tb_Translate (%1)").arg(columns);
    statements << QStringLiteral("create table tb_Audit ") + QString::fromLatin1(AuditTableColumns());
    statements << QStringLiteral("create table tb_SigningKey ") +
                      QString::fromLatin1(SigningKeyTableColumns());
    if (mode == DbMode::Local)
        return statements;
    // The version table is added after this loop, so its column stays integer while the others
    // become bigint.
    for (QString& statement : statements)
        statement = forServer(statement);
    // The file keeps its version in its header; a server database in a table of its own.
    statements << QStringLiteral("create table kelvane_schema (version integer not null)");
    return statements;
}

// The values travel beside the SQL and never inside it, so the same pairs can be bound by exec for
// the file and by SqlConnection for the server.
QList<QPair<QString, QVariantList>> DefaultRows() {
    QList<QPair<QString, QVariantList>> rows;
    QStringList names, marks;
    QVariantList values;
    for (const auto& t : StandardTexts()) {
        names << t.first;
        marks << QStringLiteral("?");
        values << t.second;
    }
    // The 13 texts give 13 names and 13 marks; with Id in front, each insert takes 14 values. Logo
    // and QRCode are not named and start as NULL.
    const QString insert = QStringLiteral("insert into tb_Translate (Id, %1) values (?, %2)")
                               .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    // Rows 1 and 2 start with the same wording. Their Ids are set explicitly, which the server's
    // key column permits because it is "generated by default".
    rows << qMakePair(insert, QVariantList{1} + values) << qMakePair(insert, QVariantList{2} + values);
    // The number is text so that "0001" keeps its leading zeros.
    rows << qMakePair(
        QStringLiteral("insert into tb_ReceiptNO (PreCustom, PreDate, BeginNum) values (?, ?, ?)"),
        QVariantList{QString(), -1, QStringLiteral("0001")});
    rows << qMakePair(
        QStringLiteral("insert into tb_User (Realname, Password, Power, Status) values (?, ?, ?, ?)"),
        QVariantList{PowerSuperAdmin, HashPassword(QString()), PowerSuperAdmin, StatusValid});
    // Each new database gets a key pair of its own, sealed with the DBKey of the folder it is made for.
    rows << NewSigningKeyRow(SigningSealKey());
    return rows;
}

// The map is built once, on the first call. ServerCursor::columnName asks here for each name,
// since PostgreSQL folds unquoted names to lower case.
QString CanonicalColumnName(const QString& name) {
    static const QHash<QString, QString> names = columnSpellings();
    return names.value(name.toLower(), name);
}

// Builds the database under a temporary name and links it to the real one when it is complete.
// `error` must not be null; it is set only on failure.
bool CreateDatabase(const QString& file, const QByteArray& key, QString* error) {
    if (QFileInfo::exists(file)) {
        *error = QStringLiteral("数据库文件已存在，不会覆盖：") + QDir::toNativeSeparators(file);
        return false;
    }
    // Next to the final file, because a hard link cannot cross file systems.
    const QString tmp = file + QStringLiteral(".new");
    // A leftover of an interrupted run would be opened as an existing database, and its tables
    // would make "create table" fail.
    QFile::remove(tmp);
    try {
        {
            // The inner scope closes the connection before the file gets its real name, and before
            // the catch below removes it after an error.
            Handle h;
            if (sqlite3_open_v2(QFile::encodeName(tmp).constData(), &h.db,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
                throw DbError(QString::fromUtf8(sqlite3_errmsg(h.db)));
            // The key must be set before the first statement touches the file.
            if (!key.isEmpty())
                sqlite3_key(h.db, key.constData(), int(key.size()));
            exec(h.db, QStringLiteral("begin"));
            fill(h.db);
            exec(h.db, QStringLiteral("commit"));
            // A new file goes through the same steps as an installed one, so both end with the same tables.
            BringSchemaForward(h.db);
        }
        std::error_code ec;
        // Only now does the file appear under its real name; a second creator fails here instead of
        // replacing a database that appeared meanwhile.
        std::filesystem::create_hard_link(QFile::encodeName(tmp).toStdString(),
                                          QFile::encodeName(file).toStdString(), ec);
        // The temporary name goes whether or not the link was made; after a link the data lives on
        // under the real name.
        QFile::remove(tmp);
        if (ec)
            throw DbError(QString::fromStdString(ec.message()));
        return true;
    } catch (const DbError& e) {
        QFile::remove(tmp);
        *error = QStringLiteral("无法创建数据库：") + e.message();
        return false;
    }
}

// Step v leads from version v to v + 1, and its list of statements ends with a null pointer. From
// 1 to a version 3, steps 1 and 2 would run. The version is updated, not inserted, so its row must
// exist already.
void RunServerSchemaSteps(SqlConnection& c, int from) {
    for (int v = from; v < SchemaVersion; ++v)
        for (const char* const* statement = ServerSchemaStep(v); *statement; ++statement)
            c.exec(*statement);
    c.exec(QStringLiteral("update kelvane_schema set version = ?"), {SchemaVersion});
}

// Sets *report on success and *error on failure. The refusals return before anything has been
// changed.
bool CreateServerSchema(const ServerSettings& server, bool upgrade, QString* report, QString* error) {
    const QString where = ServerSettingsName(server);
    try {
        ConnectionSettings settings;
        settings.mode = DbMode::Server;
        settings.server = server;
        // With the Setup role the server engine skips its check of the tables' version, which
        // would refuse an empty or older database.
        SqlConnection c(SqlConnection::Role::Setup, settings);
        c.begin(); // one transaction: the tables appear all together or not at all
        // Either table marks the database as ours, so one with receipts but no version table is
        // not built over. The names are lower case because the server folded them when the tables
        // were created.
        const bool ours = c.query(QStringLiteral("select to_regclass('kelvane_schema') is not null or "
                                                 "to_regclass('tb_receiptmain') is not null"))
                              .rows.value(0)
                              .value(0)
                              .toBool();
        if (ours && !upgrade) {
            *error = QStringLiteral(
                         "数据库 %1 中已经有收据表，不会覆盖。要把它升级到本程序的版本，请加 --upgrade。")
                         .arg(where);
            return false;
        }
        if (ours) {
            const int version =
                c.query(QStringLiteral("select version from kelvane_schema")).rows.value(0).value(0).toInt();
            // The steps only lead forward, so a newer database cannot be brought to this version.
            if (version > SchemaVersion) {
                *error = QStringLiteral("数据库 %1 由较新版本的程序建立（数据库版本 %2，本程序只认识到版本 "
                                        "%3），不会改动它。")
                             .arg(where)
                             .arg(version)
                             .arg(SchemaVersion);
                return false;
            }
            if (version == SchemaVersion) {
                *report = QStringLiteral("数据库 %1 已是本程序的版本（数据库版本 %2），没有需要升级的内容。")
                              .arg(where)
                              .arg(version);
                c.commit();
                return true;
            }
            // The steps and the new version number share the transaction: a failed step leaves the
            // old tables with the old number.
            RunServerSchemaSteps(c, version);
            c.commit();
            *report = QStringLiteral("已把数据库 %1 从版本 %2 升级到版本 %3。")
                          .arg(where)
                          .arg(version)
                          .arg(SchemaVersion);
            return true;
        }
        for (const QString& statement : TableStatements(DbMode::Server))
            c.exec(statement);
        for (const auto& [statement, values] : DefaultRows())
            c.exec(statement, values);
        // The table texts are version 1, and RunServerSchemaSteps needs this row to update.
        c.exec(QStringLiteral("insert into kelvane_schema (version) values (?)"), {1});
        // A new database goes through the same steps as one made by an earlier release.
        RunServerSchemaSteps(c, 1);
        c.commit();
        *report =
            QStringLiteral("已在 %1 建立收据表和初始数据（数据库版本 %2）。").arg(where).arg(SchemaVersion);
        return true;
    } catch (const DbError& e) {
        *error = e.message();
        return false;
    }
}

bool LayOutDataFolder(const QString& programDir, bool plain, const QString& templateSource, QString* error) {
    // Must live until the function returns: the AppPaths calls below resolve against programDir
    // through it.
    const AppPaths::ScopedBaseDir pointed(programDir);

    QDir dir;
    for (const QString& d : {AppPaths::dataDir(), AppPaths::templateDir(), AppPaths::gridDir()}) {
        if (!dir.mkpath(d)) {
            *error = QStringLiteral("无法创建文件夹：") + QDir::toNativeSeparators(d);
            return false;
        }
    }
    // An empty key makes CreateDatabase write a plain file.
    const QByteArray key =
        plain ? QByteArray() : ConfigReadString(QStringLiteral("DBKey"), DefaultDatabaseKey()).toUtf8();
    if (!CreateDatabase(AppPaths::databaseFile(), key, error))
        return false;
    // Written only after the file was created, so a refusal over an existing database leaves its
    // setting as it was.
    if (plain && !ConfigWriteBool(QStringLiteral("DBPwdEmpty"), true)) {
        *error = QStringLiteral("无法写入设置文件：") + QDir::toNativeSeparators(AppPaths::configFile());
        return false;
    }
    if (!templateSource.isEmpty()) {
        const QDir src(templateSource);
        for (const QString& name : src.entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name)) {
            const QString target = QDir(AppPaths::templateDir()).filePath(name);
            // A template already in the folder is kept, as it may have been edited there.
            if (!QFileInfo::exists(target))
                QFile::copy(src.filePath(name), target);
        }
    }
    return true;
}
