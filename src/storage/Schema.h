#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The interface texts of a new database, column name and standard wording, in column order.
const QList<QPair<QString, QString>>& StandardTexts();

// The six lists that feed the entry fields.
inline constexpr const char* BaseDataTables[] = {"tb_Payer",   "tb_Paytype", "tb_Reason1",
                                                 "tb_Reason2", "tb_Remark",  "tb_Payee"};

// Our spelling of a table's column name given in any case ("receiptno" → "ReceiptNO"), as a server that
// folds names to lower case gives them back; a name that is not one of our columns comes back as it is.
QString CanonicalColumnName(const QString& name);

// Creates a new database file with every table and the rows that must exist. An empty key makes a
// plain file. Refuses to replace an existing file. The file appears whole or not at all.
bool CreateDatabase(const QString& file, const QByteArray& key, QString* error);

// Lays out <programDir>/Data: the folders Template and Grid, the database (with the key of
// [Main] DBKey, or plain and DBPwdEmpty=1 in Config.ini), and copies the templates found in
// templateSource, if given. Refuses when the database exists already.
bool LayOutDataFolder(const QString& programDir, bool plain, const QString& templateSource, QString* error);
