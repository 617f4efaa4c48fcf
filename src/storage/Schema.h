#pragma once

#include "storage/ServerSettings.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The interface texts of a new database, column name and standard wording, in column order.
const QList<QPair<QString, QString>>& StandardTexts();

// The six lists that feed the entry fields.
inline constexpr const char* BaseDataTables[] = {"tb_Payer",   "tb_Paytype", "tb_Reason1",
                                                 "tb_Reason2", "tb_Remark",  "tb_Payee"};

// The statements that create our tables and indexes, in the words of the file or of the server (which
// also gets its version table), and the rows a new database must hold, each with its values.
QStringList TableStatements(DbMode mode);
QList<QPair<QString, QVariantList>> DefaultRows();

// Our spelling of a table's column name given in any case ("receiptno" → "ReceiptNO"), as a server that
// folds names to lower case gives them back; a name that is not one of our columns comes back as it is.
QString CanonicalColumnName(const QString& name);

// Creates a new database file with every table and the rows that must exist. An empty key makes a
// plain file. Refuses to replace an existing file. The file appears whole or not at all.
bool CreateDatabase(const QString& file, const QByteArray& key, QString* error);

// Creates our tables, indexes and first rows in the server database the settings name, in one
// transaction; refuses one that has our tables already, unless `upgrade`, which brings it forward to
// this program's version (and refuses a newer one). *report says what was done.
bool CreateServerSchema(const ServerSettings& server, bool upgrade, QString* report, QString* error);

// Brings the server database the connection is in a transaction on from version `from` to this
// program's version, and records the version. Throws DbError.
class SqlConnection;
void RunServerSchemaSteps(SqlConnection& connection, int from);

// Lays out <programDir>/Data: the folders Template and Grid, the database (with the key of
// [Main] DBKey, or plain and DBPwdEmpty=1 in Config.ini), and copies the templates found in
// templateSource, if given. Refuses when the database exists already.
bool LayOutDataFolder(const QString& programDir, bool plain, const QString& templateSource, QString* error);
