// The history grid over 1,000,000 receipts in an encrypted database: what a cashier waits for, and the
// same statements run by the sqlcipher shell on the same file in the same run, for the ratio.
// Run by hand: bench_datagrid [--benchmark_filter=...]; the shell figures need the sqlcipher package.
//
// The same on an office server, against psql running the same statements in the same run: with the
// server named as tests/support/pg-cluster.sh's env file names it (host, port, user, password),
//   (set -a; . <the cluster's folder>/env; build/bench/bin/bench_datagrid)
// fills the database kelvane_gridbench there once (kept for the next run) and times it.
#include "storage/AppPaths.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/Migrations.h"
#include "storage/Schema.h"
#include "storage/ServerSettings.h"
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
bool g_server = false;
ServerSettings g_settings;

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
    grid->setServerSearchIndex(QString::fromLatin1(ReceiptSearchText()), ReceiptSearchColumns());
    return grid;
}

GridSql::View view(const QString& base = kBase) {
    GridSql::View v;
    v.baseSql = base;
    v.key = QStringLiteral("Id");
    v.server = g_server;
    if (g_server) {
        v.serverSearchIndex = QString::fromLatin1(ReceiptSearchText());
        v.serverSearchColumns = ReceiptSearchColumns();
    }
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

// The first screen's statement takes less than the millisecond that the sqlite shell's timer counts in:
// run many times in one session, the mean of the whole milliseconds comes out at the true time (the
// clock's ticks fall anywhere within each run). psql runs it as often, so both are timed warm, as the
// grid's reader is when the list is read again.
constexpr int kScreenRuns = 20;

// Each statement's time, summed over the statements and averaged over the runs of them all.
struct ShellTimes {
    double mean = -1;  // seconds, or -1 when the shell failed or is not there
    double first = -1; // the first run alone
};

ShellTimes averaged(const QString& output, const QRegularExpression& re, double toSeconds, int perRun,
                    int runs) {
    QList<double> times;
    for (auto it = re.globalMatch(output); it.hasNext();)
        times << it.next().captured(1).toDouble() * toSeconds;
    if (times.size() != perRun * runs)
        return {}; // a failed statement is timed too: no figure rather than a wrong one
    ShellTimes t{0, 0};
    for (int i = 0; i < times.size(); ++i) {
        t.mean += times[i] / runs;
        if (i < perRun)
            t.first += times[i];
    }
    return t;
}

QString repeated(const QStringList& statements, int runs) {
    QString script;
    for (int run = 0; run < runs; ++run)
        for (const QString& s : statements)
            script += QString(s).replace(u'\n', u' ') + QStringLiteral(";\n");
    return script;
}

// The statements' time as psql's timer reports it.
ShellTimes psqlSeconds(const QStringList& statements, int runs) {
    const QString script =
        QStringLiteral("\\o /dev/null\nselect 1;\n\\timing on\n") + repeated(statements, runs);
    QProcess p;
    p.start(QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
             QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), g_settings.host, QStringLiteral("-p"),
             QString::number(g_settings.port), QStringLiteral("-U"), g_settings.user, QStringLiteral("-d"),
             g_settings.database});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        return {};
    static const QRegularExpression re(QStringLiteral("Time: ([0-9.]+) ms"));
    return averaged(QString::fromUtf8(p.readAllStandardOutput()), re, 1e-3, int(statements.size()), runs);
}

// The statements' time as the shell's timer reports it.
ShellTimes shellSeconds(const QStringList& statements, int runs) {
    if (g_server)
        return psqlSeconds(statements, runs);
    static const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    if (shell.isEmpty())
        return {};
    const QString script =
        QStringLiteral("pragma key='") + QString::fromUtf8(CurrentConnectionSettings().key) +
        QStringLiteral("';\nselect count(*) from sqlite_master;\n.output /dev/null\n.timer on\n") +
        repeated(statements, runs);
    QProcess p;
    p.start(shell, {AppPaths::databaseFile()});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(-1);
    static const QRegularExpression re(QStringLiteral("Run Time: real ([0-9.]+)"));
    return averaged(QString::fromUtf8(p.readAllStandardOutput()), re, 1, int(statements.size()), runs);
}

