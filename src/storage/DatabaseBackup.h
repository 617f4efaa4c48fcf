#pragma once

#include "storage/Database.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// Copies of the database file (备份) and putting one back in its place (恢复), for the file only: a
// server is backed up on the server. A copy is the file's own bytes, so it is encrypted exactly like
// the database (plain when the database is plain). A copy appears under its name only once it is
// complete; a copy killed half way leaves a ".part" file, which the next backup into that folder
// removes.

// A backup that the rules refuse (a damaged or foreign file, a folder that cannot be written), as
// against a failure of the machine: the message is the cashier's sentence and says nothing changed.
class BackupRefused : public DbError {
public:
    using DbError::DbError;
};

struct BackupFile {
    QString path;
    QDateTime made; // from its name
    qint64 bytes = 0;
    qint64 receipts = -1; // -1 when the copy cannot be read with the database's key (damaged, another key)
};

// How far the work has come, 0…100; -1 while it cannot tell (a check of the whole file). Called on
// the thread doing the work.
using BackupProgress = std::function<void(int percent)>;

// "Data-yyyyMMdd-HHmmss.dll"; a second copy of the same second is "Data-yyyyMMdd-HHmmss-2.dll".
QString BackupFileName(const QDateTime& made, int sequence = 1);
// The time a backup's name gives; invalid when the name is not a backup's.
QDateTime BackupTime(const QString& fileName);

// A consistent copy of the database `live` names into `folder` (made when missing), named after
// `made`, while the program and other copies of it go on reading and writing. Throws BackupRefused
// when the folder cannot be written and DbError when the database cannot be read; then the folder
// holds nothing new. Safe on any thread: it uses connections of its own.
BackupFile BackUpDatabase(const ConnectionSettings& live, const QString& folder, const QDateTime& made,
                          const BackupProgress& progress = {});

// The backups in `folder`, newest first. Receipt counts come from the folder's index of the copies
// this program made; a copy it does not know is opened with `live`'s key and counted once.
QList<BackupFile> ListBackups(const QString& folder, const ConnectionSettings& live);

// Removes all but the newest `keep` backups in `folder`; the names removed.
QStringList RemoveOldBackups(const QString& folder, int keep);

// A backup copied beside the database and found sound, ready to be put in its place.
struct CheckedBackup {
    QString source;
    QString copy;
    qint64 receipts = 0;
};

// Copies `backup` beside the database under a name of its own and checks that copy: it opens with
// the key of `live`, passes SQLite's integrity check and holds our tables at a version this program
// knows. The database itself is not touched. Throws BackupRefused for a backup that fails a check,
// DbError otherwise; then no copy is left.
CheckedBackup PrepareRestore(const ConnectionSettings& live, const QString& backup,
                             const BackupProgress& progress = {});

// Puts the checked copy in place of the database: the database as it is now is first kept as a backup
// in `keepFolder`, then the copy is renamed over it. Only while the program does not use the file
// (DatabaseOutOfUse); refused while another program still has it open. Killed at any moment, the file
// is either the old database or the restored one, both whole. Returns where the old one was kept.
QString ReplaceDatabaseFile(const ConnectionSettings& live, const CheckedBackup& checked,
                            const QString& keepFolder, const QDateTime& now,
                            const BackupProgress& progress = {});
