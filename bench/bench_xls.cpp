/*
 * Writes spreadsheets through TableWriter and reads them back through ReadWorkbook, timing both
 * with Google Benchmark and, when FreeXL is built in, timing FreeXL on the import workbook as
 * well. Two kinds of table are made: a wide one for the plain write and read timings, and an
 * import-shaped one for the reader comparison. Cell values are computed from row and column
 * numbers, so a given row count yields the same data on each run. main either writes one file and
 * exits, or optionally takes a workbook to read and then runs the benchmarks.
 */
#include "toolkit/xls/TableWriter.h"
#include "toolkit/xls/XlsReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#ifdef KELVANE_HAVE_FREEXL
#include <freexl.h>
#endif

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

// The same cells as xlwt_write.py: 17 columns, every third an amount, the rest receipt-like Chinese texts.
static constexpr int Columns = 17;

// Split once, on the first call; later calls share the list of 20 names, which callers index
// modulo its size.
static const QStringList& names() {
    static const QStringList n =
        QStringLiteral("张三 李四 王五 赵六 钱七 孙八 周九 吴十 郑一 冯二 陈红 褚明 卫东 蒋华 沈阳 "
                       "韩梅 杨光 朱丽 秦岭 尤佳")
            .split(QLatin1Char(' '));
    return n;
}

// The flag is true for c = 2, 5, 8, 11 and 14, the same test by which row() puts a double in the
// cell; change the two together.
static QList<XlsColumn> columns() {
    QList<XlsColumn> cols;
    for (int c = 0; c < Columns; ++c)
        cols.append({QStringLiteral("列%1").arg(c + 1), 12, c % 3 == 2});
    return cols;
}

// Column 0, 3, 6 and so on get a text unique to the row and column, the other text columns one of
// the repeating names, so a table mixes distinct and recurring strings. Row 1, column 2 gives (31
// + 14) % 1000000 / 100 = 0.45. The qint64 keeps the product from overflowing int at high row
// numbers.
static QVariantList row(int i) {
    QVariantList cells;
    cells.reserve(Columns);
    for (int c = 0; c < Columns; ++c) {
        if (c % 3 == 2)
            cells.append(double((qint64(i) * 31 + c * 7) % 1000000) / 100.0);
        else if (c % 3 == 0)
            cells.append(QStringLiteral("收据%1-%2").arg(i).arg(c));
        else
            cells.append(names().at((i + c) % names().size()));
    }
    return cells;
}

static bool writeTable(const QString& path, int rows, QString* error) {
    auto w = TableWriter::create(path);
    w->setColumns(columns());
    for (int i = 0; i < rows; ++i)
        w->addRow(row(i));
    return w->finish(error);
}

// Each iteration writes the same path again, and the time includes building the cells in row(),
// not just the writer's work.
static void BM_WriteTable(benchmark::State& state, const char* suffix) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench") + QLatin1String(suffix));
    for (auto _ : state) {
        QString error;
        if (!writeTable(path, int(state.range(0)), &error))
            state.SkipWithError(error.toUtf8().constData());
    }
    // Items are cells, so 10,000 rows count as 170,000 items per iteration.
    state.SetItemsProcessed(state.iterations() * state.range(0) * Columns);
}
// 65,535 rows leave one of the 65,536 an .xls sheet can hold for the column titles.
BENCHMARK_CAPTURE(BM_WriteTable, xls, ".xls")->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteTable, xlsx, ".xlsx")->Arg(10000)->Unit(benchmark::kMillisecond);

// The table is written once, ahead of the timed loop, so only reading is measured.
static void BM_ReadTable(benchmark::State& state, const char* suffix) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench") + QLatin1String(suffix));
    QString error;
    if (!writeTable(path, int(state.range(0)), &error)) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        QList<QStringList> rows;
        if (!ReadWorkbook(path, &rows, &error))
            state.SkipWithError(error.toUtf8().constData());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * Columns);
}
BENCHMARK_CAPTURE(BM_ReadTable, xls, ".xls")->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTable, xlsx, ".xlsx")->Arg(10000)->Unit(benchmark::kMillisecond);

// An import workbook's shape: 65,535 rows of the ten columns A–J (number, date, payer, amount, method,
// reason, other, remark, creator, payee), written by our writer. `path` names an existing file to read
// instead (bench/xls_read_vs_peers.sh hands the same file to every reader).
static constexpr int ImportColumns = 10;
// Empty unless main was given --read; it must be set before the benchmarks run, as importFile()
// looks at it first.
static QString g_readFile;

