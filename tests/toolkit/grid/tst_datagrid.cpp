/*
 * Drives DataGrid and its GridModel against a real test database and checks what a user would see:
 * rows, searches, totals, groups, ticks, menus, layouts and error lines. Receipts are generated by
 * rule, so expected counts and sums can be worked out from the row number. The grid reads in the
 * background: a call such as bind, sortBy or setSearchText starts a reading, and waitForIdle must
 * come before the result is compared. Cells arrive by page, so data() on a row not yet read only
 * asks for it, and a second call after waiting gets the text. Each test works in a fresh
 * TestAppFolder.
 */
#include "storage/AppState.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "support/TestSupport.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/GridModel.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Receipt i: number NO000i, every tenth void, payers in turn, amount i fen written as "x.yy".
void insertReceipts(int count) {
    // Receipt 30, for instance, is NO000030, 作废, 甲公司, 0.30, printed twice, dated 2026-01-03. Both
    // branches must produce the same rows, because the expected values below are shared by the two
    // engines. In a fresh table the Id equals the receipt's number, which the tests on keys rely
    // on.
    if (Db::onServer()) {
        Db::exec(
            QStringLiteral(
                "insert into tb_ReceiptMain (ReceiptNO, Status, Payer, Total, PrintTimes, ReceiptDate)\n"
                "select 'NO' || lpad(cast(i as text), 6, '0'), case when i % 10 = 0 then '作废' else '正常' "
                "end,\n"
                "  case i % 3 when 0 then '甲公司' when 1 then '乙公司' else '丙_公司' end,\n"
                "  format('%s.%s', i / 100, lpad(cast(i % 100 as text), 2, '0')), i % 4,\n"
                "  format('2026-01-%s 10:00:00', lpad(cast(1 + i % 28 as text), 2, '0'))\n"
                "from generate_series(1, ?) as i order by i"),
            {count});
        return;
    }
    // SQLite has no generate_series to count on here, so a recursive query counts up; printf does
    // the padding that lpad does above.
    Db::exec(QStringLiteral(
                 "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?)\n"
                 "insert into tb_ReceiptMain (ReceiptNO, Status, Payer, Total, PrintTimes, ReceiptDate)\n"
                 "select printf('NO%06d', i), case when i % 10 = 0 then '作废' else '正常' end,\n"
                 "  case i % 3 when 0 then '甲公司' when 1 then '乙公司' else '丙_公司' end,\n"
                 "  printf('%d.%02d', i / 100, i % 100), i % 4, printf('2026-01-%02d 10:00:00', 1 + i % 28)\n"
                 "from n"),
             {count});
}

// The order fixes the column numbers used below: 0 is the tick column, 1 ReceiptNO, 2 Status, 3
// Payer, 4 Total and 5 PrintTimes. A new column belongs at the end, or those numbers shift.
QList<GridColumn> receiptColumns() {
    QList<GridColumn> c;
    c << GridColumn{QStringLiteral("Check"), QStringLiteral("Selected"), QString(), 32, true, true};
    c << GridColumn{QStringLiteral("ReceiptNO"), QStringLiteral("ReceiptNO"), QStringLiteral("票据号")};
    c << GridColumn{QStringLiteral("Status"), QStringLiteral("Status"), QStringLiteral("状态")};
    c << GridColumn{QStringLiteral("Payer"), QStringLiteral("payer"), QStringLiteral("交款人")};
    GridColumn total{QStringLiteral("Total"), QStringLiteral("Total"), QStringLiteral("金额")};
    // The kind decides sorting and totals: an Amount is text in the table but is compared and
    // summed by value.
    total.kind = GridColumn::Kind::Amount;
    c << total;
    GridColumn times{QStringLiteral("PrintTimes"), QStringLiteral("PrintTimes"), QStringLiteral("打印次数")};
    times.kind = GridColumn::Kind::Integer;
    c << times;
    return c;
}

// The order of the members matters. They are destroyed from last to first, so the grid goes while
// its message service and database folder are still there.
struct Fixture {
    TestAppFolder app;
    FakeMessages messages;
    DataGrid grid;

    explicit Fixture(int rows, const QString& sql = QStringLiteral("select * from tb_ReceiptMain")) {
        // The object name is also the section name in a saved layout, so the layout tests depend
        // on it.
        grid.setObjectName(QStringLiteral("tvList"));
        insertReceipts(rows);
        grid.setColumns(receiptColumns());
        // Ticks and focus are told by this field's value, not by row position.
        grid.setKeyField(QStringLiteral("Id"));
        bind(sql);
    }
    // Starts a reading and waits for it to end, so callers can compare at once. The result is that
    // of bind itself; tests that need the reading still under way call grid.bind directly.
    bool bind(const QString& sql, const SqlParams& params = {}) {
        const bool ok = grid.bind(sql, params);
        grid.waitForIdle();
        return ok;
    }
    GridModel* model() const { return static_cast<GridModel*>(grid.view()->model()); }
    // Asks isHidden rather than isVisible, because several tests never show the grid and a child
    // of an unshown window is not visible. Empty means that no message is up.
    QString message() const {
        auto* line = grid.findChild<QWidget*>(QStringLiteral("gridMessageLine"));
        return line && !line->isHidden() ? grid.findChild<QLabel*>(QStringLiteral("gridMessage"))->text()
                                         : QString();
    }
    // Gives one column of the rows as the grid lists them, after search, sorting and grouping. It
    // goes through forEachShownRow, so it does not depend on which pages the model holds.
    QStringList shown(const QString& column = QStringLiteral("ReceiptNO")) const {
        QStringList out;
        // The cells passed to the callback cover only visible columns without the tick column, so
        // the position is counted the same way: ReceiptNO is 0 and Payer is 2. For a hidden column
        // it stays -1, and value(-1) gives empty texts.
        int at = -1;
        const QList<GridColumn> cols = grid.columns();
        int visibleIndex = 0;
        for (const GridColumn& c : cols) {
            if (!c.visible || c.check)
                continue;
            if (c.name == column)
                at = visibleIndex;
            ++visibleIndex;
        }
        QString error;
        grid.forEachShownRow(
            [&](const QVariantList& cells) {
                out << cells.value(at).toString();
                return true;
            },
            &error);
        return out;
    }
};

