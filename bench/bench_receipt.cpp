/*
 * Times converting amounts, storing a new receipt and signing one. The amount benchmarks need no
 * files; the other two start from a fresh folder, fill a TReceiptMain and pass it to the call
 * being timed. The open database and the base directory are shared by the whole process, so those
 * two reset both before their temporary folder disappears.
 */
#include "BenchFolder.h"
#include "receipt/AmountCapital.h"
#include "receipt/AmountInput.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptNo.h"
#include "receipt/ReceiptSignature.h"
#include "storage/AppPaths.h"
#include "storage/Database.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

static void BM_AmountToCapital(benchmark::State& state) {
    const double amounts[] = {0.05, 1234.56, 100000.05, 1010101010.1, 9999999999999.99};
    int style = 0;
    for (auto _ : state) {
        for (double a : amounts)
            benchmark::DoNotOptimize(AmountToCapital(a, style));
        // Steps through styles 0 to 3, one per pass, so the result is an average over all four.
        style = (style + 1) % 4;
    }
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_AmountToCapital);

static void BM_FillReceiptAmount(benchmark::State& state) {
    TReceiptMain r;
    for (auto _ : state)
        FillReceiptAmount(r, ParseAmountInput(QStringLiteral("12345.675")).value, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillReceiptAmount);

// Saving a new receipt: number check, insert and advance in one transaction on an encrypted file,
// with `range(0)` receipts already stored.
static void BM_StoreNewReceipt(benchmark::State& state) {
    QTemporaryDir dir;
    if (!FreshBenchFolder(state, dir.path()))
        return;
    TReceiptMain r;
    FillReceiptAmount(r, 88.5, 0);
    r.Status = QStringLiteral("有效");
    r.Selected = r.PrintTimes = QStringLiteral("0");
    {
        // A single transaction spares a commit per row while filling the table, and the block ends
        // it before StoreNewReceipt needs its own.
        Db::Transaction t;
        for (int i = 0; i < state.range(0); ++i) {
            r.ReceiptNO = QStringLiteral("OLD%1").arg(i, 8, 10, QLatin1Char('0'));
            InsertReceipt(r);
        }
        t.commit();
    }
    for (auto _ : state) {
        // Each pass takes a new number, as the last one is now stored. The table therefore grows
        // during the run, and range(0) is only its starting size.
        r.ReceiptNO = NextReceiptNo();
        benchmark::DoNotOptimize(StoreNewReceipt(r));
    }
    state.SetItemsProcessed(state.iterations());
    CloseDatabase();
    AppPaths::setBaseDir(QString());
}
BENCHMARK(BM_StoreNewReceipt)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

// The signed code a printed receipt carries: what signing adds to each receipt of a print run (the key
// is opened once a run).
static void BM_SignReceipt(benchmark::State& state) {
    QTemporaryDir dir;
    if (!FreshBenchFolder(state, dir.path()))
        return;
    ReceiptSignature::Signer signer;
    if (!signer.open().isDone()) {
        state.SkipWithError("the signing key did not open");
        return;
    }
    TReceiptMain r;
    FillReceiptAmount(r, 1234.56, 0);
    r.ReceiptNO = QStringLiteral("202612190001");
    r.ReceiptDate = QStringLiteral("2026-12-19 10:00:00");
    r.Payer = QStringLiteral("广州市天河区某某科技发展有限公司第二分公司财务结算中心");
    r.Status = QStringLiteral("有效");
    // The key and the receipt are prepared above, so only the signing is timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(signer.sign(r));
    state.SetItemsProcessed(state.iterations());
    CloseDatabase();
    AppPaths::setBaseDir(QString());
}
BENCHMARK(BM_SignReceipt)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
