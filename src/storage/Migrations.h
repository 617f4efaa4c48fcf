#pragma once

#include <QStringList>

struct sqlite3;

// The version of the tables this program writes, kept in the file's user_version. 0 is a database
// written before the version was kept; each step brings a file one version forward.
inline constexpr int SchemaVersion = 5;

// What brings a server database from version `from` to `from` + 1: statements of our own text, to run
// in order inside the caller's transaction, ending with a null. Version 1 is the tables themselves.
const char* const* ServerSchemaStep(int from);
// On the server, the receipt columns the lists search joined into one text, as the search index holds
// it; a row of tb_ReceiptMain matches a search of any of those columns only if this text matches too.
const char* ReceiptSearchText();
// The audit trail's columns, "(Id …, Hash text)", in the file's words.
const char* AuditTableColumns();
// The signing key's table's columns, likewise.
const char* SigningKeyTableColumns();
QStringList ReceiptSearchColumns(); // the columns it joins, in its order

// Brings an older file to SchemaVersion, all steps in one transaction (a file is never left half
// way), and refuses, without writing anything, a file of a newer program. Throws DbError.
void BringSchemaForward(sqlite3* db);
