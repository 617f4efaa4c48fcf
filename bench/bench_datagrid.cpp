// The history grid over 1,000,000 receipts in an encrypted database: what a cashier waits for, and the
// same statements run by the sqlcipher shell on the same file in the same run, for the ratio.
// Run by hand: bench_datagrid [--benchmark_filter=...]; the shell figures need the sqlcipher package.
#include "storage/AppPaths.h"
#include "storage/Database.h"
#include "storage/Schema.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/GridModel.h"
#include "toolkit/grid/GridSql.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kReceipts = 1000000;
const QString kBase = QStringLiteral("select * from tb_ReceiptMain");

QList<GridColumn> columns() {
    QList<GridColumn> c;
    c << GridColumn{QStringLiteral("Check"), QStringLiteral("Selected"), QString(), 32, true, true};
    for (const char* f : {"ReceiptNO", "ReceiptDate", "Status", "Payer", "Paytype", "Reason1", "Creator"})
        c << GridColumn{QString::fromLatin1(f), QString::fromLatin1(f), QString::fromLatin1(f)};
    GridColumn total{QStringLiteral("Total"), QStringLiteral("Total"), QStringLiteral("Total")};
    total.kind = GridColumn::Kind::Amount;
    c << total;
    return c;
}

std::unique_ptr<DataGrid> makeGrid() {
    auto grid = std::make_unique<DataGrid>();
    grid->setObjectName(QStringLiteral("tvList"));
    grid->setColumns(columns());
    grid->setKeyField(QStringLiteral("Id"));
    return grid;
}

GridSql::View view(const QString& base = kBase) {
    GridSql::View v;
    v.baseSql = base;
    v.key = QStringLiteral("Id");
    for (const GridColumn& c : columns())
        if (!c.check)
            v.searchFields << GridSql::Field{c.field, c.kind == GridColumn::Kind::Amount
                                                          ? GridSql::FieldKind::Amount
                                                          : GridSql::FieldKind::Text};
    return v;
}

QStringList fields() {
    QStringList f;
    for (const GridColumn& c : columns())
        if (!c.check)
            f << c.field;
    return f;
}

// The shell has no bound values: the values go in as quoted literals, in order.
QString inlined(const QString& sql, const SqlParams& params) {
    QString out;
    int next = 0;
    for (const QChar ch : sql) {
        if (ch == u'?' && next < params.size()) {
            const QVariant& v = params[next++];
            out += v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong
                       ? v.toString()
                       : u'\'' + v.toString().replace(u'\'', QStringLiteral("''")) + u'\'';
        } else {
            out += ch;
        }
    }
    return out;
}

// Seconds of the statements as the shell's timer reports them, or -1 when the shell is not there.
double shellSeconds(const QStringList& statements) {
    static const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    if (shell.isEmpty())
        return -1;
    QString script =
        QStringLiteral("pragma key='") + QString::fromUtf8(CurrentConnectionSettings().key) +
        QStringLiteral("';\nselect count(*) from sqlite_master;\n.output /dev/null\n.timer on\n");
    for (const QString& s : statements)
        script += QString(s).replace(u'\n', u' ') + QStringLiteral(";\n");
    QProcess p;
    p.start(shell, {AppPaths::databaseFile()});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(-1);
    static const QRegularExpression re(QStringLiteral("Run Time: real ([0-9.]+)"));
    double total = 0;
    int found = 0;
    for (auto it = re.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext(); ++found)
        total += it.next().captured(1).toDouble();
    return found == statements.size() ? total : -1;
}

void runShell(benchmark::State& state, const QStringList& statements) {
    for (auto _ : state) {
        const double s = shellSeconds(statements);
        if (s < 0) {
            state.SkipWithError("sqlcipher shell missing or failed");
            return;
        }
        state.SetIterationTime(s);
    }
}

template <typename F> void timed(benchmark::State& state, DataGrid& grid, F&& step) {
    QElapsedTimer t;
    t.start();
    step();
    grid.waitForIdle(600000);
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
}

} // namespace

