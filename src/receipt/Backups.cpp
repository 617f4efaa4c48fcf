/*
 * Makes and restores backups of the receipt database as lists of small steps that read and write
 * one shared Work. The blocking calls run the steps one after another in the caller's thread,
 * while BackupJob takes the same lists, hands the file work to a worker thread and reports by
 * signals. The first step that does not come back as done ends the run, and finish() cleans up
 * either way. The automatic backups look at the audit trail: the start run sets g_startMark, a
 * restore moves it, and the close run counts the rows after it. With the database on a server no
 * file is copied here; the user gets pg_dump and pg_restore command lines instead.
 */
#include "receipt/Backups.h"

#include "receipt/AuditTrail.h"
#include "storage/AppPaths.h"
#include "storage/Clock.h"
#include "storage/IniFile.h"
#include "storage/ServerSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr int kDefaultKeep = 30;

// The audit trail's newest row when the program started; -1 before atStart().
qint64 g_startMark = -1;

struct Work {
    // The folder to write to for a backup, but the backup file to read for a restore.
    QString target;
    ConnectionSettings live;
    QDateTime now;
    Backups::Result result;
    CheckedBackup checked;
    // Taken before the restore copy is made and released last in finish(), after an unused copy
    // has been deleted.
    std::unique_ptr<RestoreCopyHeld> held;
    std::unique_ptr<DatabaseOutOfUse> outOfUse;
    // Once true, finish() leaves the restore copy's path alone.
    bool replaced = false;
};

// One piece of a backup or restore: the file work on a worker thread, the rest on the GUI thread.
struct Step {
    // Only BackupJob heeds this; runHere() runs each step in the calling thread.
    bool onWorker = false;
    QString caption;
    std::function<Outcome(Work&, const BackupProgress&)> run;
};

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

bool sameFolder(const QString& a, const QString& b) {
    return QDir::cleanPath(QDir(a).absolutePath()) == QDir::cleanPath(QDir(b).absolutePath());
}

// The steps report trouble by throwing, and this turns it into an outcome: a refusal stays a
// refusal, a database error becomes a failure. On the worker this matters most, since an exception
// leaving the thread's function would end the program.
Outcome guarded(const std::function<Outcome()>& work) {
    try {
        return work();
    } catch (const BackupRefused& e) {
        return Outcome::refused(e.message());
    } catch (const DbError& e) {
        return Outcome::failed(e.message());
    }
}

// max(Id) over an empty trail gives one row holding null, which reads as 0, so an empty trail
// needs no case of its own.
qint64 newestAuditRow() {
    return Db::query(QStringLiteral("select max(Id) from tb_Audit")).rows.value(0).value(0).toLongLong();
}

qint64 receiptCount() {
    return Db::query(QStringLiteral("select count(*) from tb_ReceiptMain"))
        .rows.value(0)
        .value(0)
        .toLongLong();
}

// Opens its own transaction because record() needs the write lock. If record() throws, commit() is
// not reached and the error goes to the caller.
void recordAudit(const QString& action, const QString& detail) {
    Db::Transaction t;
    AuditTrail::Entry e;
    e.action = action;
    e.detail = detail;
    AuditTrail::record(e);
    t.commit();
}

// The day comes from the time in the file's name, not from the file's own timestamp, so copying or
// touching a backup does not change the answer.
bool hasBackupOf(const QDate& day) {
    for (const QString& name : QDir(Backups::folder()).entryList({QStringLiteral("Data-*.dll")}, QDir::Files))
        if (BackupTime(name).date() == day)
            return true;
    return false;
}

// Fixes the settings and the time once, on the GUI thread, before any file step: the worker then
// uses only what is in Work, and all steps of one run share the same time even if it passes
// midnight.
Outcome begin(Work& w) {
    if (Backups::onServer())
        return Outcome::refused(QStringLiteral("网络版的数据库在服务器上，由服务器用 pg_dump 备份，"
                                               "本机不做备份，也不能在本机恢复。"));
    w.live = CurrentConnectionSettings();
    w.now = Now();
    return Outcome::done();
}

Step copyStep() {
    return {true, QStringLiteral("正在备份数据库…"), [](Work& w, const BackupProgress& progress) {
                w.result.file = BackUpDatabase(w.live, w.target, w.now, progress);
                return Outcome::done();
            }};
}

