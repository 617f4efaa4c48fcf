#include "toolkit/xls/TableWriter.h"
#include "toolkit/xls/XlsReader.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

// The same cells as xlwt_write.py: 17 columns, every third an amount, the rest receipt-like Chinese texts.
static constexpr int Columns = 17;

static const QStringList& names() {
    static const QStringList n =
        QStringLiteral("张三 李四 王五 赵六 钱七 孙八 周九 吴十 郑一 冯二 陈红 褚明 卫东 蒋华 沈阳 "
                       "韩梅 杨光 朱丽 秦岭 尤佳")
            .split(QLatin1Char(' '));
    return n;
}

static QList<XlsColumn> columns() {
    QList<XlsColumn> cols;
    for (int c = 0; c < Columns; ++c)
        cols.append({QStringLiteral("列%1").arg(c + 1), 12, c % 3 == 2});
    return cols;
}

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

static void BM_WriteTable(benchmark::State& state, const char* suffix) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench") + QLatin1String(suffix));
    for (auto _ : state) {
        QString error;
        if (!writeTable(path, int(state.range(0)), &error))
            state.SkipWithError(error.toUtf8().constData());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * Columns);
}
BENCHMARK_CAPTURE(BM_WriteTable, xls, ".xls")->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteTable, xlsx, ".xlsx")->Arg(10000)->Unit(benchmark::kMillisecond);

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
        std::fprintf(stderr, "peak RSS %ld MiB\n", ru.ru_maxrss / 1024);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
