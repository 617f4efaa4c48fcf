#pragma once

#include "receipt/Outcome.h"
#include "storage/DatabaseBackup.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// Backups of the receipt book (备份与恢复) as the backup window and the program's start and close ask
// for them. The file on this desk is copied into Data/Backup (or a folder the user picks); a server
// database is backed up on the server with pg_dump, never by a desk. Each backup made and each restore
// leaves its row in the audit trail. Shows nothing; the caller shows the outcome.
namespace Backups {

// What a backup or a restore did.
struct Result {
    Outcome outcome;
    QString text;    // when done, the sentence for the user
    BackupFile file; // the backup made, or the one restored from
    QString kept;    // a restore: where the database as it was went
    qint64 receipts = 0;
};

QString folder(); // Data/Backup
int keep();       // [Main] BackupKeep: how many of the program's own backups stay, 30 unless set
bool onServer();  // then nothing is copied here
// The commands that back up and restore the server in the settings, without any password.
QString serverDumpCommand();
QString serverRestoreCommand();
// "1.5 MB", for lists of backups.
QString sizeText(qint64 bytes);

// Each runs to its end on the calling thread, the GUI thread (tests; the window uses BackupJob).
// A backup into `target` (a folder); only folder() is thinned out to keep() backups, and only once
// the new one is complete.
Result backUp(const QString& target, const BackupProgress& progress = {});
// Puts the backup file `backup` in place of the database once its copy has passed every check; the
// database as it was is kept in folder() first, and the program goes on with the restored file.
Result restore(const QString& backup, const BackupProgress& progress = {});
// At start: a backup into folder() unless it holds one of today already (the first start of a day);
// also notes where the audit trail ends, for atClose().
Result atStart(const BackupProgress& progress = {});
// At close: a backup into folder() when the audit trail has rows since atStart() beyond backups.
Result atClose(const BackupProgress& progress = {});

// The backups in folder(), newest first.
Read<QList<BackupFile>> list();

} // namespace Backups

// One of the above on a worker thread, so that the windows stay responsive: the file work runs there,
// the audit rows and anything touching the program's connection on the thread that made the job.
class BackupJob : public QObject {
    Q_OBJECT
public:
    enum class Kind { BackUp, Restore, AtStart, AtClose };
    // `target`: the folder of a backup, the file of a restore; unused at start and close.
    BackupJob(Kind kind, const QString& target, QObject* parent = nullptr);
    ~BackupJob() override; // waits for the worker, then lets the program use its database again
    void start();
    bool isRunning() const;
    const Backups::Result& result() const;
    // Keeps the events going until the job has finished; false when `ms` passed first.
    bool wait(int ms = -1);

signals:
    // percent -1 while the step cannot tell how far it is
    void progress(int percent, const QString& step);
    void finished();

private:
    void runSteps();
    void workerDone();

    struct State;
    std::unique_ptr<State> d;
};
