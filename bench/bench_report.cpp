#include "toolkit/report/SampleReceipt.h"

#include "BenchFolder.h"

#include "receipt/AmountCapital.h"
#include "receipt/PrintableReceipts.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptSignature.h"
#include "storage/AppPaths.h"
#include "storage/Database.h"
#include "toolkit/report/ReportFile.h"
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

namespace {

// A program folder with the shipped templates and 1,000 stored receipts, for the print runs below.
struct PrintRun {
    QTemporaryDir dir;
    QList<qint64> keys;
    QString error;
};

PrintRun& printRun() {
    static PrintRun run;
    static bool made = false;
    if (made)
        return run;
    made = true;
    run.error = LayOutBenchFolder(run.dir.path(), QStringLiteral(KELVANE_SOURCE_DIR "/data/Template"));
    if (!run.error.isEmpty())
        return run;
    Db::Transaction t;
    for (int i = 1; i <= 1000; ++i) {
        TReceiptMain r;
        r.Status = QStringLiteral("有效");
        r.Selected = r.PrintTimes = QStringLiteral("0");
        r.ReceiptNO = QStringLiteral("SJ2026%1").arg(i, 6, 10, QLatin1Char('0'));
        r.ReceiptDate = QStringLiteral("2026-12-19 10:00:00");
        r.Payer = i % 2 ? QStringLiteral("广州市天河区某某科技发展有限公司第二分公司财务结算中心")
                        : QStringLiteral("张三");
        r.Reason1 = QStringLiteral("物业管理费");
        FillReceiptAmount(r, Fen{123456 + i}, 0);
        run.keys << InsertReceipt(r);
    }
    t.commit();
    return run;
}

} // namespace

// A print run of 1,000 receipts through the shipped A4 template as the program makes its PDF: rows read
// (and signed), laid out, written. range(0) = 1: as shipped, each receipt with its signed QR code;
// 0: the same template without the code's item, so the difference is what the codes add, beside
// signing itself (the rows are signed either way; BM_SignOnly times that part).
static void BM_PrintRun1000(benchmark::State& state) {
    PrintRun& run = printRun();
    Report report;
    if (run.error.isEmpty() &&
        !LoadReport(QStringLiteral(KELVANE_SOURCE_DIR "/data/Template/A4一页三张收据.fr3"), &report,
                    &run.error))
        run.error += QStringLiteral(" (template)");
    if (!run.error.isEmpty()) {
        state.SkipWithError(run.error.toUtf8().constData());
        return;
    }
    if (state.range(0) == 0)
        for (ReportBand& band : report.bands)
            band.items.removeIf([](const ReportItem& item) {
                return item.text.contains(QLatin1String("[d.VerifyCode]")) ||
                       item.text == QStringLiteral("扫码验证");
            });
    const QString file = run.dir.filePath(QStringLiteral("receipts.pdf"));
    for (auto _ : state) {
        const Read<QList<QVariantMap>> rows = PrintableReceipts::load(ReceiptSelection::of(run.keys));
        ReportData data;
        data.setRows(QStringLiteral("d"), rows.value);
        data.setRow(QStringLiteral("t"), PrintableReceipts::texts().value);
        const ReportDocument doc = LayoutReport(report, data);
        QString error;
        if (!rows.ok() || rows.value.size() != 1000 || !WriteReportPdf(doc, file, &error)) {
            state.SkipWithError(qPrintable(rows.outcome.message + error));
            return;
        }
    }
    state.counters["MiB"] = double(QFileInfo(file).size()) / (1024 * 1024);
}
BENCHMARK(BM_PrintRun1000)->ArgName("codes")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Signing alone, 1,000 receipts with the key opened once, as a print run signs them.
static void BM_SignOnly1000(benchmark::State& state) {
    PrintRun& run = printRun();
    ReceiptSignature::Signer signer;
    if (!run.error.isEmpty() || !signer.open().isDone()) {
        state.SkipWithError("no program folder or key");
        return;
    }
    TReceiptMain r;
    r.ReceiptNO = QStringLiteral("SJ2026000001");
    r.ReceiptDate = QStringLiteral("2026-12-19 10:00:00");
    r.Payer = QStringLiteral("广州市天河区某某科技发展有限公司第二分公司财务结算中心");
    r.Status = QStringLiteral("有效");
    FillReceiptAmount(r, Fen{123457}, 0);
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(signer.sign(r));
}
BENCHMARK(BM_SignOnly1000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for measuring text
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseDatabase();
    AppPaths::setBaseDir(QString());
    return 0;
}