// Only column D (c == 3) holds numbers. Row 13 becomes SJ00000013, dated 2024-02-14, with the
// amount 13 * 37 / 100 = 4.81. Days stop at 28, so each date exists in its month, and the remark
// is left empty.
static bool writeImportTable(const QString& path, int rows, QString* error) {
    auto w = TableWriter::create(path);
    QList<XlsColumn> cols;
    for (int c = 0; c < ImportColumns; ++c)
        cols.append({QStringLiteral("列%1").arg(c + 1), 12, c == 3});
    w->setColumns(cols);
    for (int i = 0; i < rows; ++i) {
        QVariantList cells;
        cells << QStringLiteral("SJ%1").arg(i, 8, 10, QLatin1Char('0'))
              << QStringLiteral("2024-%1-%2 09:30:00")
                     .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                     .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
              << QString(names().at(i % names().size()) + QStringLiteral("公司"))
              << double((qint64(i) * 37) % 10000000) / 100.0 << QStringLiteral("现金")
              << QStringLiteral("物业费") << QStringLiteral("第%1期").arg(i % 12 + 1) << QString()
              << QStringLiteral("张三") << names().at((i + 3) % names().size());
        w->addRow(cells);
    }
    return w->finish(error);
}

// Empty, with the benchmark skipped, when the workbook cannot be written.
static QString importFile(benchmark::State& state, QTemporaryDir* dir) {
    if (!g_readFile.isEmpty())
        return g_readFile;
    const QString path = dir->filePath(QStringLiteral("import.xls"));
    QString error;
    if (writeImportTable(path, 65535, &error))
        return path;
    state.SkipWithError(error.toUtf8().constData());
    return QString();
}

static void BM_ReadImportXls_Ours(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = importFile(state, &dir);
    if (path.isEmpty())
        return;
    qint64 cells = 0;
    QString error;
    for (auto _ : state) {
        QList<QStringList> rows;
        if (!ReadWorkbook(path, &rows, &error))
            state.SkipWithError(error.toUtf8().constData());
        // Reset in each iteration, so the counter reports one workbook's cells and not a sum over
        // iterations.
        cells = 0;
        for (const QStringList& r : rows)
            cells += r.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["cells"] = double(cells);
}
BENCHMARK(BM_ReadImportXls_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KELVANE_HAVE_FREEXL
// FreeXL hands out typed values and pointers into its own string table; it does no text formatting, so
// this is the lower bound of reading the same cells.
static void BM_ReadImportXls_FreeXL(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = importFile(state, &dir);
    if (path.isEmpty())
        return;
    // FreeXL takes a plain char path, so the name goes over in the file system's encoding.
    const QByteArray name = QFile::encodeName(path);
    qint64 cells = 0;
    for (auto _ : state) {
        // Opening and closing stay inside the loop, so loading the workbook is timed as it is for
        // ReadWorkbook.
        const void* handle = nullptr;
        if (freexl_open(name.constData(), &handle) != FREEXL_OK ||
            freexl_select_active_worksheet(handle, 0) != FREEXL_OK) {
            state.SkipWithError("FreeXL cannot open the workbook");
            return;
        }
        unsigned int rows = 0;
        unsigned short cols = 0;
        freexl_worksheet_dimensions(handle, &rows, &cols);
        cells = 0;
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                // Null cells are left out here, while the ReadWorkbook benchmark counts each
                // string in a row, empty or not; the two counters can differ for one file.
                if (freexl_get_cell_value(handle, r, c, &v) == FREEXL_OK && v.type != FREEXL_CELL_NULL)
                    ++cells;
                benchmark::DoNotOptimize(v);
            }
        freexl_close(handle);
    }
    state.counters["cells"] = double(cells);
}
BENCHMARK(BM_ReadImportXls_FreeXL)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// `bench_xls --write FILE ROWS` writes one table and exits, for whole-process timing against xlwt
// (bench/xls_vs_xlwt.sh); it reports the peak memory on stderr.
int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
        QCoreApplication app(argc, argv);
        QString error;
        if (!writeTable(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), &error)) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            return 1;
        }
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        // Linux gives ru_maxrss in KiB, so 51200 prints as 50 MiB.
        std::fprintf(stderr, "peak RSS %ld MiB\n", ru.ru_maxrss / 1024);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--write-import") == 0) {
        QCoreApplication app(argc, argv);
        QString error;
        if (!writeImportTable(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), &error)) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            return 1;
        }
        return 0;
    }
    // `--read FILE` before the benchmark flags: the import benchmarks read that file.
    if (argc >= 3 && std::strcmp(argv[1], "--read") == 0) {
        g_readFile = QString::fromLocal8Bit(argv[2]);
        // Moves the program name up to where argv will start once the two arguments are dropped:
        // "bench_xls --read a.xls --benchmark_filter=x" becomes "bench_xls --benchmark_filter=x".
        // The file name has to be taken first, since this overwrites its slot.
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
