#pragma once

#include "storage/ServerSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Moving an office's receipts between the local file and a server database (to 网络版 and back): every
// table of ours, keys and values byte for byte, empty text kept apart from NULL. The target is new (an
// empty server database, a file that does not exist yet) and is filled in one transaction; before it is
// kept, each table's row count and the sum of the receipts' amounts are read back from the target and
// compared with the source's, read in one snapshot. On any difference or failure the target is left
// as it was: no tables on the server, no file.

struct CopiedTable {
    QString name;
    qint64 rows = 0;
};

struct DatabaseCopyReport {
    QString source; // a file's path or "host:port/database"
    QString target;
    QList<CopiedTable> tables; // in the order they were copied
    // The sum of tb_ReceiptMain.Total over the rows whose Total is an amount ("1234.56", "-5", at most
    // two decimals), exact, and how many such rows there are.
    QString totalSum = QStringLiteral("0.00");
    qint64 amounts = 0;
    qint64 elapsedMs = 0;
    // One line per table ("已复制 tb_ReceiptMain 1000000 行"), the sum and the time taken.
    QString text() const;
};

struct DatabaseCopyOptions {
    // A statement run on the target inside the copy's transaction once the rows are in, just before they
    // are compared with the source: lets a test make the target disagree.
    QString beforeCheck;
};

// The file (encrypted with `key`, plain when it is empty) into the server database the settings name,
// which must hold none of our tables. The password comes from Data/pgpass or the environment.
// False with *error (Chinese, saying that nothing was changed) when refused or failed.
bool CopyFileToServer(const QString& file, const QByteArray& key, const ServerSettings& server,
                      DatabaseCopyReport* report, QString* error, const DatabaseCopyOptions& options = {});

// The server database into a new file (encrypted with `key`, plain when it is empty), which must not
// exist. It is written under a temporary name beside it and appears only once it has been checked.
bool CopyServerToFile(const ServerSettings& server, const QString& file, const QByteArray& key,
                      DatabaseCopyReport* report, QString* error, const DatabaseCopyOptions& options = {});

// The same for a program folder, as kelvane-initdb does it: its Data/Data.dll with the key of its
// Config.ini (plain under DBPwdEmpty=1), its server from Config.ini's DBHost … whatever DBMode says,
// and the password from its Data/pgpass. DBMode is left as it is.
bool CopyFolderToServer(const QString& programDir, DatabaseCopyReport* report, QString* error);
bool CopyServerToFolder(const QString& programDir, DatabaseCopyReport* report, QString* error);
