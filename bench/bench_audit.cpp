// What the audit trail costs on an encrypted file: a save with its trail row beside the same save
// without one, and the 操作日志 list over 1,000,000 actions beside the history list over 1,000,000
// receipts, both opened the way their windows open them; the chain walked end to end.
// Run by hand: bench_audit [--benchmark_filter=...].
#include "BenchFolder.h"
#include "forms/entry/EditFrm.h"
#include "forms/history/GridSupport.h"
#include "forms/history/ListFrm.h"
#include "receipt/AmountCapital.h"
#include "receipt/AmountInput.h"
#include "receipt/AuditTrail.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptNo.h"
#include "receipt/ReceiptStore.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "storage/MessageBoxes.h"
#include "storage/Schema.h"
#include "toolkit/grid/DataGrid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kRows = 1000000;

TReceiptMain sample() {
    TReceiptMain r;
    FillReceiptAmount(r, ParseAmountInput(QStringLiteral("88.50")).value, 0);
    r.Status = StatusValid;
    r.Selected = r.PrintTimes = QStringLiteral("0");
    r.Payer = QStringLiteral("新世纪物业公司");
    r.Creator = QStringLiteral("收款员甲");
    return r;
}

// A fresh program folder; false (the benchmark skipped) when it cannot be laid out.
bool freshFolder(benchmark::State& state, QTemporaryDir& dir) {
    if (!FreshBenchFolder(state, dir.path()))
        return false;
    CurrentUser =
        TUser{QStringLiteral("1"), QStringLiteral("收款员甲"), QString(), PowerSuperAdmin, StatusValid};
    return true;
}

void leave() {
    CloseDatabase();
    AppPaths::setBaseDir(QString());
}

// The million rows of both lists, made by the engine itself in one statement each. The trail's seals
// are not a chain here: opening the list does not look at them.
QTemporaryDir* g_big = nullptr;
bool bigFolder(benchmark::State& state) {
    if (g_big) {
        AppPaths::setBaseDir(g_big->path());
        return true;
    }
    g_big = new QTemporaryDir;
    if (!freshFolder(state, *g_big))
        return false;
    Db::Transaction t;
    Db::exec(
        QStringLiteral(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
            "insert into tb_ReceiptMain (Selected, Status, ReceiptNO, ReceiptDate, Payer, Total, PrintTimes) "
            "select 0, '有效', 'N' || i, '2026-12-01 09:00:00', '交款单位' || (i % 5000), '88.50', 0 from n"),
        {kRows});
    Db::exec(
        QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                       "insert into tb_Audit (Id, ActionTime, UserName, PCName, Action, ReceiptId, "
                       "ReceiptNO, Before, After, Detail, Hash) "
                       "select i, '2026-12-01 09:00:00', '收款员甲', 'desk', '新增收据', i, 'N' || i, '', "
                       "'{\"Payer\":\"交款单位\",\"Total\":\"88.50\"}', '', hex(randomblob(32)) from n"),
        {kRows});
    t.commit();
    return true;
}

template <typename Setup>
void firstScreen(benchmark::State& state, Setup&& setUp, const QString& sql, const SqlParams& params) {
    if (!bigFolder(state))
        return;
    for (auto _ : state) {
        auto grid = std::make_unique<DataGrid>();
        setUp(*grid);
        auto* model = grid->view()->model();
        QEventLoop loop;
        QObject::connect(model, &QAbstractItemModel::modelReset, &loop, [&] {
            if (model->rowCount() > 0)
                loop.quit();
        });
        QElapsedTimer t;
        t.start();
        grid->bind(sql, params);
        loop.exec();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        grid->waitForIdle(600000);
    }
}

} // namespace

// A save as the entry window makes it: free number, insert, advance, payer remembered, trail row.
static void BM_Save_WithTrail(benchmark::State& state) {
    QTemporaryDir dir;
    if (!freshFolder(state, dir))
        return;
    for (auto _ : state) {
        TReceiptMain r = sample();
        r.ReceiptNO = NextReceiptNo();
        if (!ReceiptStore::create(r).isDone())
            state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations());
    leave();
}