Step recordBackupStep() {
    return {false, QString(), [](Work& w, const BackupProgress&) {
                const BackupFile& f = w.result.file;
                // Only the program's own folder is thinned out: a folder the user picked is theirs.
                if (sameFolder(w.target, Backups::folder()))
                    RemoveOldBackups(w.target, Backups::keep());
                w.result.receipts = f.receipts;
                try {
                    recordAudit(
                        AuditTrail::MakeBackup,
                        QStringLiteral("备份文件 %1，共 %2 张收据").arg(native(f.path)).arg(f.receipts));
                } catch (const DbError& e) {
                    // The file exists at this point and stays in the result; only the trail lacks
                    // its row, so the message gives the path along with the error.
                    return Outcome::failed(
                        QStringLiteral("备份已写好（%1），但操作日志没有记下它：").arg(native(f.path)) +
                        e.message());
                }
                w.result.text = QStringLiteral("备份完成：%1\r\n共 %2 张收据，%3。")
                                    .arg(native(f.path))
                                    .arg(f.receipts)
                                    .arg(Backups::sizeText(f.bytes));
                return Outcome::done();
            }};
}

std::vector<Step> backUpSteps() {
    return {{false, QString(), [](Work& w, const BackupProgress&) { return begin(w); }},
            copyStep(),
            recordBackupStep()};
}

std::vector<Step> atStartSteps() {
    Step decide{false, QString(), [](Work& w, const BackupProgress&) {
                    if (Backups::onServer())
                        return Outcome::nothingToDo();
                    // Read before the check for today's backup, so the mark is set even when no
                    // backup is due. The backup made at this start adds its row after the mark,
                    // which is why the close run leaves that action out of its count.
                    g_startMark = newestAuditRow();
                    if (hasBackupOf(Now().date()))
                        return Outcome::nothingToDo();
                    w.target = Backups::folder();
                    return begin(w);
                }};
    return {decide, copyStep(), recordBackupStep()};
}

std::vector<Step> atCloseSteps() {
    Step decide{false, QString(), [](Work& w, const BackupProgress&) {
                    if (Backups::onServer())
                        return Outcome::nothingToDo();
                    // Every change leaves its row in the trail; backups made meanwhile are no change.
                    const qint64 changes =
                        Db::query(
                            QStringLiteral("select count(*) from tb_Audit where Id > ? and Action <> ?"),
                            {std::max<qint64>(g_startMark, 0), AuditTrail::MakeBackup})
                            .rows.value(0)
                            .value(0)
                            .toLongLong();
                    if (changes == 0)
                        return Outcome::nothingToDo();
                    w.target = Backups::folder();
                    return begin(w);
                }};
    return {decide, copyStep(), recordBackupStep()};
}

// The order matters: the backup is checked while the program still uses its database, so a bad
// file stops the run with nothing replaced. Only then is the database put out of use, its file
// exchanged, and the program let back in to write the trail.
std::vector<Step> restoreSteps() {
    Step open{false, QString(), [](Work& w, const BackupProgress&) {
                  const Outcome o = begin(w);
                  if (o.ok())
                      w.held = std::make_unique<RestoreCopyHeld>();
                  return o;
              }};
    Step check{true, QStringLiteral("正在检查备份…"), [](Work& w, const BackupProgress& progress) {
                   w.checked = PrepareRestore(w.live, w.target, progress);
                   return Outcome::done();
               }};
    Step letGo{false, QString(), [](Work& w, const BackupProgress&) {
                   w.outOfUse = std::make_unique<DatabaseOutOfUse>(
                       QStringLiteral("正在恢复备份，数据库暂时不能使用，请稍候再试。"));
                   return Outcome::done();
               }};
    Step replace{
        true, QStringLiteral("正在保存当前数据库并换上备份…"), [](Work& w, const BackupProgress& progress) {
            w.result.kept = ReplaceDatabaseFile(w.live, w.checked, Backups::folder(), w.now, progress);
            // Reached only when the exchange did not throw; after a throw the flag stays false and
            // finish() deletes the copy.
            w.replaced = true;
            return Outcome::done();
        }};
    Step reopen{
        false, QString(), [](Work& w, const BackupProgress&) {
            // Must come first, as the trail row and the receipt count below need the database in
            // use again.
            w.outOfUse.reset();
            w.result.file.path = w.checked.source;
            w.result.file.made = BackupTime(QFileInfo(w.checked.source).fileName());
            w.result.file.bytes = QFileInfo(w.checked.source).size();
            w.result.file.receipts = w.checked.receipts;
            const QString kept =
                w.result.kept.isEmpty() ? QStringLiteral("（原来没有数据库文件）") : native(w.result.kept);
            try {
                recordAudit(AuditTrail::RestoreBackup,
                            QStringLiteral("从备份 %1 恢复（备份中 %2 张收据）；恢复前的数据库保存为 %3")
                                .arg(native(w.checked.source))
                                .arg(w.checked.receipts)
                                .arg(kept));
                // The restore itself is a change: the close backs up the restored book.
                g_startMark = newestAuditRow() - 1;
                w.result.receipts = receiptCount();
            } catch (const DbError& e) {
                // The exchange has already happened and is not undone here; the message therefore
                // says so and tells where the earlier database was kept.
                return Outcome::failed(QStringLiteral("数据库已从备份恢复，恢复前的数据库保存为 %1，"
                                                      "但打开恢复后的数据库时出错：")
                                           .arg(kept) +
                                       e.message());
            }
            w.result.text =
                QStringLiteral("已从备份 %1 恢复数据库，共 %2 张收据。\r\n恢复前的数据库已另存为 %3。")
                    .arg(QFileInfo(w.checked.source).fileName())
                    .arg(w.result.receipts)
                    .arg(kept);
            return Outcome::done();
        }};
    return {open, check, letGo, replace, reopen};
}