// runs > 1: the figure is the mean of that many runs in one session, first_run_ms the first of them.
void runShell(benchmark::State& state, const QStringList& statements, int runs = 1) {
    for (auto _ : state) {
        const ShellTimes t = shellSeconds(statements, runs);
        if (t.mean < 0) {
            state.SkipWithError("sqlcipher shell missing or failed");
            return;
        }
        state.SetIterationTime(t.mean);
        if (runs > 1)
            state.counters["first_run_ms"] = t.first * 1e3;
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

// The first screen as a cashier asks for it, the yardstick the office's own psql gives.
static void BM_Shell_NewestFirst(benchmark::State& state) {
    runShell(state,
             {QStringLiteral("select %1 from tb_ReceiptMain order by Id desc limit %2")
                  .arg(QStringList(QStringList{QStringLiteral("Id")} + fields()).join(u','))
                  .arg(GridModel::PageSize)},
             kScreenRuns);
}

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
    runShell(state, {inlined(sql, p)}, kScreenRuns);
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
    const QString sql =
        QStringLiteral("select sum(%1)\n").arg(GridSql::fen(QStringLiteral("Total"), g_server)) +
        GridSql::fromFiltered(view(), &p);
    runShell(state, {inlined(sql, p)});
}

#define GRID_BENCH(name)                                                                                     \
    BENCHMARK(name)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)
GRID_BENCH(BM_Grid_FirstScreen);
GRID_BENCH(BM_Grid_FirstScreenAgain);
GRID_BENCH(BM_Shell_FirstScreen);
GRID_BENCH(BM_Shell_NewestFirst);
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

namespace {

int run(int argc, char** argv) {
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseDatabase();
    AppPaths::setBaseDir(QString());
    return 0;
}

// The same million receipts as on the file, made once by the server itself and kept; the search
// index is built after the rows, as a copy to the server builds it.
bool fillServer() {
    try {
        ConnectionSettings admin;
        admin.mode = DbMode::Server;
        admin.server = g_settings;
        admin.server.database = qEnvironmentVariable("database", QStringLiteral("postgres"));
        {
            SqlConnection c(SqlConnection::Role::Setup, admin);
            if (c.query(
                     QStringLiteral("select count(*) from pg_database where datname = 'kelvane_gridbench'"))
                    .rows.value(0)
                    .value(0)
                    .toInt() == 0)
                c.exec("create database kelvane_gridbench");
        }
        ConnectionSettings on;
        on.mode = DbMode::Server;
        on.server = g_settings;
        SqlConnection c(SqlConnection::Role::Setup, on);
        if (c.query(QStringLiteral("select to_regclass('tb_receiptmain') is not null")).rows[0][0].toBool() &&
            c.query(QStringLiteral("select count(*) from tb_ReceiptMain")).rows[0][0].toInt() == kReceipts) {
            fprintf(stderr, "using the %d receipts already on the server\n", kReceipts);
            return true;
        }
        c.exec("drop schema public cascade");
        c.exec("create schema public");
        QString report, error;
        if (!CreateServerSchema(g_settings, false, &report, &error)) {
            fprintf(stderr, "%s\n", qPrintable(error));
            return false;
        }
        QElapsedTimer t;
        t.start();
        c.exec("drop index ix_receiptmain_search");
        c.exec(QStringLiteral(
                   "insert into tb_ReceiptMain (Selected, Status, ReceiptNO, ReceiptDate, Payer, Paytype, "
                   "Reason1, Creator, Total, PrintTimes)\n"
                   "select 0, case when i % 10 = 0 then '作废' else '有效' end, 'NO' || lpad(cast(i as "
                   "text), 6, '0'),\n"
                   "  format('2025-%s-%s %s:%s:00', lpad(cast(1 + i % 12 as text), 2, '0'), lpad(cast(1 + i "
                   "% 28 as text), "
                   "2, '0'), lpad(cast(i % 24 as text), 2, '0'), lpad(cast(i % 60 as text), 2, '0')),\n"
                   "  '交款单位' || (i % 500), case i % 3 when 0 then '现金' when 1 then '转账' else '微信' "
                   "end,\n"
                   "  '培训费', '收款员' || (i % 7), format('%s.%s', (i * 37) % 100000, lpad(cast(i % 100 as "
                   "text), 2, "
                   "'0')), i % 3\n"
                   "from generate_series(1, ?) as i"),
               {kReceipts});
        for (const char* const* statement = ServerSchemaStep(2); *statement; ++statement)
            if (QByteArray(*statement).startsWith("create index"))
                c.exec(*statement);
        c.exec("vacuum analyze tb_ReceiptMain");
        fprintf(stderr, "made %d receipts on the server in %lld ms\n", kReceipts, t.elapsed());
        return true;
    } catch (const DbError& e) {
        fprintf(stderr, "%s\n", qPrintable(e.message()));
        return false;
    }
}

} // namespace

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
    if (qEnvironmentVariableIsSet("host")) {
        g_server = true;
        g_settings = ServerSettings{qEnvironmentVariable("host"), qEnvironmentVariableIntValue("port"),
                                    QStringLiteral("kelvane_gridbench"), qEnvironmentVariable("user"),
                                    QStringLiteral("disable")};
        qputenv("PGPASSWORD", qgetenv("password")); // libpq and psql both take it from here
        WriteServerSettings(DbMode::Server, g_settings);
        return fillServer() ? run(argc, argv) : 1;
    }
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
    return run(argc, argv);
}
