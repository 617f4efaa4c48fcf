#include "toolkit/report/SampleReceipt.h"

#include "toolkit/report/ReportLayout.h"
#include "toolkit/report/ReportRender.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Receipts on A4, three to a sheet, with logo, QR code, check boxes, wrapped and shrunk texts.

// What a preview waits for before the first sheet can be shown: the first three receipts.
static void BM_LayoutFirstPage(benchmark::State& state) {
    const Report report = sample::receiptTemplate();
    const ReportData data = sample::receiptData(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(LayoutReport(report, data));
}
BENCHMARK(BM_LayoutFirstPage)->Unit(benchmark::kMillisecond);

// Every page; the range shows how the time grows with the number of receipts.
static void BM_LayoutAllPages(benchmark::State& state) {
    const Report report = sample::receiptTemplate();
    const ReportData data = sample::receiptData(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(LayoutReport(report, data));
    state.SetComplexityN(state.range(0));
    state.counters["receipts"] = double(state.range(0));
}
BENCHMARK(BM_LayoutAllPages)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// Layout and PDF of 1,000 receipts (334 pages), as an export would run.
static void BM_Pdf1000(benchmark::State& state) {
    const Report report = sample::receiptTemplate();
    const ReportData data = sample::receiptData(1000);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("receipts.pdf"));
    for (auto _ : state) {
        const ReportDocument doc = LayoutReport(report, data);
        QString error;
        if (!WriteReportPdf(doc, file, &error))
            state.SkipWithError(error.toUtf8().constData());
    }
    state.counters["MiB"] = double(QFileInfo(file).size()) / (1024 * 1024);
}
BENCHMARK(BM_Pdf1000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for measuring text
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