std::vector<Step> stepsOf(BackupJob::Kind kind) {
    switch (kind) {
    case BackupJob::Kind::BackUp:
        return backUpSteps();
    case BackupJob::Kind::Restore:
        return restoreSteps();
    case BackupJob::Kind::AtStart:
        return atStartSteps();
    case BackupJob::Kind::AtClose:
        return atCloseSteps();
    }
    return {};
}

// Whatever the outcome: the program uses its database again, and an unused restore copy goes.
void finish(Work& w) {
    w.outOfUse.reset();
    // The copy's path is empty when the check never ran or threw. The suffixes cover the side
    // files SQLite may leave beside a database.
    if (!w.replaced && !w.checked.copy.isEmpty())
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(w.checked.copy + QLatin1String(suffix));
    w.held.reset();
}

// Blocks until the last step is through. A stopped run keeps the outcome of the step that stopped
// it, and finish() runs in both cases.
Backups::Result runHere(BackupJob::Kind kind, const QString& target, const BackupProgress& progress) {
    Work w;
    w.target = target;
    w.result.outcome = Outcome::done();
    for (const Step& step : stepsOf(kind)) {
        w.result.outcome = guarded([&] { return step.run(w, progress); });
        if (!w.result.outcome.isDone())
            break;
    }
    finish(w);
    return w.result;
}

} // namespace

namespace Backups {

QString folder() {
    return AppPaths::backupDir();
}

// A setting below 1 falls back to the default, so 5 stays 5 but 0 gives 30; the thinning is never
// told to keep nothing.
int keep() {
    const int n = ConfigReadInteger(QStringLiteral("BackupKeep"), kDefaultKeep);
    return n >= 1 ? n : kDefaultKeep;
}

bool onServer() {
    return CurrentConnectionSettings().mode == DbMode::Server;
}

namespace {
// A word of the command line as a POSIX shell reads it.
QString shellWord(const QString& word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._:/@+=-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    // Inside single quotes a shell takes everything literally except the quote itself, so each one
    // closes the quoting, adds an escaped quote and opens it again: a'b c becomes 'a'\''b c'. An
    // empty word becomes '' and still counts as an argument.
    return QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}

QString serverWords(const char* program) {
    const ServerSettings s = CurrentServerSettings();
    // One arg() call fills all places in a single pass, so a percent sign in a user or database
    // name is not taken for a placeholder. No password is put into the text.
    return QStringLiteral("%1 -h %2 -p %3 -U %4 -d %5")
        .arg(QString::fromLatin1(program), shellWord(s.host), QString::number(s.port), shellWord(s.user),
             shellWord(s.database));
}

QString dumpFile() {
    return QStringLiteral("kelvane-%1.dump").arg(Now().toString(QStringLiteral("yyyyMMdd")));
}
} // namespace

QString serverDumpCommand() {
    // The custom format is needed because pg_restore cannot read a plain SQL dump.
    return serverWords("pg_dump") + QStringLiteral(" -F c -f ") + dumpFile();
}

QString serverRestoreCommand() {
    return serverWords("pg_restore") + QStringLiteral(" --clean --if-exists ") + dumpFile();
}

// Kilobytes are rounded up and at least 1, so 0 bytes shows 1 KB and 1536 bytes 2 KB. From 1048576
// bytes on it is megabytes with one decimal: 1572864 gives 1.5 MB.
QString sizeText(qint64 bytes) {
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(qMax<qint64>(1, (bytes + 1023) / 1024));
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
}

Result backUp(const QString& target, const BackupProgress& progress) {
    return runHere(BackupJob::Kind::BackUp, target, progress);
}

Result restore(const QString& backup, const BackupProgress& progress) {
    return runHere(BackupJob::Kind::Restore, backup, progress);
}

Result atStart(const BackupProgress& progress) {
    return runHere(BackupJob::Kind::AtStart, QString(), progress);
}

Result atClose(const BackupProgress& progress) {
    return runHere(BackupJob::Kind::AtClose, QString(), progress);
}

// When reading the folder fails, the value stays an empty list and the outcome carries the reason,
// so callers must look at the outcome before taking the list as empty.
Read<QList<BackupFile>> list() {
    Read<QList<BackupFile>> read;
    read.outcome = guarded([&] {
        read.value = ListBackups(folder(), CurrentConnectionSettings());
        return Outcome::done();
    });
    return read;
}

} // namespace Backups