// The yardstick: the same transaction without the trail row.
static void BM_Save_WithoutTrail(benchmark::State& state) {
    QTemporaryDir dir;
    if (!freshFolder(state, dir))
        return;
    for (auto _ : state) {
        TReceiptMain r = sample();
        r.ReceiptNO = NextReceiptNo();
        Db::Transaction t;
        r.ReceiptNO = ReceiptNumbers::free(r.ReceiptNO);
        benchmark::DoNotOptimize(Db::insert(ReceiptInsertSql(), ReceiptInsertValues(r)));
        ReceiptNumbers::advance();
        if (Db::query(QStringLiteral("select Id from tb_Payer where Name = ? limit 1"), {r.Payer}).isEmpty())
            Db::exec(QStringLiteral("insert into tb_Payer(Name) values(?)"), {r.Payer});
        t.commit();
    }
    state.SetItemsProcessed(state.iterations());
    leave();
}

namespace {
// Every box answered at once and shown nowhere.
class SilentMessages : public MessageService {
public:
    void done(const QString&) override {}
    void error(const QString& text) override { failed = text; }
    bool confirm(const QString&) override { return true; }
    void tips(const QString& text) override { failed = text; }
    QString failed;
};
} // namespace

// 仅保存 as the cashier presses it, beside the open history list that reads itself again: the trail's
// share of a save as the cashier waits for it.
static void BM_SaveClick(benchmark::State& state) {
    QTemporaryDir dir;
    if (!freshFolder(state, dir))
        return;
    SilentMessages boxes;
    SetMessageService(&boxes);
    {
        TfrmList list;
        TfrmEdit edit;
        QObject::connect(&edit, &TfrmEdit::receiptsChanged, &list, &TfrmList::BindReceipt);
        list.show();
        edit.show();
        list.tvList->waitForIdle(60000);
        for (auto _ : state) {
            edit.cbbPayer->setEditText(QStringLiteral("新世纪物业公司"));
            edit.edtTotal->setText(QStringLiteral("1234.56"));
            edit.btnSave->click();
            list.tvList->waitForIdle(60000);
            if (!boxes.failed.isEmpty()) {
                state.SkipWithError(boxes.failed.toUtf8().constData());
                break;
            }
        }
    }
    SetMessageService(nullptr);
    state.SetItemsProcessed(state.iterations());
    leave();
}

static void BM_HistoryList_FirstScreen(benchmark::State& state) {
    HistoryFilter all;
    all.allDates = true;
    SqlParams params;
    const QString sql = HistoryStatement(all, &params);
    firstScreen(
        state, [](DataGrid& g) { SetUpReceiptGrid(&g, true); }, sql, params);
}

static void BM_AuditList_FirstScreen(benchmark::State& state) {
    SqlParams params;
    const QString sql = AuditTrail::Statement({}, &params);
    firstScreen(
        state,
        [](DataGrid& g) {
            QList<GridColumn> columns;
            for (const char* f : {"Id", "ActionTime", "UserName", "PCName", "Action", "ReceiptNO", "Detail"})
                columns << GridColumn{QString::fromLatin1(f), QString::fromLatin1(f), QString::fromLatin1(f)};
            g.setColumns(columns);
            g.setKeyField(QStringLiteral("Id"));
        },
        sql, params);
}

// 删除全部收据 over `range(0)` receipts: each is kept whole in the trail.
static void BM_DeleteAll(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        if (!freshFolder(state, dir))
            return;
        Db::exec(
            QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                           "insert into tb_ReceiptMain (Selected, Status, ReceiptNO, ReceiptDate, Payer, "
                           "Total, PrintTimes) select 0, '有效', 'N' || i, '2026-12-01 09:00:00', "
                           "'交款单位' || (i % 5000), '88.50', 0 from n"),
            {qint64(state.range(0))});
        state.ResumeTiming();
        if (!ReceiptStore::removeAll().isDone())
            state.SkipWithError("delete all failed");
        state.PauseTiming();
        leave();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// 校验日志 over a million rows.
static void BM_Verify(benchmark::State& state) {
    if (!bigFolder(state))
        return;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const Read<AuditTrail::Check> check = AuditTrail::verify();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (!check.ok() || check.value.rows != kRows)
            state.SkipWithError("the walk did not see every row");
    }
}

BENCHMARK(BM_Save_WithTrail)->Unit(benchmark::kMillisecond)->MinTime(3)->Repetitions(3);
BENCHMARK(BM_Save_WithoutTrail)->Unit(benchmark::kMillisecond)->MinTime(3)->Repetitions(3);
BENCHMARK(BM_SaveClick)->Unit(benchmark::kMillisecond)->MinTime(3)->Repetitions(3);
BENCHMARK(BM_DeleteAll)->Arg(100000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryList_FirstScreen)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuditList_FirstScreen)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    leave();
    delete g_big;
    return 0;
}