// Picks an item of the popup menu that the next right click opens, as a user would.
void chooseFromNextMenu(const QString& text, QStringList* seen) {
    // An open popup runs an event loop of its own and holds up the code that opened it. The pick
    // is therefore queued first and fires inside that loop, so call this before sending the right
    // click. `seen` must live until then.
    QTimer::singleShot(0, [text, seen] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            *seen << a->text();
            if (a->text() == text)
                chosen = a;
        }
        // Triggering an action from code does not close the menu, so it is closed by hand;
        // otherwise the test would hang in its loop.
        menu->close();
        if (chosen)
            chosen->trigger();
    });
}

} // namespace

// QtTest runs the private slots as tests; one ending in _data fills the table of rows for the slot
// of the same name, which then runs once per row.
class TestDataGrid : public QObject {
    Q_OBJECT

private slots:
    // The total count is known as soon as the reading ends, while the cells of a far row are
    // fetched only on request.
    void countsAndPagesOnDemand() {
        Fixture f(3000);
        QCOMPARE(f.grid.rowCount(), 3000);
        QCOMPARE(f.grid.loadedCount(), 3000);
        GridModel* m = f.model();
        QCOMPARE(m->rowCount(), 3000);
        // A deep row is not at hand until asked for; asking reads its page only.
        const QModelIndex last = m->index(2999, 1);
        // This empty answer is also the request for the page; the wait below lets it arrive.
        QVERIFY(m->data(last).toString().isEmpty());
        f.grid.waitForIdle();
        QCOMPARE(m->data(last).toString(), QStringLiteral("NO003000"));
        QCOMPARE(m->data(m->index(0, 1)).toString(), QStringLiteral("NO000001"));
        // Reading every page keeps only a bounded number of them.
        for (int r = 0; r < 3000; r += GridModel::PageSize) {
            m->data(m->index(r, 1));
            f.grid.waitForIdle();
        }
        QVERIFY(m->cachedPageCount() <= GridModel::MaxPages);
        // Row 1499 is receipt 1500, hence 15.00. It is read without waiting, so its page must
        // still be among those kept after the walk.
        QCOMPARE(m->data(m->index(1499, 4)).toString(), QStringLiteral("15.00"));
        // Sorted before the rows came, the list is still counted.
        f.grid.reload();
        // Sorting at once replaces the reading that reload has just started, and the count must
        // not get lost with it.
        f.grid.sortBy(QStringLiteral("Total"), Qt::DescendingOrder);
        QVERIFY(f.grid.waitForIdle());
        QCOMPARE(f.grid.loadedCount(), 3000);
    }

