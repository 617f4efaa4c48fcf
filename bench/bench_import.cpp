// Importing 65,535 good rows from an .xls workbook into an encrypted database (read, check, duplicate
// test, insert in one transaction) against the sqlcipher shell inserting the same rows in one
// transaction; plus the import window's read-and-show of that workbook. Run with
// --benchmark_repetitions=5 for medians.
#include "forms/history/ImportReceiptFrm.h"
#include "receipt/ReceiptImport.h"
#include "receipt/ReceiptMain.h"
#include "storage/AppPaths.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "storage/Schema.h"
#include "toolkit/xls/TableWriter.h"
#include "toolkit/xls/XlsReader.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// With the caption row on top this makes 65,536 rows, which is all an .xls sheet can hold.
constexpr int kRows = 65535;

// Both input files are made once and live in dir, which deletes them when it is destroyed, so this
// object has to outlive every benchmark that reads them.
struct Workbook {
    QTemporaryDir dir;
    QString xls;
    QString sql; // the same receipts as statements for the shell, between begin and commit

    Workbook() {
        xls = dir.filePath(QStringLiteral("import.xls"));
        const auto writer = TableWriter::create(xls);
        QList<XlsColumn> columns;
        for (const QString& caption : ImportColumnCaptions())
            columns << XlsColumn{caption, 12, caption == QStringLiteral("金额")};
        writer->setColumns(columns);
        // The order matters: the key has to come before anything touches the encrypted file, and
        // the journal mode can't be changed once a transaction is open.
        QString script = QStringLiteral("pragma key = '%1';\npragma journal_mode = wal;\nbegin immediate;\n")
                             .arg(DefaultDatabaseKey());
        const QString insert = ReceiptInsertSql().simplified();
        for (int i = 0; i < kRows; ++i) {
            // For i = 61 this gives number B00000061, date 2024-05-06 10:01:00, payer 交款单位11 and
            // amount 71.25. The number is unique to each row, so the duplicate test has nothing to
            // reject, and i % 28 keeps the day between 01 and 28.
            const QVariantList cells{QStringLiteral("B%1").arg(i, 8, 10, QLatin1Char('0')),
                                     QStringLiteral("2024-05-%1 10:%2:00")
                                         .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                         .arg(i % 60, 2, 10, QLatin1Char('0')),
                                     QStringLiteral("交款单位%1").arg(i % 50),
                                     QStringLiteral("现金"),
                                     QStringLiteral("货款"),
                                     QString(),
                                     10.0 + i % 1000 + 0.25,
                                     QStringLiteral("备注"),
                                     QString(),
                                     QStringLiteral("收款人")};
            writer->addRow(cells);
            QStringList texts;
            for (const QVariant& v : cells)
                texts << v.toString();
            // The shell's rows go through the same conversion as an import, but here, before any
            // timing, so the shell is measured on finished values.
            TReceiptMain r;
            ReadReceiptRow(texts, 0, QStringLiteral("收款员"), r);
            QString statement = insert;
            for (const QVariant& v : ReceiptInsertValues(r)) {
                // Each value takes the first placeholder still left, so values must come in the
                // statement's order and hold no question mark themselves. Quotes are doubled for
                // SQL: a'b becomes 'a''b'.
                const qsizetype mark = statement.indexOf(u'?');
                statement.replace(mark, 1, u'\'' + v.toString().replace(u'\'', QStringLiteral("''")) + u'\'');
            }
            script += statement + QStringLiteral(";\n");
        }
        script += QStringLiteral("commit;\n");
        QString error;
        if (!writer->finish(&error))
            qFatal("%s", qPrintable(error));
        sql = dir.filePath(QStringLiteral("import.sql"));
        QFile f(sql);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(sql));
        // The script reaches the disk when f closes at the end of the constructor, before the
        // shell can be started on it.
        f.write(script.toUtf8());
    }
};

Workbook& workbook() {
    static Workbook w;
    return w;
}

// A fresh encrypted database for each run, laid out while the clock stands still.
struct FreshFolder {
    QTemporaryDir dir;
    explicit FreshFolder(benchmark::State& state) {
        state.PauseTiming();
        CloseDatabase();
        QString error;
        if (!LayOutDataFolder(dir.path(), false, QString(), &error))
            state.SkipWithError(error.toUtf8().constData());
        AppPaths::setBaseDir(dir.path());
        state.ResumeTiming();
    }
    // The body runs before the member dir is destroyed, so the database is closed before its
    // folder is deleted.
    ~FreshFolder() {
        CloseDatabase();
        AppPaths::setBaseDir(QString());
    }
};

void BM_ImportWorkbook(benchmark::State& state) {
    Workbook& w = workbook();
    for (auto _ : state) {
        // Every pass needs an empty database, since the same receipt numbers would count as
        // duplicates the second time.
        FreshFolder folder(state);
        QList<QStringList> sheet;
        QString error;
        if (!ReadWorkbook(w.xls, &sheet, &error, NumberText::Exact)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        QList<ImportRow> rows;
        rows.reserve(sheet.size());
        // Index 0 is the caption row. ImportRow gets the sheet's own one-based row number, so
        // sheet[1] is passed as row 2.
        for (int i = 1; i < sheet.size(); ++i)
            rows << ImportRow{i + 1, sheet[i]};
        const ImportResult r = ImportReceipts(rows, 0, QStringLiteral("收款员"));
        // Rejected rows would make the import look faster than it is, so a partial result is
        // reported as an error.
        if (r.stored != kRows)
            state.SkipWithError("not every row was stored");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ImportWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_SqlcipherShell(benchmark::State& state) {
    Workbook& w = workbook();
    for (auto _ : state) {
        FreshFolder folder(state);
        QProcess shell;
        // The shell reads the script straight from the file, so this process doesn't have to feed
        // it through a pipe.
        shell.setStandardInputFile(w.sql);
        shell.start(QStringLiteral("sqlcipher"), {AppPaths::databaseFile()});
        // -1 turns off the default 30-second limit, which a slow run could exceed. A shell that
        // can't be started also ends up here.
        if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
            state.SkipWithError("sqlcipher shell failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
// The work happens in a child process, so this process's CPU time would miss it; wall-clock time
// covers both sides alike.
BENCHMARK(BM_SqlcipherShell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// What the window does with the workbook before the user presses 开始导入: read it off the GUI
// thread, then show every cell in the grid.
void BM_WindowShowsWorkbook(benchmark::State& state) {
    Workbook& w = workbook();
    QTemporaryDir dir;
    QString error;
    LayOutDataFolder(dir.path(), false, QString(), &error);
    // Declared after dir and before window, so on leaving, the window goes first, then the base
    // directory is restored, and the folder is deleted last.
    const AppPaths::ScopedBaseDir pointed(dir.path());
    TfrmImportReceipt window;
    window.show();
    for (auto _ : state) {
        // The grid is expected to have one row more than there are receipts, 65,536 in all.
        if (!window.LoadWorkbook(w.xls) || window.sg->rowCount() != kRows + 1)
            state.SkipWithError("the workbook was not shown");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WindowShowsWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // Qt reads this variable when the application object is built, so it must be set first. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Builds the shared files now, so that the first benchmark to ask for them doesn't pay for it.
    workbook();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