// Opening the list: a new grid, its own read connection (key derivation included), the first screen.
static void BM_Grid_FirstScreen(benchmark::State& state) {
    for (auto _ : state) {
        auto grid = makeGrid();
        auto* model = grid->view()->model();
        QEventLoop loop;
        QObject::connect(model, &QAbstractItemModel::modelReset, &loop, [&] {
            if (model->rowCount() > 0)
                loop.quit();
        });
        QElapsedTimer t;
        t.start();
        grid->bind(kBase);
        loop.exec();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        grid.reset();
    }
}

// The list read again (after a save, or a new date range): the reader is open already.
static void BM_Grid_FirstScreenAgain(benchmark::State& state) {
    auto grid = makeGrid();
    grid->bind(kBase);
    grid->waitForIdle(600000);
    auto* model = grid->view()->model();
    for (auto _ : state) {
        QEventLoop loop;
        auto shown = QObject::connect(model, &QAbstractItemModel::modelReset, &loop, [&] {
            if (model->rowCount() > 0)
                loop.quit();
        });
        QElapsedTimer t;
        t.start();
        grid->bind(kBase);
        loop.exec();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        QObject::disconnect(shown);
        grid->waitForIdle(600000);
    }
}

// Every key of a million rows (exact count, any row reachable) after the first screen.
static void BM_Grid_AllKeys(benchmark::State& state) {
    auto grid = makeGrid();
    for (auto _ : state)
        timed(state, *grid, [&] { grid->bind(kBase); });
}

// A jump to the last row reads one page.
static void BM_Grid_LastRow(benchmark::State& state) {
    auto grid = makeGrid();
    grid->bind(kBase);
    grid->waitForIdle(600000);
    auto* model = static_cast<GridModel*>(grid->view()->model());
    int row = model->rowCount() - 1;
    for (auto _ : state) {
        timed(state, *grid, [&] { model->data(model->index(row, 1)); });
        row -= GridModel::PageSize * 3; // a page not read before
    }
}

// Typing a text that few rows hold: every row is looked at.
static void BM_Grid_Search(benchmark::State& state) {
    auto grid = makeGrid();
    grid->bind(kBase);
    grid->waitForIdle(600000);
    int i = 0;
    for (auto _ : state)
        timed(state, *grid,
              [&] { grid->setSearchText(i++ % 2 ? QStringLiteral("NO09999") : QStringLiteral("NO08888")); });
}

// While searches run and their results arrive (900,000 rows, then 10), the longest time the GUI
// thread could not answer: a timer asks every 5 ms and the largest gap is kept.
static void BM_Grid_GuiGapDuringSearch(benchmark::State& state) {
    auto grid = makeGrid();
    grid->resize(800, 500);
    grid->show();
    grid->bind(kBase);
    grid->waitForIdle(600000);
    qint64 worst = 0;
    QElapsedTimer since;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] { worst = std::max(worst, since.restart()); });
    int i = 0;
    for (auto _ : state) {
        since.start();
        tick.start();
        timed(state, *grid,
              [&] { grid->setSearchText(i++ % 2 ? QStringLiteral("NO09999") : QStringLiteral("有效")); });
        tick.stop();
    }
    state.counters["worst_gap_ms"] = double(worst);
}

// The history window's status filter: a base statement with a bound value, 100,000 rows listed.
static void BM_Grid_StatusFilter(benchmark::State& state) {
    auto grid = makeGrid();
    for (auto _ : state)
        timed(state, *grid,
              [&] { grid->bind(kBase + QStringLiteral(" where Status = ?"), {QStringLiteral("作废")}); });
}