    void searchFilters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        // Every tenth of 1000 receipts is void, which makes 100.
        QTest::newRow("status") << QStringLiteral("作废") << 100;
        QTest::newRow("number") << QStringLiteral("NO0001") << 100; // NO000100 .. NO000199
        QTest::newRow("amount") << QStringLiteral("9.99") << 1;
        // The payer with the underscore belongs to numbers that leave 2 when divided by 3: 2, 5
        // and so on up to 998, which makes 333.
        QTest::newRow("underscore is a letter") << QStringLiteral("丙_") << 333;
        // As a pattern sign it would match all 1000 rows; taken as a letter it matches none.
        QTest::newRow("percent is a letter") << QStringLiteral("%") << 0;
        QTest::newRow("blank shows all") << QStringLiteral("  ") << 1000;
    }
    void searchFilters() {
        QFETCH(QString, text);
        QFETCH(int, rows);
        Fixture f(1000);
        f.grid.setSearchText(text);
        f.grid.waitForIdle();
        // rowCount follows the search while loadedCount stays at what the statement lists. The
        // rows are then read through shown() as well, so the count and the list must agree.
        QCOMPARE(f.grid.rowCount(), rows);
        QCOMPARE(f.grid.loadedCount(), 1000);
        QCOMPARE(int(f.shown().size()), rows);
        f.grid.setSearchText(QString());
        f.grid.waitForIdle();
        QCOMPARE(f.grid.rowCount(), 1000);
    }

    void typingSearchesOnceForTheLastText() {
        Fixture f(1000);
        QLineEdit* box = f.grid.searchBox();
        QCOMPARE(box->placeholderText(), QStringLiteral("从上面显示的数据中查找..."));
        // The spy is set before the first key, so that readings started by half-typed texts are
        // counted too.
        QSignalSpy loaded(&f.grid, &DataGrid::loaded);
        QTest::keyClicks(box, QStringLiteral("NO00099"));
        // The box hands its text to the grid with a delay, so the test waits for it rather than
        // comparing at once.
        QTRY_COMPARE(f.grid.searchText(), QStringLiteral("NO00099"));
        f.grid.waitForIdle();
        QCOMPARE(f.grid.rowCount(), 10);
        // Older texts were superseded before they were read.
        QVERIFY(loaded.count() <= 2);
        // A read replaced before it ends never shows.
        f.grid.setSearchText(QStringLiteral("作废"));
        f.grid.setSearchText(QStringLiteral("NO00001"));
        f.grid.waitForIdle();
        // The text fits NO000010 to NO000019. NO000001 is not among them, since it has one more
        // zero before the 1. A result of 100 would mean that the replaced search for 作废 had come
        // through.
        QCOMPARE(f.grid.rowCount(), 10);
        QCOMPARE(f.shown().first(), QStringLiteral("NO000010"));
    }

    void searchOnlyInVisibleColumns() {
        Fixture f(100);
        f.grid.setSearchText(QStringLiteral("甲公司"));
        f.grid.waitForIdle();
        // Numbers divisible by 3 up to 100 make 33 rows.
        QCOMPARE(f.grid.rowCount(), 33);
        // Hiding the column must run the search again by itself; no other column holds that text,
        // so nothing is left.
        f.grid.setColumnVisible(QStringLiteral("Payer"), false);
        f.grid.waitForIdle();
        QCOMPARE(f.grid.rowCount(), 0);
    }

    void amountsSortAsNumbers() {
        TestAppFolder app;
        FakeMessages messages;
        // "9.5" and "3" are hand-edited shapes that still sort by value.
        for (const char* t : {"10.00", "9.00", "100.00", "2.50", "-1.00", "9.5", "3"})
            Db::exec(QStringLiteral("insert into tb_ReceiptMain (ReceiptNO, Total) values (?, ?)"),
                     {QString::fromLatin1(t), QString::fromLatin1(t)});
        DataGrid grid;
        grid.setColumns(receiptColumns());
        QVERIFY(grid.bind(QStringLiteral("select * from tb_ReceiptMain")));
        grid.sortBy(QStringLiteral("Total"), Qt::AscendingOrder);
        grid.waitForIdle();
        QStringList order;
        QString error;
        QVERIFY(grid.forEachShownRow(
            [&](const QVariantList& cells) {
                order << cells.value(0).toString();
                return true;
            },
            &error));
        QCOMPARE(order, QStringList({"-1.00", "2.50", "3", "9.00", "9.5", "10.00", "100.00"}));
        grid.sortBy(QStringLiteral("Total"), Qt::DescendingOrder);
        grid.waitForIdle();
        GridModel* m = static_cast<GridModel*>(grid.view()->model());
        // The first call asks for the page in its new order and the one after the wait reads it,
        // which checks the model's path as well as that of forEachShownRow.
        m->data(m->index(0, 4));
        grid.waitForIdle();
        QCOMPARE(m->data(m->index(0, 4)).toString(), QStringLiteral("100.00"));
        QCOMPARE(grid.sortColumn(), QStringLiteral("Total"));
    }

    void summaries_data() {
        QTest::addColumn<QString>("column");
        // The summary travels as an int and is turned back in the test, so the table needs no type
        // registration for the enum.
        QTest::addColumn<int>("summary");
        QTest::addColumn<QString>("text");
        // 1 to 2000 fen: sum 2001000 fen; binary floating point would not land on the fen here.
        QTest::newRow("sum") << "Total" << int(Summary::Sum) << QStringLiteral("合计：20010.00");
        // 2001000 fen over 2000 rows is 1000.5 fen, which is rounded up to 10.01.
        QTest::newRow("average") << "Total" << int(Summary::Average) << QStringLiteral("平均值：10.01");
        QTest::newRow("min") << "Total" << int(Summary::Min) << QStringLiteral("最小值：0.01");
        QTest::newRow("max") << "Total" << int(Summary::Max) << QStringLiteral("最大值：20.00");
        QTest::newRow("count") << "ReceiptNO" << int(Summary::Count) << QStringLiteral("计数：2000");
        // Numbers padded to one length sort as text in their numeric order, so the greatest text
        // is the last receipt.
        QTest::newRow("text max") << "ReceiptNO" << int(Summary::Max) << QStringLiteral("最大值：NO002000");
        // The print times run 1, 2, 3, 0 over and over: 500 rounds of 6 make 3000.
        QTest::newRow("integer sum") << "PrintTimes" << int(Summary::Sum) << QStringLiteral("合计：3000");
    }
    void summaries() {
        QFETCH(QString, column);
        QFETCH(int, summary);
        QFETCH(QString, text);
        Fixture f(2000);
        f.grid.setSummary(column, Summary(summary));
        f.grid.waitForIdle();
        QCOMPARE(f.grid.summaryText(column), text);
        QCOMPARE(f.grid.summary(column), Summary(summary));
    }

    // A total covers the rows that the search leaves, not the whole statement.
    void sumFollowsSearchAndIsExact() {
        TestAppFolder app;
        FakeMessages messages;
        // 0.10 + 0.20 + ... summed as doubles drifts; in fen it is exact.
        Db::exec(
            QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000)\n"
                           "insert into tb_ReceiptMain (ReceiptNO, Total)\n"
                           "select 'A' || i, case i % 3 when 0 then '0.10' when 1 then '0.20'"
                           " else '0.30' end from n"));
        DataGrid grid;
        grid.setColumns(receiptColumns());
        // Set before the first bind here, unlike in summaries(), so a total chosen early must be
        // worked out along with the first reading.
        grid.setSummary(QStringLiteral("Total"), Summary::Sum);
        QVERIFY(grid.bind(QStringLiteral("select * from tb_ReceiptMain")));
        grid.waitForIdle();
        // 1000 rows each of 0.10, 0.20 and 0.30 make 100, 200 and 300.
        QCOMPARE(grid.summaryText(QStringLiteral("Total")), QStringLiteral("合计：600.00"));
        grid.setSearchText(QStringLiteral("0.3"));
        grid.waitForIdle();
        // Only the 1000 rows of 0.30 contain the text; the numbers A1 to A3000 have no point and
        // cannot match.
        QCOMPARE(grid.summaryText(QStringLiteral("Total")), QStringLiteral("合计：300.00"));
        // Sum is no summary for a text column.
        grid.setSummary(QStringLiteral("ReceiptNO"), Summary::Sum);
        QCOMPARE(grid.summary(QStringLiteral("ReceiptNO")), Summary::None);
    }

    void groupRowsAndCounts() {
        Fixture f(1000);
        f.grid.groupBy(QStringLiteral("Status"));
        f.grid.waitForIdle();
        GridModel* m = f.model();
        QVERIFY(m->grouped());
        // At the top level a grouped model counts groups; the rows of a group are counted under
        // the group's own index. The grid's rowCount goes on counting receipts.
        QCOMPARE(m->rowCount(), 2);
        QCOMPARE(m->data(m->index(0, 0)).toString(), QStringLiteral("状态：作废（100）"));
        QCOMPARE(m->data(m->index(1, 0)).toString(), QStringLiteral("状态：正常（900）"));
        QCOMPARE(m->rowCount(m->index(1, 0)), 900);
        QCOMPARE(f.grid.rowCount(), 1000);
        // Rows come group after group, in the base order within a group.
        const QStringList rows = f.shown();
        QCOMPARE(rows.first(), QStringLiteral("NO000010"));
        // The 100 void rows take places 0 to 99, so place 100 is the first row of the second
        // group.
        QCOMPARE(rows.at(100), QStringLiteral("NO000001"));
        // A row inside a group needs that group's index as its parent; without it the same numbers
        // would point at a group.
        const QModelIndex child = m->index(0, 1, m->index(1, 0));
        m->data(child);
        f.grid.waitForIdle();
        QCOMPARE(m->data(child).toString(), QStringLiteral("NO000001"));
        // Grouped and searched together.
        f.grid.setSearchText(QStringLiteral("NO00001"));
        f.grid.waitForIdle();
        // NO000010 to NO000019 are found: the first is void and the other nine are not, so both
        // groups remain.
        QCOMPARE(m->rowCount(), 2);
        QCOMPARE(m->data(m->index(0, 0)).toString(), QStringLiteral("状态：作废（1）"));
        f.grid.clearGrouping();
        f.grid.waitForIdle();
        QVERIFY(!m->grouped());
        // The search is still on after the grouping goes, hence 10 rows and not 1000.
        QCOMPARE(m->rowCount(), 10);
    }

    void ticks() {
        // Listed from 50 down to 1, so that key order and list order differ and a mix-up would
        // show.
        Fixture f(50, QStringLiteral("select * from tb_ReceiptMain order by Id desc"));
        f.grid.setTicked(3, true);
        f.grid.setTicked(40, true);
        // Ticking the same key twice must count once.
        f.grid.setTicked(3, true);
        QCOMPARE(f.grid.tickedKeys(), QList<qint64>({40, 3})); // the base statement's order
        f.grid.invertTicks();
        // Turning round 2 ticks among 50 rows leaves 48.
        QCOMPARE(f.grid.tickedCount(), 48);
        QVERIFY(!f.grid.isTicked(40) && f.grid.isTicked(41));

        // The search hides rows but keeps ticks; tick-all also ticks the hidden rows.
        f.grid.setSearchText(QStringLiteral("NO00000"));
        f.grid.waitForIdle();
        QCOMPARE(f.grid.rowCount(), 9);
        QCOMPARE(f.grid.tickedCount(), 48);
        f.grid.clearTicks();
        f.grid.tickAll();
        QCOMPARE(f.grid.tickedKeys().size(), 50);
        QCOMPARE(f.grid.tickedKeys().first(), 50);
        // Unticking 50 and forgetting 49 leaves the keys 48 to 1. The forgotten row also leaves
        // loadedCount, while the merely unticked one stays in it.
        f.grid.setTicked(50, false);
        f.grid.forgetKeys({49});
        QCOMPARE(f.grid.tickedKeys().size(), 48);
        QCOMPARE(f.grid.tickedKeys().first(), 48);
        QCOMPARE(f.grid.loadedCount(), 49);
        // A forgotten row stays unticked whichever way the ticks turn.
        f.grid.invertTicks();
        QVERIFY(!f.grid.isTicked(49));
        // 49 rows are still listed, 48 of them ticked, so the turn leaves only 50. A count that
        // still included the forgotten row would give 2.
        QCOMPARE(f.grid.tickedKeys(), QList<qint64>({50}));
        QCOMPARE(f.grid.tickedCount(), 1);

        // Every reading starts without ticks.
        f.grid.reload();
        f.grid.waitForIdle();
        QVERIFY(f.grid.tickedKeys().isEmpty());
        QVERIFY(!f.grid.isTicked(1));
    }

    // Focus and ticks are separate: a click on the tick column reports the cell and moves the
    // focus, and the tick is left to whoever listens to cellClicked.
    void clickFocusesWithoutTicking() {
        Fixture f(30);
        f.grid.resize(600, 400);
        f.grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
        f.grid.waitForIdle();
        auto* view = f.grid.view();
        QSignalSpy clicked(&f.grid, &DataGrid::cellClicked);
        const QRect cell = view->visualRect(f.model()->index(2, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(clicked.count(), 1);
        // Row 2 is the third receipt and so key 3; the click also gives the field name of the
        // column, not its caption.
        QCOMPARE(clicked.first().at(0).toLongLong(), 3);
        QCOMPARE(clicked.first().at(1).toString(), QStringLiteral("Selected"));
        QCOMPARE(f.grid.focusedKey(), 3);
        QVERIFY(!f.grid.isTicked(3));
        // Field names are found whatever their case, and the next line reads a field that is not a
        // column of the grid at all.
        QCOMPARE(f.grid.focusedValue(QStringLiteral("receiptno")), QStringLiteral("NO000003"));
        QCOMPARE(f.grid.focusedValue(QStringLiteral("ReceiptDate")), QStringLiteral("2026-01-04 10:00:00"));
        QString told;
        // This form does not wait for the row but calls back once the value is there, hence the
        // QTRY below.
        f.grid.requestFocusedValue(QStringLiteral("ReceiptDate"), &f.grid,
                                   [&](const QString& v) { told = v; });
        QTRY_COMPARE(told, QStringLiteral("2026-01-04 10:00:00"));
        // The arrow keys in the search box walk the rows.
        QTest::keyClick(f.grid.searchBox(), Qt::Key_Down);
        QCOMPARE(f.grid.focusedKey(), 4);

        // The focused row survives a new reading while it is listed, and goes when it is not.
        f.grid.reload();
        f.grid.waitForIdle();
        QCOMPARE(f.grid.focusedKey(), 4);
        QVERIFY(f.bind(QStringLiteral("select * from tb_ReceiptMain where Id > 10")));
        // Key 4 is not in the new list, so the focus falls to its first row, key 11.
        QCOMPARE(f.grid.focusedKey(), 11);
    }

    void headerAndFooter() {
        Fixture f(30);
        f.grid.resize(700, 400);
        f.grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
        QHeaderView* header = f.grid.header();
        // Clicks the middle of a section, because near its edges a press would begin a resize. The
        // section is given by its logical number, so the helper still hits the right one after
        // columns have moved.
        auto clickHeader = [&](int logical) {
            const int x = header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2;
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
            f.grid.waitForIdle();
        };
        clickHeader(4);
        QCOMPARE(f.grid.sortColumn(), QStringLiteral("Total"));
        QCOMPARE(f.grid.sortOrder(), Qt::AscendingOrder);
        clickHeader(4);
        QCOMPARE(f.grid.sortOrder(), Qt::DescendingOrder);
        // Had this click been taken as a sort, the name and the descending order checked next
        // would have changed.
        clickHeader(0); // the tick column does not sort
        QCOMPARE(f.grid.sortColumn(), QStringLiteral("Total"));
        QCOMPARE(f.shown().first(), QStringLiteral("NO000030"));

        // Dragged anywhere, the tick column comes back to the front.
        header->moveSection(0, 3);
        header->moveSection(2, 0);
        QCOMPARE(header->visualIndex(0), 0);
        QCOMPARE(f.grid.columns().first().name, QStringLiteral("Check"));

        QStringList seen;
        const QPoint status(header->sectionViewportPosition(2) + 5, header->height() / 2);
        // Must come before the event is sent, since sendEvent does not return while the menu is
        // open.
        chooseFromNextMenu(QStringLiteral("按此列分组"), &seen);
        QContextMenuEvent onHeader(QContextMenuEvent::Mouse, status, header->viewport()->mapToGlobal(status));
        QApplication::sendEvent(header->viewport(), &onHeader);
        QCOMPARE(seen, QStringList({"升序排序", "降序排序", "清除排序", "按此列分组", "取消分组",
                                    "显示/隐藏列", "最佳宽度"}));
        // The menu entry was really triggered, not only listed: the group column has changed.
        QCOMPARE(f.grid.groupColumn(), QStringLiteral("Status"));

        auto* footer = f.grid.findChild<QWidget*>(QStringLiteral("gridFooter"));
        QVERIFY(footer);
        // The footer has its own coordinates, so the left edge of the rows' viewport is first
        // taken into the grid, then into the footer, and the position of the Total section is
        // added. The extra 5 pixels land inside it.
        const int x = f.grid.view()->viewport()->mapTo(&f.grid, QPoint(0, 0)).x() - footer->x() +
                      header->sectionViewportPosition(4) + 5;
        seen.clear();
        chooseFromNextMenu(QStringLiteral("合计"), &seen);
        QContextMenuEvent onFooter(QContextMenuEvent::Mouse, QPoint(x, 5), footer->mapToGlobal(QPoint(x, 5)));
        QApplication::sendEvent(footer, &onFooter);
        QCOMPARE(seen, QStringList({"无", "合计", "最小值", "最大值", "计数", "平均值"}));
        f.grid.waitForIdle();
        // 1 to 30 fen add up to 465 fen; the grouping chosen above does not change the total.
        QCOMPARE(f.grid.summaryText(QStringLiteral("Total")), QStringLiteral("合计：4.65"));
    }

    // A total is never cut short: its column grows when the sum arrives, and 最佳宽度 counts it.
    void footerTotalsShowWhole() {
        Fixture f(3);
        // Written behind the grid's back after its reading; the summary set below is read afresh
        // and sees it. Three times 999999999.99 makes the long text that the column has to hold.
        Db::exec("update tb_ReceiptMain set Total = '999999999.99'");
        f.grid.resize(700, 400);
        f.grid.show();
        QHeaderView* header = f.grid.header();
        const int total = 4;
        // Too narrow on purpose, so that only growing the column can satisfy the check.
        header->resizeSection(total, 60);
        f.grid.setSummary(QStringLiteral("Total"), Summary::Sum);
        f.grid.waitForIdle();
        const QString text = f.grid.summaryText(QStringLiteral("Total"));
        QCOMPARE(text, QStringLiteral("合计：2999999999.97"));
        auto* footer = f.grid.findChild<QWidget*>(QStringLiteral("gridFooter"));
        // The text in the footer's own font plus 16 pixels of room around it.
        const int needed = footer->fontMetrics().horizontalAdvance(text) + 16;
        QVERIFY2(header->sectionSize(total) >= needed,
                 qPrintable(QString::number(header->sectionSize(total))));
        // Narrowed again, so that bestFitColumn is tested by itself and not through the width left
        // from before.
        header->resizeSection(total, 60);
        f.grid.bestFitColumn(QStringLiteral("Total"));
        QVERIFY(header->sectionSize(total) >= needed);
    }

    void failedBindKeepsWhatWasShown_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("unknown table") << QStringLiteral("select * from tb_Nothing");
        // The grid takes a single select only. These two rows would empty the table if they got
        // through, which the count at the end of the test would show.
        QTest::newRow("not a select") << QStringLiteral("delete from tb_ReceiptMain");
        QTest::newRow("two statements")
            << QStringLiteral("select * from tb_ReceiptMain; delete from tb_ReceiptMain");
    }
    void failedBindKeepsWhatWasShown() {
        QFETCH(QString, sql);
        Fixture f(20);
        // Starts from an empty record, so the check below on message boxes covers this bind alone.
        f.messages.clear();
        QSignalSpy failed(&f.grid, &DataGrid::readFailed);
        // Its result is not looked at; the test judges by the signal, the message line and the
        // rows that stay.
        f.bind(sql);
        QCOMPARE(failed.count(), 1);
        QVERIFY2(f.message().startsWith(QStringLiteral("读取失败：")), qPrintable(f.message()));
        QCOMPARE(f.messages.shown.size(), 0);
        QCOMPARE(f.grid.rowCount(), 20);
        QCOMPARE(f.model()->data(f.model()->index(19, 1)).toString(), QStringLiteral("NO000020"));
        // Asked of the database directly, since the grid would still show its old rows even if the
        // delete had run.
        QCOMPARE(ScalarText(QStringLiteral("select count(*) from tb_ReceiptMain")), QStringLiteral("20"));
        // A statement that reads again puts the message away.
        QVERIFY(f.bind(QStringLiteral("select * from tb_ReceiptMain where Id <= 5")));
        QCOMPARE(f.grid.rowCount(), 5);
        QCOMPARE(f.message(), QString());
    }

    // A read that fails is told once in the grid's own line, however often the rows are painted or
    // looked at, and 重试 reads again once the cause is gone.
    void readFailureIsToldOnceAndRetried_data() {
        QTest::addColumn<int>("cause");
        QTest::addColumn<int>("trigger");
        QTest::addColumn<QString>("told");
        // The test body compares plain numbers, so the order here counts: cause 0 drops the table
        // and 1 changes the key; trigger 0 reads again, 1 asks for a deep page and 2 sets a total.
        enum { Dropped, WrongKey };
        enum { Reload, DeepPage, Summary };
        // Each engine's own words for a table that is gone; a server has no file key to get wrong.
        const QString gone =
            TestingOnServer() ? QStringLiteral("does not exist") : QStringLiteral("no such table");
        QTest::newRow("table dropped, read again") << int(Dropped) << int(Reload) << gone;
        QTest::newRow("table dropped, a page not yet read") << int(Dropped) << int(DeepPage) << gone;
        QTest::newRow("table dropped, a total") << int(Dropped) << int(Summary) << gone;
        if (!TestingOnServer())
            QTest::newRow("wrong key")
                << int(WrongKey) << int(Reload) << "数据库文件已损坏，或数据库密码不正确。";
    }
    void readFailureIsToldOnceAndRetried() {
        QFETCH(int, cause);
        QFETCH(int, trigger);
        QFETCH(QString, told);
        Fixture f(600);
        f.grid.setSummary(QStringLiteral("ReceiptNO"), Summary::Count); // a second read to fail alongside
        // A copy can be dropped and made again from the receipts, which stay whole for the retry.
        Db::exec("create table tb_GridCopy as select * from tb_ReceiptMain");
        // Kept so that the right key can be put back before 重试; without an entry in the settings
        // the default key is the one in use.
        const QString key = ConfigReadString(QStringLiteral("DBKey"), DefaultDatabaseKey());
        QVERIFY(f.bind(QStringLiteral("select * from tb_GridCopy")));
        f.grid.resize(700, 400);
        f.grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
        GridModel* m = f.model();
        const QModelIndex deep = m->index(599, 1);
        // For the other triggers the deep page is read now, so that looking at it later needs no
        // reading. For the deep page trigger it stays unread, and asking for it is what fails.
        if (trigger != 1) {
            m->data(deep);
            QVERIFY(f.grid.waitForIdle());
        }
        // Set only after the preparations, so it counts failures from the broken table or key
        // alone.
        QSignalSpy failed(&f.grid, &DataGrid::readFailed);

        if (cause == 0)
            Db::exec("drop table tb_GridCopy");
        else
            QVERIFY(ConfigWriteString(QStringLiteral("DBKey"), QStringLiteral("not the key")));
        if (trigger == 0)
            f.grid.reload();
        else if (trigger == 1)
            m->data(deep);
        else
            f.grid.setSummary(QStringLiteral("Total"), Summary::Sum);
        QVERIFY(f.grid.waitForIdle());
        // The rows and the count in the footer may both fail in one reading, yet the signal comes
        // once.
        QCOMPARE(failed.count(), 1);
        QVERIFY2(f.message().startsWith(QStringLiteral("读取失败：")) && f.message().contains(told),
                 qPrintable(f.message()));
        QCOMPARE(f.messages.shown.size(), 0);
        for (int i = 0; i < 3; ++i) {
            f.grid.view()->viewport()->repaint();
            m->data(deep);
            // With a wait of 0 this is true only if nothing is being read, so neither painting nor
            // asking for the failed cell has started another try.
            QVERIFY(f.grid.waitForIdle(0)); // nothing read again
        }
        QCOMPARE(failed.count(), 1);
        QCOMPARE(f.grid.rowCount(), 600); // what was shown stays
        // The page that could not be read says so in its cells; in the other cases the old text is
        // still at hand.
        if (trigger == 1)
            QCOMPARE(m->data(deep).toString(), QStringLiteral("读取失败"));

        // The cause is removed first, because the retry has to succeed and take the message away.
        if (cause == 0)
            Db::exec("create table tb_GridCopy as select * from tb_ReceiptMain");
        else
            QVERIFY(ConfigWriteString(QStringLiteral("DBKey"), key));
        auto* retry = f.grid.findChild<QPushButton*>(QStringLiteral("gridRetry"));
        QVERIFY(retry && retry->isVisible());
        QTest::mouseClick(retry, Qt::LeftButton);
        QVERIFY(f.grid.waitForIdle());
        QCOMPARE(f.message(), QString());
        m->data(deep);
        QVERIFY(f.grid.waitForIdle());
        QCOMPARE(m->data(deep).toString(), QStringLiteral("NO000600"));
        // 1 to 600 fen add up to 180300 fen. The total whose reading failed is made up for by the
        // retry without being set again.
        if (trigger == 2)
            QCOMPARE(f.grid.summaryText(QStringLiteral("Total")), QStringLiteral("合计：1803.00"));
        // Still the one failure from before: the retry added none.
        QCOMPARE(failed.count(), 1);
    }

    // A read that would not end on its own (every row compared with every other, 200,000 rows, sorted
    // and summed) is stopped inside the engine by whatever replaces it.
    void slowReadStops_data() {
        QTest::addColumn<int>("end");
        QTest::newRow("a newer statement") << 0;
        QTest::newRow("rows cleared") << 1;
        QTest::newRow("grid destroyed") << 2;
        QTest::newRow("export cancelled") << 3;
    }
    void slowReadStops() {
        QFETCH(int, end);
        // Built by hand instead of with Fixture, because one case destroys the grid in the middle
        // and the sort and total must be set before the bind.
        TestAppFolder app;
        FakeMessages messages;
        insertReceipts(200000);
        auto grid = std::make_unique<DataGrid>();
        grid->setColumns(receiptColumns());
        grid->setSummary(QStringLiteral("Total"), Summary::Sum);
        grid->sortBy(QStringLiteral("Total"), Qt::DescendingOrder);
        // The inner count is never below 0, so no row is filtered out; the condition is there only
        // to make the engine compare rows for a very long time.
        QVERIFY(
            grid->bind(QStringLiteral("select * from tb_ReceiptMain a where (select count(*) from "
                                      "tb_ReceiptMain b where b.Payer = a.Payer and b.Id <> a.Id) >= 0")));
        QSignalSpy failed(grid.get(), &DataGrid::readFailed);
        // Only the export case starts this run, so `run` is null in the others and must not be
        // used there.
        GridRowsRun* run = end == 3 ? grid->readShownRows([](const QVariantList&) { return true; }) : nullptr;
        QTest::qWait(200); // well inside the engine by now
        // Proves that the reading is still going on; without this the cases below could pass on a
        // query that had already ended.
        QVERIFY(!grid->waitForIdle(0));
        switch (end) {
        case 0:
            QVERIFY(grid->bind(QStringLiteral("select * from tb_ReceiptMain where Id <= 10")));
            QVERIFY(grid->waitForIdle());
            QCOMPARE(grid->rowCount(), 10);
            // Sort and total outlive the replaced statement: 1 to 10 fen make 0.55.
            QCOMPARE(grid->summaryText(QStringLiteral("Total")), QStringLiteral("合计：0.55"));
            break;
        case 1:
            grid->clearRows();
            QVERIFY(grid->waitForIdle());
            QCOMPARE(grid->rowCount(), 0);
            break;
        case 2:
            // The destructor has to stop the reading itself; otherwise the test would stay here
            // until the query ended.
            grid.reset();
            break;
        case 3: {
            QSignalSpy done(run, &GridRowsRun::finished);
            run->cancel();
            QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
            // Not completed, yet with an empty error text: this is how a cancel is told from a
            // failure.
            QCOMPARE(done.first().at(0).toBool(), false);
            QCOMPARE(done.first().at(1).toString(), QString());
            break;
        }
        }
        QCOMPARE(failed.count(), 0); // a cancel is no failure
        QCOMPARE(messages.shown.size(), 0);
    }

    // Ticked keys come in the base statement's order also when asked for before that order is read.
    void tickedKeysWaitForTheBaseKeys_data() {
        // 0 leaves the base order, 1 sorts before the new statement is bound and 2 sorts right
        // after it, while its keys are still being read. Each runs in a waiting and a calling-back
        // form.
        QTest::addColumn<int>("order");
        QTest::addColumn<bool>("async");
        for (const bool async : {false, true}) {
            const char* form = async ? ", told later" : ", waited for";
            QTest::newRow(qPrintable(QStringLiteral("base order") + form)) << 0 << async;
            QTest::newRow(qPrintable(QStringLiteral("sorted") + form)) << 1 << async;
            QTest::newRow(qPrintable(QStringLiteral("sorted before the keys came") + form)) << 2 << async;
        }
    }
    void tickedKeysWaitForTheBaseKeys() {
        QFETCH(int, order);
        QFETCH(bool, async);
        // Starts with a short list of ten rows, so that the keys wanted below can only come from
        // the second statement.
        Fixture f(600, QStringLiteral("select * from tb_ReceiptMain where Id > 590"));
        if (order == 1)
            f.grid.sortBy(QStringLiteral("Total"), Qt::AscendingOrder);
        // Calls the grid directly and not f.bind, which would wait and so remove the very gap
        // under test.
        QVERIFY(f.grid.bind(QStringLiteral("select * from tb_ReceiptMain order by Id desc")));
        if (order == 2)
            f.grid.sortBy(QStringLiteral("Total"), Qt::AscendingOrder);
        // Ticks are set before the keys are known, so the grid has to remember "all but 599"
        // rather than a list.
        f.grid.tickAll();
        f.grid.setTicked(599, false);
        QList<qint64> keys;
        if (async) {
            bool told = false;
            f.grid.requestTickedKeys(&f.grid, [&](const QList<qint64>& k) {
                keys = k;
                told = true;
            });
            // The callback must not run inside the request; a caller may rely on its own next
            // lines coming first.
            QVERIFY(!told);
            QTRY_VERIFY(told);
        } else {
            keys = f.grid.tickedKeys();
        }
        QCOMPARE(keys.size(), 599);
        // 599 is missing between the first two, and the order is that of the statement, even when
        // the grid is sorted by amount.
        QCOMPARE(keys.mid(0, 2), QList<qint64>({600, 598}));
        QCOMPARE(keys.last(), 1);
        QVERIFY(f.grid.waitForIdle());
    }

    void boundValuesAndClear() {
        Fixture f(100, QStringLiteral("select * from tb_ReceiptMain where Status = ?"));
        // Bound without a value for its placeholder, the statement lists nothing.
        QCOMPARE(f.grid.rowCount(), 0);
        QVERIFY(f.bind(QStringLiteral("select * from tb_ReceiptMain where Status = ? and Id > ?"),
                       {QStringLiteral("作废"), 50}));
        // Void receipts after 50 are 60, 70, 80, 90 and 100. The search below then has to work
        // together with the bound values and leaves only 70.
        QCOMPARE(f.grid.rowCount(), 5);
        f.grid.setSearchText(QStringLiteral("NO00007"));
        f.grid.waitForIdle();
        QCOMPARE(f.shown(), QStringList({"NO000070"}));
        f.grid.clearRows();
        QCOMPARE(f.grid.rowCount(), 0);
        // 0 stands for no focused row.
        QCOMPARE(f.grid.focusedKey(), 0);
    }

    void forEachShownRowFollowsTheView() {
        Fixture f(30);
        f.grid.setColumnVisible(QStringLiteral("Payer"), false);
        f.grid.setSearchText(QStringLiteral("作废"));
        f.grid.sortBy(QStringLiteral("ReceiptNO"), Qt::DescendingOrder);
        f.grid.waitForIdle();
        QList<QVariantList> rows;
        QString error;
        QVERIFY(f.grid.forEachShownRow(
            [&](const QVariantList& cells) {
                rows << cells;
                return true;
            },
            &error));
        QCOMPARE(rows.size(), 3);
        // The cells come without the tick column and the hidden payer, and the print times as a
        // number: 30 leaves 2 when divided by 4.
        QCOMPARE(rows.first(), QVariantList({"NO000030", "作废", "0.30", 2}));
        QCOMPARE(rows.last().first().toString(), QStringLiteral("NO000010"));
        int seen = 0;
        // The callback says no at the second row, which ends the walk. The result is false but the
        // error stays empty, so a caller can tell its own stop from a failed reading.
        QVERIFY(!f.grid.forEachShownRow([&](const QVariantList&) { return ++seen < 2; }, &error));
        QCOMPARE(seen, 2);
        QVERIFY(error.isEmpty());
    }

    // The grid's reader holds the old file open; a re-key must neither fail for it nor leave the reader's
    // write-ahead log beside the new file.
    void rekeyWhileListed() {
        if (TestingOnServer())
            QSKIP("a server has no file key");
        Fixture f(100);
        f.grid.setSummary(QStringLiteral("Total"), Summary::Sum);
        f.grid.waitForIdle();
        // Rewrites the file without a key while the grid has just been reading from it.
        DecryptSQLite();
        // The flag belongs to the whole process and has to match the file before the next
        // connection opens; the destructor of TestAppFolder sets it back.
        DBPwdEmpty = true;
        QFile file(f.app.dataFile(QStringLiteral("Data.dll")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A plain SQLite file begins with these 15 letters, whereas an encrypted one does not show
        // them.
        QCOMPARE(file.read(15), QByteArray("SQLite format 3"));
        QVERIFY(f.bind(QStringLiteral("select * from tb_ReceiptMain")));
        QCOMPARE(f.grid.rowCount(), 100);
        // 1 to 100 fen make 50.50, so rows and total are both read from the new file.
        QCOMPARE(f.grid.summaryText(QStringLiteral("Total")), QStringLiteral("合计：50.50"));
        QCOMPARE(f.messages.count(QStringLiteral("error")), 0);
    }

    void layoutRoundTrip() {
        Fixture f(10);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tvList.ini"));
        QVERIFY(!f.grid.restoreLayout(file)); // missing file: nothing changes
        // A line of somebody else's in the same section, written before saving, to see that
        // saveLayout keeps it.
        QVERIFY(
            IniWriteString(QStringLiteral("tvList"), QStringLiteral("Note"), QStringLiteral("手写"), file));
        f.grid.setColumnVisible(QStringLiteral("PrintTimes"), false);
        f.grid.sortBy(QStringLiteral("Total"), Qt::DescendingOrder);
        f.grid.groupBy(QStringLiteral("Status"));
        f.grid.setSummary(QStringLiteral("Total"), Summary::Average);
        // moveSection takes visual places, so the logical number of Total is translated first; it
        // lands right behind the tick column.
        f.grid.header()->moveSection(f.grid.header()->visualIndex(4), 1);
        f.grid.header()->resizeSection(2, 160);
        f.grid.waitForIdle();
        QVERIFY(f.grid.saveLayout(file));

        // The interface-text replacement renames captions through the model of the rows it was given.
        QAbstractItemModel* model = f.grid.view()->model();
        QVERIFY(model->setHeaderData(2, Qt::Horizontal, QStringLiteral("票据状态")));
        // The model counts by logical number, where Status is 2, while columns() follows the order
        // on screen, where the moved Total has pushed it to 3.
        QCOMPARE(f.grid.columns().at(3).caption, QStringLiteral("票据状态"));

        // Never bound to a statement: a layout must be usable before rows are there.
        DataGrid other;
        other.setObjectName(QStringLiteral("tvList"));
        other.setColumns(receiptColumns());
        QVERIFY(other.restoreLayout(file));
        QStringList names;
        // Name, a minus sign when hidden, then the width, so one comparison covers order,
        // visibility and size.
        for (const GridColumn& c : other.columns())
            names << c.name + (c.visible ? "" : "-") + QString::number(c.width);
        QCOMPARE(names, QStringList({"Check32", "Total100", "ReceiptNO100", "Status160", "Payer100",
                                     "PrintTimes-100"}));
        QCOMPARE(other.sortColumn(), QStringLiteral("Total"));
        QCOMPARE(other.sortOrder(), Qt::DescendingOrder);
        QCOMPARE(other.groupColumn(), QStringLiteral("Status"));
        QCOMPARE(other.summary(QStringLiteral("Total")), Summary::Average);
        // Lines the grid does not know stay in the file.
        QCOMPARE(IniReadString(QStringLiteral("tvList"), QStringLiteral("Note"), {}, file),
                 QStringLiteral("手写"));
    }

    void damagedLayoutIsSkippedEntryByEntry() {
        Fixture f(10);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tvList.ini"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Unknown, empty and unreadable column names, a sort by the tick column, an unknown group
        // and bad values stand among good entries. Each bad one is to be dropped by itself and the
        // good ones still applied.
        out.write("\xEF\xBB\xBF[tvList]\nColumns=Nothing,Check,,Payer,\xFF\xFE\nSortColumn=Check\n"
                  "GroupColumn=Unknown\ngarbage line\n[tvList.Payer]\nWidth=-5\nVisible=maybe\nSummary=Sum\n"
                  "[tvList.Total]\nWidth=abc\nSummary=Max\n[tvList.Status]\nVisible=0\nWidth=77\n"
                  "[tvList.ReceiptNO]\nVisible=0\n[tvList.PrintTimes]\nVisible=0\n[other]\nColumns=Total\n");
        out.close();
        QVERIFY(f.grid.restoreLayout(file));
        const QList<GridColumn> cols = f.grid.columns();
        QCOMPARE(cols.at(0).name, QStringLiteral("Check"));
        QCOMPARE(cols.at(1).name, QStringLiteral("Payer"));
        // A negative width and an unclear Visible fall back to the defaults, 100 and shown.
        QCOMPARE(cols.at(1).width, 100);
        QVERIFY(cols.at(1).visible);
        QCOMPARE(f.grid.summary(QStringLiteral("Payer")), Summary::None); // no sum of text
        QCOMPARE(f.grid.summary(QStringLiteral("Total")), Summary::Max);
        QVERIFY(f.grid.sortColumn().isEmpty());
        QVERIFY(f.grid.groupColumn().isEmpty());
        f.grid.waitForIdle();
        QCOMPARE(f.grid.rowCount(), 10);
        // The width of Total was unreadable but its summary was not, so the greatest of 1 to 10
        // fen is shown.
        QCOMPARE(f.grid.summaryText(QStringLiteral("Total")), QStringLiteral("最大值：0.10"));

        // A file whose every column is hidden leaves one in view.
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(
            "[tvList]\n[tvList.ReceiptNO]\nVisible=0\n[tvList.Status]\nVisible=0\n[tvList.Payer]\nVisible=0\n"
            "[tvList.Total]\nVisible=0\n[tvList.PrintTimes]\nVisible=0\n");
        out.close();
        QVERIFY(f.grid.restoreLayout(file));
        int visible = 0;
        for (const GridColumn& c : f.grid.columns())
            visible += c.visible && !c.check;
        // The tick column does not count as a column in view, so it is left out of the sum.
        QCOMPARE(visible, 1);
    }
};

// Starts a full application object, which the widgets, menus and mouse events above need.
QTEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
