// A backup of the database file (备份) beside copying the same file with cp on the same disk, in the
// same run: cp alone (the copy may still sit in the cache when it ends) and cp followed by sync of the
// copy (on the disk, as a backup is before it counts). The database is the program's own, open in the
// program with its write-ahead log, as when the backup window or the close makes a backup.
//
//   build/bench/bin/bench_backup [receipts]
//
// The number of receipts is the first argument, else KELVANE_BENCH_RECEIPTS, else 1,000,000. After
// the figures come the medians and the backup's time as a multiple of each yardstick's.
#include "BenchReceipts.h"
#include "storage/AppPaths.h"
#include "storage/Clock.h"
#include "storage/DatabaseBackup.h"
#include "storage/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_dir;
QString g_file, g_target;

void run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        BenchStop(program + QStringLiteral(" failed"));
}

void removeTarget() {
    QDir(g_target).removeRecursively();
    QDir().mkpath(g_target);
}

void BM_Cp(benchmark::State& state) {
    const QString copy = QDir(g_target).filePath(QStringLiteral("copy.dll"));
    for (auto _ : state) {
        run(QStringLiteral("cp"), {g_file, copy});
        state.PauseTiming();
        removeTarget();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(g_file).size());
}

void BM_CpAndSync(benchmark::State& state) {
    const QString copy = QDir(g_target).filePath(QStringLiteral("copy.dll"));
    for (auto _ : state) {
        run(QStringLiteral("cp"), {g_file, copy});
        run(QStringLiteral("sync"), {copy});
        state.PauseTiming();
        removeTarget();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(g_file).size());
}

void BM_Backup(benchmark::State& state) {
    const ConnectionSettings live = CurrentConnectionSettings();
    for (auto _ : state) {
        const BackupFile made = BackUpDatabase(live, g_target, Now());
        benchmark::DoNotOptimize(made.receipts);
        state.PauseTiming();
        removeTarget();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(g_file).size());
}

// Prints as usual and keeps each benchmark's median for the ratios.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medians; // milliseconds
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 count = 1000000;
    if (argc > 1 && argv[1][0] != '-')
        count = QByteArray(argv[1]).toLongLong();
    else if (qEnvironmentVariableIsSet("KELVANE_BENCH_RECEIPTS"))
        count = qEnvironmentVariableIntValue("KELVANE_BENCH_RECEIPTS");

    g_dir = std::make_unique<QTemporaryDir>();
    QString error;
    if (!LayOutDataFolder(g_dir->path(), false, QString(), &error))
        BenchStop(error);
    AppPaths::setBaseDir(g_dir->path());
    g_file = AppPaths::databaseFile();
    g_target = g_dir->filePath(QStringLiteral("target"));
    removeTarget();
    QElapsedTimer t;
    t.start();
    FillBenchReceipts(g_file, count);
    // Open in the program, as it is while the program runs: write-ahead logging on.
    if (QString why; !TestConnection(&why))
        BenchStop(why);
    std::printf("%lld receipts, %.1f MB, filled in %.1f s\n", count,
                double(QFileInfo(g_file).size()) / (1024 * 1024), double(t.elapsed()) / 1000);

    for (auto* b :
         {benchmark::RegisterBenchmark("cp", BM_Cp), benchmark::RegisterBenchmark("cp+sync", BM_CpAndSync),
          benchmark::RegisterBenchmark("backup", BM_Backup)})
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);
    int args = 1;
    benchmark::Initialize(&args, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double backup = reporter.medians["backup"], cp = reporter.medians["cp"],
                 synced = reporter.medians["cp+sync"];
    std::printf("medians: backup %.0f ms, cp %.0f ms, cp+sync %.0f ms\n", backup, cp, synced);
    if (cp > 0 && synced > 0)
        std::printf("backup / cp = %.2f, backup / (cp+sync) = %.2f\n", backup / cp, backup / synced);
    CloseDatabase();
    AppPaths::setBaseDir(QString());
    return 0;
}