static void BM_Grid_SortAmount(benchmark::State& state) {
    auto grid = makeGrid();
    grid->bind(kBase);
    grid->waitForIdle(600000);
    int i = 0;
    for (auto _ : state)
        timed(state, *grid, [&] {
            grid->sortBy(QStringLiteral("Total"), i++ % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
        });
}

static void BM_Grid_SumAmount(benchmark::State& state) {
    auto grid = makeGrid();
    grid->bind(kBase);
    grid->waitForIdle(600000);
    for (auto _ : state) {
        timed(state, *grid, [&] { grid->setSummary(QStringLiteral("Total"), Summary::Sum); });
        grid->setSummary(QStringLiteral("Total"), Summary::None);
    }
}

static void BM_Shell_FirstScreen(benchmark::State& state) {
    SqlParams p;
    const QString sql = GridSql::firstRows(view(), fields(), GridModel::PageSize, &p);
    runShell(state, {inlined(sql, p)});
}

static void BM_Shell_AllKeys(benchmark::State& state) {
    SqlParams p1, p2;
    const QString first = GridSql::firstRows(view(), fields(), GridModel::PageSize, &p1);
    const QString keys = GridSql::shownKeys(view(), &p2);
    runShell(state, {inlined(first, p1), inlined(keys, p2)});
}

static void BM_Shell_Search(benchmark::State& state) {
    GridSql::View v = view();
    v.searchText = QStringLiteral("NO09999");
    SqlParams p;
    const QString sql = GridSql::firstRows(v, fields(), GridModel::PageSize, &p);
    runShell(state, {inlined(sql, p)});
}

static void BM_Shell_StatusFilter(benchmark::State& state) {
    GridSql::View v = view(kBase + QStringLiteral(" where Status = ?"));
    v.baseParams = {QStringLiteral("作废")};
    SqlParams p1, p2;
    const QString first = GridSql::firstRows(v, fields(), GridModel::PageSize, &p1);
    const QString keys = GridSql::shownKeys(v, &p2);
    runShell(state, {inlined(first, p1), inlined(keys, p2)});
}

static void BM_Shell_SortAmount(benchmark::State& state) {
    GridSql::View v = view();
    v.sort = GridSql::Field{QStringLiteral("Total"), GridSql::FieldKind::Amount};
    v.descending = true;
    SqlParams p;
    const QString sql = GridSql::shownKeys(v, &p);
    runShell(state, {inlined(sql, p)});
}

static void BM_Shell_SumAmount(benchmark::State& state) {
    SqlParams p;
    const QString sql = QStringLiteral("select sum(%1)\n").arg(GridSql::fen(QStringLiteral("Total"))) +
                        GridSql::fromFiltered(view(), &p);
    runShell(state, {inlined(sql, p)});
}

#define GRID_BENCH(name)                                                                                     \
    BENCHMARK(name)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)
GRID_BENCH(BM_Grid_FirstScreen);
GRID_BENCH(BM_Grid_FirstScreenAgain);
GRID_BENCH(BM_Shell_FirstScreen);
GRID_BENCH(BM_Grid_AllKeys);
GRID_BENCH(BM_Shell_AllKeys);
GRID_BENCH(BM_Grid_LastRow);
GRID_BENCH(BM_Grid_Search);
GRID_BENCH(BM_Shell_Search);
GRID_BENCH(BM_Grid_GuiGapDuringSearch);
GRID_BENCH(BM_Grid_StatusFilter);
GRID_BENCH(BM_Shell_StatusFilter);
GRID_BENCH(BM_Grid_SortAmount);
GRID_BENCH(BM_Shell_SortAmount);
GRID_BENCH(BM_Grid_SumAmount);
GRID_BENCH(BM_Shell_SumAmount);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    QString error;
    if (!LayOutDataFolder(dir.path(), false, QString(), &error)) {
        fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    AppPaths::setBaseDir(dir.path());
    // One statement makes the million receipts: every tenth void, amounts with two decimals.
    QElapsedTimer t;
    t.start();
    Db::exec(
        QStringLiteral(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?)\n"
            "insert into tb_ReceiptMain (Selected, Status, ReceiptNO, ReceiptDate, Payer, Paytype, Reason1,"
            " Creator, Total, PrintTimes)\n"
            "select 0, case when i % 10 = 0 then '作废' else '有效' end, printf('NO%06d', i),\n"
            "  printf('2025-%02d-%02d %02d:%02d:00', 1 + i % 12, 1 + i % 28, i % 24, i % 60),\n"
            "  '交款单位' || (i % 500), case i % 3 when 0 then '现金' when 1 then '转账' else '微信' end,\n"
            "  '培训费', '收款员' || (i % 7), printf('%d.%02d', (i * 37) % 100000, i % 100), i % 3\n"
            "from n"),
        {kReceipts});
    Db::exec(QStringLiteral("pragma wal_checkpoint(truncate)"));
    fprintf(stderr, "made %d receipts in %lld ms\n", kReceipts, t.elapsed());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseDatabase();
    AppPaths::setBaseDir(QString());
    return 0;
}