struct BackupJob::State {
    Kind kind;
    Work work;
    std::vector<Step> steps;
    // Index of the step to run next; setting it to the number of steps is how a run is ended
    // early.
    size_t next = 0;
    QThread* worker = nullptr;
    // Written by the worker and read in workerDone() only after the thread has been waited for, so
    // it needs no lock.
    Outcome workerOutcome;
    bool running = false;
};

BackupJob::BackupJob(Kind kind, const QString& target, QObject* parent)
    : QObject(parent), d(std::make_unique<State>()) {
    d->kind = kind;
    d->work.target = target;
    d->steps = stepsOf(kind);
}

// The worker's function uses this object and its Work, so the destructor blocks until the running
// step ends; there is no way to cancel it. Only then may finish() touch the files.
BackupJob::~BackupJob() {
    if (d->worker) {
        d->worker->wait();
        delete d->worker;
    }
    finish(d->work);
}

// A call while a run is under way does nothing.
void BackupJob::start() {
    if (d->running)
        return;
    d->running = true;
    d->next = 0;
    d->work.result = {};
    runSteps();
}

bool BackupJob::isRunning() const {
    return d->running;
}

// A reference into the job itself: it lasts as long as the job does, and the next start() clears
// what it refers to.
const Backups::Result& BackupJob::result() const {
    return d->work.result;
}

// Keeps handling events while it waits, which the job needs, since the worker's return arrives as
// a queued event. A negative ms waits without limit. False means the time ran out, and the job
// goes on regardless.
bool BackupJob::wait(int ms) {
    if (!d->running)
        return true;
    QEventLoop loop;
    connect(this, &BackupJob::finished, &loop, &QEventLoop::quit);
    if (ms >= 0)
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return !d->running;
}

void BackupJob::runSteps() {
    // The GUI thread's steps use the program's connection, which may be in the middle of a statement
    // that waits for a lock while the events go on: then they come back once it is through.
    if (WaitingForDatabase()) {
        QTimer::singleShot(50, this, &BackupJob::runSteps);
        return;
    }
    // The GUI thread's steps run here in turn; a worker's step hands over and comes back in workerDone.
    while (d->next < d->steps.size()) {
        // The index moves on before the step runs, so when workerDone() calls runSteps() again it
        // continues with the following step.
        const Step& step = d->steps[d->next++];
        if (step.onWorker) {
            emit progress(0, step.caption);
            const QString caption = step.caption;
            auto told = [this, caption](int percent) {
                // The callback is called from the worker, so the signal is queued over to this
                // object's thread. Percents are queued ahead of workerDone, so they arrive before
                // the step is taken as finished.
                QMetaObject::invokeMethod(
                    this, [this, percent, caption] { emit progress(percent, caption); },
                    Qt::QueuedConnection);
            };
            d->worker = QThread::create([this, run = step.run, told] {
                d->workerOutcome = guarded([&] { return run(d->work, told); });
                QMetaObject::invokeMethod(this, &BackupJob::workerDone, Qt::QueuedConnection);
            });
            d->worker->start();
            // Back to the event loop: until workerDone() runs, Work belongs to the worker and no
            // other step starts.
            return;
        }
        d->work.result.outcome = guarded([&] { return step.run(d->work, {}); });
        if (!d->work.result.outcome.isDone()) {
            d->next = d->steps.size();
            break;
        }
    }
    finish(d->work);
    // Cleared before the signal, so a slot on finished() sees the job at rest and may start it
    // again, and wait() returns true.
    d->running = false;
    emit finished();
}

void BackupJob::workerDone() {
    // The call was queued from inside the thread's function, so the thread may still be ending;
    // deleting a running QThread would abort the program.
    d->worker->wait();
    delete d->worker;
    d->worker = nullptr;
    d->work.result.outcome = d->workerOutcome;
    if (!d->workerOutcome.isDone())
        d->next = d->steps.size();
    // Called after a failure too: with no steps left it goes straight to the clean-up and
    // finished().
    runSteps();
}
