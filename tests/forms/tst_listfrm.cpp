/*
 * Drives the receipt history window through real clicks, keys and menu actions, and checks the
 * outcome in three places: the rows shown, the global CurrentReceipt, and the database. Each test
 * builds a Fixture, which fills the tables first and then opens the window, so the first load
 * already sees the rows. Message boxes, clock, file dialogs and desktop are replaced by fakes that
 * queue answers and record calls. Actions that make the grid read again are followed by a wait for
 * it to go idle before rows are read. Some tests open further TfrmList windows to see what a new
 * one picks up from stored settings.
 */
#include "forms/history/GridSupport.h"
#include "forms/history/ListFrm.h"
#include "printing/TemplateFiles.h"
#include "receipt/ReceiptMain.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "storage/Migrations.h"
#include "support/ReportFixtures.h"
#include "support/TestSupport.h"
#include "support/WidgetFakes.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/report/ReportLayout.h"
#include "toolkit/report/ReportPreview.h"
#include "toolkit/widgets/WidgetServices.h"
#include "toolkit/xls/XlsReader.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Column positions of the list in the model: 选择, id, 状态, 单据编号, 开票日期 …
enum Col { Selected = 0, Status = 2, ReceiptNO = 3, ReceiptDate = 4 };

// Returns the new row's Id, which tests use as the grid key. Payer is the same for all rows, so a
// search for 甲公司 matches each of them until a test changes it. The order of calls matters more
// than the dates, because the list puts the row inserted last on top.
qint64 addReceipt(const QString& number, const QString& date, const QString& status = StatusValid,
                  const QString& total = QStringLiteral("10.00")) {
    return Db::insert("insert into tb_ReceiptMain(Selected, Status, ReceiptNO, ReceiptDate, Payer, Total, "
                      "PrintTimes) values('0', ?, ?, ?, '甲公司', ?, '0')",
                      {status, number, date, total});
}

// The default clock. The April receipts used by many tests lie outside its day and month, so they
// are listed only because a first start applies no date limit.
const QDateTime May1(QDate(2024, 5, 1), QTime(9, 0));

// Receipts A, B and C of the first three days of April; the list shows them C, B, A.
std::function<void()> threeReceipts(qint64* a, qint64* b, qint64* c) {
    // Copies the three pointers, not the values. The Ids are written when the Fixture constructor
    // runs the callback, so the variables must be declared before the Fixture and hold real Ids
    // only after it is built.
    return [=] {
        *a = addReceipt("A", "2024-04-01 10:00:00");
        *b = addReceipt("B", "2024-04-02 10:00:00");
        *c = addReceipt("C", "2024-04-03 10:00:00");
    };
}

// Owns the surroundings of one window. Members are built in the order app, boxes, clock, so the
// folder and the fakes are in place before the constructor body creates the window.
struct Fixture {
    TestAppFolder app;
    FakeMessages boxes;
    FakeClock clock;
    TfrmList* list = nullptr;

    // The before callback runs after the application folder exists and before the window is
    // created. Rows added later than that are not in the list until it reads again, for example
    // through BindReceipt.
    explicit Fixture(const QDateTime& now = May1, const std::function<void()>& before = {}) : clock(now) {
        CurrentUser =
            TUser{QStringLiteral("1"), QStringLiteral("收款员甲"), QString(), PowerSuperAdmin, StatusValid};
        // CurrentReceipt is a global that outlives a single test, so it is reset here; otherwise a
        // receipt picked by the previous test would still count as current.
        CurrentReceipt = TReceiptMain();
        if (before)
            before();
        list = new TfrmList;
        list->resize(1200, 600);
        list->show();
        idle();
    }
    // The window goes in the destructor body, before the members are destroyed, so it never
    // outlives the fakes and the folder it works with.
    ~Fixture() { delete list; }

    // QVERIFY returns only from the function it stands in. On a timeout the test is marked as
    // failed, but the calling test method carries on with its next line.
    void idle() { QVERIFY(list->tvList->waitForIdle()); }
    QAbstractItemView* view() const { return qobject_cast<QAbstractItemView*>(list->tvList->view()); }
    int rows() { return list->tvList->rowCount(); }
    QString cell(int row, int col) const { return view()->model()->index(row, col).data().toString(); }
    // Reads the receipt numbers from the model in shown order, top row first, so one comparison
    // checks content, filter and sorting together.
    QStringList numbers() {
        QStringList out;
        for (int r = 0; r < rows(); ++r)
            out << cell(r, ReceiptNO);
        return out;
    }
    // Clicks the middle of a cell in viewport coordinates. Row and column must be on display: a
    // cell without a valid rectangle fails the test and no click is sent.
    void click(int row, int col) {
        const QRect r = view()->visualRect(view()->model()->index(row, col));
        QVERIFY(r.isValid());
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, r.center());
    }
    // A full single click comes first, so the row is already current when the double-click
    // arrives. The rectangle is then fetched afresh instead of relying on the one used for the
    // click.
    void doubleClick(int row, int col) {
        click(row, col);
        const QRect r = view()->visualRect(view()->model()->index(row, col));
        QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Tags count from 1 while popupItems counts from 0, so popup(9) triggers popupItems[8].
    // Triggering the action directly means the menu itself is never opened.
    void popup(int tag) { list->popupItems[tag - 1]->trigger(); }
    void quick(QRadioButton* b) {
        QTest::mouseClick(b, Qt::LeftButton);
        idle();
    }
};

} // namespace

// Qt Test runs the private slots as separate tests. They share no window or rows, since each makes
// its own Fixture, but they do share the process-wide globals that the Fixture sets again.
class TestListFrm : public QObject {
    Q_OBJECT

private slots:
    // B is dated 2020 but was inserted after A, and it still comes first: the order follows
    // insertion, not ReceiptDate. The date boxes start at the clock's day and stay enabled
    // although 全部 is checked, unlike after a click on that button.
    void firstStartListsEverythingNewestFirst() {
        Fixture f(May1, [] {
            addReceipt("A", "2024-04-01 10:00:00");
            addReceipt("B", "2020-01-01 10:00:00");
        });
        QCOMPARE(f.numbers(), (QStringList{"B", "A"}));
        QVERIFY(f.list->rbtnAll->isChecked());
        QVERIFY(f.list->dtpBeginDate->isEnabled());
        QCOMPARE(f.list->dtpBeginDate->date(), QDate(2024, 5, 1));
        QCOMPARE(f.list->dtpEndDate->date(), QDate(2024, 5, 1));
        QCOMPARE(f.boxes.shown.size(), 0);
    }

    // The clock stands at 31 March 2024, which makes the previous month shorter than the current
    // one and a leap February. The rows sit one second to either side of the month limits.
    void filtersAndDayBounds() {
        Fixture f(QDateTime(QDate(2024, 3, 31), QTime(12, 0)), [] {
            addReceipt("Jan31", "2024-01-31 23:59:59");
            addReceipt("Feb01", "2024-02-01 00:00:00");
            addReceipt("Feb29", "2024-02-29 23:59:59", StatusVoid);
            addReceipt("Mar01", "2024-03-01 00:00:00");
            addReceipt("Mar31", "2024-03-31 23:59:59");
        });
        // Both ends of the range count whole days: Feb29 at 23:59:59 and Feb01 at 00:00:00 are in,
        // while Jan31 at 23:59:59 and Mar01 at 00:00:00 are out. The click also stores the choice
        // as QuickSelect 2.
        f.quick(f.list->rbtnLastMonth);
        QCOMPARE(f.list->dtpBeginDate->date(), QDate(2024, 2, 1));
        QCOMPARE(f.list->dtpEndDate->date(), QDate(2024, 2, 29));
        QCOMPARE(f.numbers(), (QStringList{"Feb29", "Feb01"}));
        QCOMPARE(ConfigReadInteger("QuickSelect", 0), 2);

        // Index 2 keeps void receipts, 1 valid ones and 0 both. The status filter works on top of
        // the date range, so the two February rows split into one each.
        f.list->setStatusIndex(2);
        f.idle();
        QCOMPARE(f.numbers(), QStringList{"Feb29"});
        QCOMPARE(f.view()->model()->index(0, Status).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(Qt::red));
        f.list->setStatusIndex(1);
        f.idle();
        QCOMPARE(f.numbers(), QStringList{"Feb01"});

        // Status index 1 stays in force while the date choice changes. That is why 全部 later gives
        // 4 rows, without the void Feb29, and index 0 brings back all 5.
        f.quick(f.list->rbtnThisMonth);
        QCOMPARE(f.numbers(), (QStringList{"Mar31", "Mar01"}));
        f.quick(f.list->rbtnToday);
        QCOMPARE(f.numbers(), QStringList{"Mar31"});
        f.quick(f.list->rbtnAll);
        QVERIFY(!f.list->dtpBeginDate->isEnabled());
        QCOMPARE(f.rows(), 4);
        f.list->setStatusIndex(0);
        f.idle();
        QCOMPARE(f.rows(), 5);

        // the next start opens with the stored choice
        TfrmList again;
        QVERIFY(again.tvList->waitForIdle());
        QVERIFY(again.rbtnAll->isChecked());
        // Overwrites the choice that the click on 全部 had stored. The third window then opens on
        // last month, which holds Feb01 and Feb29, hence 2 rows.
        ConfigWriteInteger("QuickSelect", 2);
        TfrmList third;
        QVERIFY(third.tvList->waitForIdle());
        QVERIFY(third.rbtnLastMonth->isChecked());
        QCOMPARE(third.tvList->rowCount(), 2);
    }

    // Rows 0, 1 and 2 hold C, B and A, that is ids[2], ids[1] and ids[0]. A click on the number
    // only moves the current receipt; a click in the tick column does that and toggles the tick.
    void clicksMakeCurrentAndTick() {
        qint64 ids[3];
        Fixture f(May1, threeReceipts(&ids[0], &ids[1], &ids[2]));
        DataGrid* grid = f.list->tvList;
        f.click(1, ReceiptNO); // B
        QCOMPARE(CurrentReceipt.Id, QString::number(ids[1]));
        QCOMPARE(grid->tickedKeys(), QList<qint64>());
        f.click(2, Selected); // A ticked
        f.click(0, Selected); // C ticked
        QCOMPARE(CurrentReceipt.Id, QString::number(ids[2]));
        QCOMPARE(grid->tickedKeys(), (QList<qint64>{ids[2], ids[0]})); // loading order
        f.click(0, Selected);
        QCOMPARE(grid->tickedKeys(), QList<qint64>{ids[0]});

        // Only A is ticked at this point, so inverting leaves C and B.
        f.popup(4); // 反选
        QCOMPARE(grid->tickedKeys(), (QList<qint64>{ids[2], ids[1]}));
        // ticks hidden by the search box still count
        grid->setSearchText(QStringLiteral("zzz"));
        f.idle();
        QCOMPARE(f.rows(), 0);
        // No row passes the search for zzz, yet ticking all reaches all three receipts: the
        // command works on the loaded rows, not on the shown ones.
        f.popup(3); // 全选
        QCOMPARE(grid->tickedKeys(), (QList<qint64>{ids[2], ids[1], ids[0]}));
        // FBatchPrint makes PrintReport work on the ticked receipts instead of the current one.
        // Their Ids arrive in CurrentReceipt.Ids as one comma-separated string, in list order.
        f.list->FBatchPrint = true;
        f.list->PrintReport(true); // the ticked receipts are gathered for the command
        QCOMPARE(CurrentReceipt.Ids.split(','),
                 (QStringList{QString::number(ids[2]), QString::number(ids[1]), QString::number(ids[0])}));
        if (auto* preview = f.list->findChild<ReportPreview*>())
            preview->close();
        f.popup(5); // 取消
        QCOMPARE(grid->tickedKeys(), QList<qint64>());

        // with no row shown there is no current receipt
        QCOMPARE(CurrentReceipt.Id, QStringLiteral("0"));
        // Asking the grid for a column while no row is current must leave the Id at 0, so no
        // command can act on a receipt that is out of sight.
        GetcxGridId(grid, QStringLiteral("ReceiptNO"));
        QCOMPARE(CurrentReceipt.Id, QStringLiteral("0"));
    }

    // The current receipt is the grid's current row however it got there: every command of the window
    // acts on the highlighted row.
    void keyboardMovesTheCurrentReceipt() {
        qint64 a = 0, b = 0, c = 0;
        Fixture f(May1, threeReceipts(&a, &b, &c));
        // The template file has to be on disk before LoadTemplates runs, and both must happen
        // before the preview is requested.
        WriteTemplate(QStringLiteral("收据.fr3"));
        Templates::LoadTemplates();
        f.click(0, ReceiptNO); // C
        QTest::keyClick(f.view(), Qt::Key_Down);
        QCOMPARE(f.list->tvList->focusedKey(), b);
        QCOMPARE(CurrentReceipt.Id, QString::number(b));
        f.popup(1); // 设为作废 from the menu
        QCOMPARE(ColumnTexts("select ReceiptNO from tb_ReceiptMain where Status = ?", {StatusVoid}),
                 QStringList{QStringLiteral("B")});
        // Voiding makes the list read again. The next Down key lands on A only if the focus stayed
        // on B through that reading, so the wait has to come before the key.
        f.idle();

        QTest::keyClick(f.view(), Qt::Key_Down);
        QCOMPARE(f.list->tvList->focusedKey(), a);
        f.list->btnPreview->click();
        auto* preview = f.list->findChild<ReportPreview*>();
        QVERIFY(preview);
        // Collects the text of the first page. It must name A, the row reached by keyboard, and
        // not C, the last row that was clicked with the mouse.
        QString shown;
        for (const ReportPrimitive& p : preview->document().pages.first().primitives)
            shown += p.text;
        QVERIFY2(shown.contains(QLatin1String("A")) && !shown.contains(QLatin1String("C")),
                 qPrintable(shown));
        preview->close();

        QTest::keyClick(f.view(), Qt::Key_PageUp); // back to C
        QCOMPARE(CurrentReceipt.Id, QString::number(c));
        // No answer is queued for the question, and the fake then answers yes, so C is deleted.
        f.popup(9); // 删除所选收据
        f.idle();
        QCOMPARE(f.numbers(), (QStringList{"B", "A"}));
        // the row that is current now is the current receipt
        QCOMPARE(CurrentReceipt.Id, QString::number(f.list->tvList->focusedKey()));
    }

    // Reading the list again keeps the ticks the cashier sees; batch commands take exactly those.
    void ticksSurviveReadingAgain() {
        qint64 a = 0, b = 0, c = 0;
        Fixture f(May1, threeReceipts(&a, &b, &c));
        WriteTemplate(QStringLiteral("收据.fr3"));
        Templates::LoadTemplates();
        DataGrid* grid = f.list->tvList;
        f.click(0, Selected); // C
        f.click(2, Selected); // A
        // D is new and C, which is ticked, disappears behind the window's back. After the reading
        // only A keeps its tick: ticks follow the key and not the row number, and a key that is
        // gone drops out.
        const qint64 d = addReceipt("D", "2024-04-04 10:00:00");
        Db::exec("delete from tb_ReceiptMain where Id = ?", {c});
        f.list->BindReceipt(); // as after a save in the entry tab
        f.idle();
        QCOMPARE(f.numbers(), (QStringList{"D", "B", "A"}));
        QCOMPARE(grid->tickedKeys(), QList<qint64>{a});
        QCOMPARE(f.view()->model()->index(2, Selected).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(f.view()->model()->index(0, Selected).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

        // after 全选 a new receipt comes unticked; a deleted one is not ticked again with its key
        f.popup(3);
        const qint64 e = addReceipt("E", "2024-04-05 10:00:00");
        f.list->BindReceipt();
        f.idle();
        QCOMPARE(grid->tickedKeys(), (QList<qint64>{d, b, a}));
        QVERIFY(!grid->isTicked(e));
        // The count must agree with the key list: D, B and A are ticked, E is not.
        QCOMPARE(grid->tickedCount(), 3);
        f.list->FBatchPrint = true;
        f.list->PrintReport(true);
        auto* preview = f.list->findChild<ReportPreview*>();
        QVERIFY(preview);
        // The receipts may spread over several pages, so the rows of all pages are added up. The
        // sum 3 shows that the batch print took the ticked receipts and left E out.
        int printed = 0;
        for (const ReportPageLayout& page : preview->document().pages)
            printed += int(page.rows.size());
        QCOMPARE(printed, 3);
        preview->close();
    }

    // Another desk stores and voids receipts (its own connection): the list read again keeps the
    // cashier's focused row, ticks and search.
    void changesFromAnotherDeskKeepPlace() {
        qint64 a = 0, b = 0, c = 0;
        Fixture f(May1, threeReceipts(&a, &b, &c));
        // The first click ticks A and focuses it; the second moves the focus to B and leaves the
        // tick on A. Focus and tick thus sit on different rows and can be checked apart.
        f.click(2, Selected);  // A
        f.click(1, ReceiptNO); // B
        f.list->tvList->setSearchText(QStringLiteral("甲公司"));
        f.idle();
        {
            // The second connection lives only in this block. Its changes are committed and the
            // connection is closed before the window reads again.
            SqlConnection other(SqlConnection::Role::Shared, CurrentConnectionSettings());
            other.begin();
            other.exec(
                QStringLiteral("insert into tb_ReceiptMain(Selected, Status, ReceiptNO, ReceiptDate, Payer, "
                               "Total, PrintTimes) values(0, ?, 'D', '2024-04-04 10:00:00', '甲公司', "
                               "'5.00', 0)"),
                {StatusValid});
            other.exec(QStringLiteral("update tb_ReceiptMain set Status = ? where Id = ?"), {StatusVoid, c});
            other.commit();
        }
        // D pushes the others down, so B moves from row 1 to row 2. The focus has to follow its
        // key; if it stayed on the row number it would now be on C.
        f.list->RefreshReceipts();
        f.idle();
        QCOMPARE(f.numbers(), (QStringList{"D", "C", "B", "A"}));
        QCOMPARE(f.cell(1, Status), StatusVoid);
        QCOMPARE(f.list->tvList->focusedKey(), b);
        QCOMPARE(f.list->tvList->tickedKeys(), QList<qint64>{a});
        QCOMPARE(f.list->tvList->searchText(), QStringLiteral("甲公司"));
    }

    // The search box finds a receipt by any shown column; on a server the search is answered from the
    // trigram index, which the composed statement must be able to use.
    void searchFindsByAnyShownColumn() {
        qint64 a = 0, b = 0, c = 0;
        Fixture f(May1, threeReceipts(&a, &b, &c));
        // Only B gets a different payer and a remark, so a match on either text must return B
        // alone.
        Db::exec("update tb_ReceiptMain set Payer = ?, Remark = ? where Id = ?",
                 {QStringLiteral("乙学校财务室"), QStringLiteral("三月 水电费 50%"), b});
        // Lower-case c finds C, so case is ignored. 0% must find only B, whose remark ends in 50%:
        // if the percent sign acted as a wildcard, the 0 in each total of 10.00 would match all
        // three rows.
        const QList<std::pair<QString, QStringList>> cases{
            {QStringLiteral("学校财务"), {"B"}}, {QStringLiteral("水电"), {"B"}},
            {QStringLiteral("c"), {"C"}},        {QStringLiteral("10.00"), {"C", "B", "A"}},
            {QStringLiteral("0%"), {"B"}},       {QStringLiteral("不存在"), {}}};
        for (const auto& [text, expected] : cases) {
            f.list->tvList->setSearchText(text);
            f.idle();
            QVERIFY2(f.numbers() == expected, qPrintable(text + ": " + f.numbers().join(u',')));
        }
        // The rest concerns the query plan of a database server, so it ends here for a local
        // database.
        if (!Db::onServer())
            return;
        // With three rows the planner would prefer to scan the whole table. Turning that off shows
        // whether the index can serve this expression at all.
        Db::exec("set enable_seqscan = off");
        const TQuery plan =
            Db::query(QStringLiteral("explain select Id from tb_ReceiptMain where %1 ilike ? and "
                                     "Payer ilike ?")
                          .arg(QString::fromLatin1(ReceiptSearchText())),
                      {QStringLiteral("%学校%"), QStringLiteral("%学校%")});
        // Restored before the check, because a failing QVERIFY2 leaves the function at once and
        // the setting would stay on the connection.
        Db::exec("reset enable_seqscan");
        // The plan comes back as one text line per row; they are joined so the index name can be
        // found on whichever line it stands.
        QString text;
        for (const QVariantList& row : plan.rows)
            text += row.value(0).toString() + u'\n';
        QVERIFY2(text.contains(QStringLiteral("ix_receiptmain_search")), qPrintable(text));
    }

    void voidAndRestore() {
        // Declared before the Fixture because the callback writes to it while the Fixture is being
        // built.
        qint64 id = 0;
        Fixture f(QDateTime(QDate(2024, 5, 1), QTime(9, 30, 15)),
                  [&] { id = addReceipt("A", "2024-04-01"); });
        f.list->tvList->setSearchText(QStringLiteral("zzz")); // no row, so none is current
        f.idle();
        f.popup(1);
        QCOMPARE(f.boxes.last(), QStringLiteral("请先选择收据"));
        f.list->tvList->setSearchText(QString());
        f.idle();

        f.click(0, ReceiptNO);
        f.popup(1);
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("done"));
        QCOMPARE(f.boxes.last(), QStringLiteral("设置成功，作废单据不允许打印"));
        // VoidDate is taken from the fake clock, 09:30:15, and the receipt's own date does not
        // matter.
        QCOMPARE(ScalarText("select Status || '|' || VoidDate from tb_ReceiptMain where Id = ?", {id}),
                 QStringLiteral("作废|2024-05-01 09:30:15"));
        f.idle();
        QCOMPARE(f.cell(0, Status), StatusVoid);
        f.popup(2);
        QCOMPARE(f.boxes.last(), QStringLiteral("设置成功"));
        // Restoring has to clear VoidDate to null. In SQL, joining text with null gives null, so
        // coalesce turns it into a visible word.
        QCOMPARE(ScalarText("select Status || '|' || coalesce(VoidDate, 'null') from tb_ReceiptMain"),
                 QStringLiteral("有效|null"));
    }

    // Two receipts share the number SAME, so a deletion by number would remove both. Row 0 is
    // OTHER, row 1 the second SAME and row 2 the first.
    void deleteOneByKeyOnly() {
        qint64 first = 0, second = 0;
        Fixture f(May1, [&] {
            first = addReceipt("SAME", "2024-04-01");
            second = addReceipt("SAME", "2024-04-02");
            addReceipt("OTHER", "2024-04-03");
        });
        f.click(1, Selected); // the second SAME: current and ticked
        f.click(2, Selected); // the first SAME: ticked
        // One queued refusal is used up by the next question, so this call deletes nothing and the
        // later one, with the queue empty, goes through.
        f.boxes.answers = {false};
        f.popup(9);
        QCOMPARE(ScalarText("select count(*) from tb_ReceiptMain"), QStringLiteral("3"));

        f.click(1, ReceiptNO); // focus the second SAME again (its tick stays)
        f.popup(9);
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("confirm"));
        QVERIFY(f.boxes.last().startsWith(QStringLiteral("确定要删除吗？")));
        f.idle();
        QCOMPARE(ScalarText("select count(*) from tb_ReceiptMain where Id = ?", {first}),
                 QStringLiteral("1"));
        QCOMPARE(ScalarText("select count(*) from tb_ReceiptMain where Id = ?", {second}),
                 QStringLiteral("0"));
        QCOMPARE(f.numbers(), (QStringList{"OTHER", "SAME"}));
        // The deleted receipt was ticked as well. Its key must leave the ticks, while the tick on
        // its namesake stays although it was not deleted.
        QCOMPARE(f.list->tvList->tickedKeys(), QList<qint64>{first});
        QVERIFY(CurrentReceipt.Id != QString::number(second));
    }

    void deleteAllAsksFirst() {
        Fixture f(May1, [] {
            addReceipt("A", "2024-04-01");
            addReceipt("B", "2024-04-02");
        });
        // Ticks B, so that the later check on CurrentReceipt.Ids can show that deleting everything
        // leaves no ticked Id behind.
        f.click(0, Selected);
        f.boxes.answers = {false};
        f.popup(10);
        QCOMPARE(ScalarText("select count(*) from tb_ReceiptMain"), QStringLiteral("2"));
        f.popup(10);
        f.idle();
        QCOMPARE(ScalarText("select count(*) from tb_ReceiptMain"), QStringLiteral("0"));
        QCOMPARE(f.rows(), 0);
        QCOMPARE(CurrentReceipt.Id, QStringLiteral("0"));
        QCOMPARE(CurrentReceipt.Ids, QString());

        // An empty list has nothing to delete, which is no failure: only the question was shown.
        f.boxes.clear();
        f.popup(10);
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("confirm"));

        // Another program holds the database: one box that says so, and the list stays as it was.
        addReceipt("C", "2024-04-03");
        f.list->BindReceipt();
        f.idle();
        f.boxes.clear();
        {
            // The database is held only inside this block, so the command meets the lock, while
            // the reading checked afterwards runs with it released.
            HeldDatabase held;
            f.popup(10);
        }
        f.idle();
        // The two boxes are the question and then the error; the refusal of the database adds no
        // third one.
        QCOMPARE(f.boxes.shown.size(), 2);
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("error"));
        QVERIFY(f.boxes.last().startsWith(QStringLiteral("全部删除失败\r\n")));
        QVERIFY(f.boxes.last().contains(QStringLiteral("数据库正被另一个程序使用")));
        QCOMPARE(f.rows(), 1);
    }

    void ordinaryUser() {
        Fixture f(May1, [] { addReceipt("A", "2024-04-01"); });
        // Changed after the window was built, so the rights must be looked up at the moment of
        // each action. The same window accepts the double-click once the power is raised below.
        CurrentUser.Power = PowerUser;
        QSignalSpy edit(f.list, &TfrmList::editReceiptRequested);
        f.doubleClick(0, ReceiptNO);
        QCOMPARE(f.boxes.last(), QStringLiteral("只有管理员权限才能删除单据"));
        f.popup(9);
        f.popup(10);
        // One tip each for the double-click, the single deletion and the deletion of all. No
        // confirm box appeared, so the right is checked before the question is asked.
        QCOMPARE(f.boxes.count("tips"), 3);
        QCOMPARE(f.boxes.count("confirm"), 0);
        QCOMPARE(edit.count(), 0);
        QCOMPARE(ScalarText("select count(*) from tb_ReceiptMain"), QStringLiteral("1"));
        f.popup(1); // voiding is for everyone
        QCOMPARE(f.boxes.last(), QStringLiteral("设置成功，作废单据不允许打印"));

        CurrentUser.Power = PowerAdmin;
        f.doubleClick(0, ReceiptNO);
        QCOMPARE(edit.count(), 1);
    }

    void layoutsSavedDeletedRestored() {
        Fixture f(May1, [] { addReceipt("A", "2024-04-01"); });
        const QString file = QDir(AppPaths::gridDir()).filePath("tvList.ini");
        f.popup(8); // the folder made at start goes
        QCOMPARE(f.boxes.last(), QStringLiteral("删除成功"));
        f.popup(8); // and is not there to delete again
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("error"));
        QVERIFY(f.boxes.last().contains(QStringLiteral("DeleteAllcxGridStyle")));

        // The sort order stands in for the whole layout, as it is easy to change and to read back.
        // This save follows the removal of the folder, so saving has to create it again.
        f.list->tvList->sortBy(QStringLiteral("Total"), Qt::DescendingOrder);
        f.popup(6);
        QVERIFY(QFile::exists(file));
        f.popup(8);
        QCOMPARE(f.boxes.last(), QStringLiteral("删除成功"));
        QVERIFY(!QFile::exists(file));
        f.list->tvList->clearSort();
        f.popup(7); // no file: nothing changes
        QCOMPARE(f.list->tvList->sortColumn(), QString());

        // Saved a second time because the file was deleted above. Clearing the sort afterwards
        // affects only this window; the new one must take Total from the file.
        f.list->tvList->sortBy(QStringLiteral("Total"), Qt::DescendingOrder);
        f.popup(6);
        f.list->tvList->clearSort();
        TfrmList next; // restored at creation
        QVERIFY(next.tvList->waitForIdle());
        QCOMPARE(next.tvList->sortColumn(), QStringLiteral("Total"));
    }

    void exportReadsBack() {
        Fixture f(May1, [] {
            addReceipt("No1", "2024-04-01 08:00:00", StatusValid, "1234.50");
            addReceipt("No2", "2024-04-02 08:00:00", StatusVoid, "0.10");
        });
        FakeFileDialogs files;
        FakeDesktop desktop;
        QTemporaryDir out;
        files.answer = out.filePath(QStringLiteral("历史记录导出")); // typed without an ending
        // Choices are positions in the button list: 0 opens the file, 1 its folder, 2 closes the
        // box.
        f.boxes.choices = {0};                                       // 打开
        QTest::mouseClick(f.list->btnExport, Qt::LeftButton);
        QCOMPARE(QFileInfo(files.proposed).fileName(), QStringLiteral("历史记录（导出日期2024-05-01）.xls"));
        QCOMPARE(files.filters.first(), QStringLiteral("Excel (*.xls)"));
        const QString written = files.answer + ".xls";
        QCOMPARE(desktop.opened, QStringList{written});
        // where it went is always said
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.last(), QStringLiteral("已导出到 ") + QDir::toNativeSeparators(written));
        QCOMPARE(f.boxes.lastButtons, (QStringList{"打开", "打开所在文件夹", "关闭"}));
        // the next export starts in the folder used last, and can open that folder
        f.boxes.choices = {1};
        QTest::mouseClick(f.list->btnExport, Qt::LeftButton);
        QCOMPARE(QFileInfo(files.proposed).absolutePath(), out.path());
        QCOMPARE(desktop.opened.last(), out.path());
        // Takes the folder entry off again, so one entry is left, and the size check at the end
        // proves that the failed export opened nothing.
        desktop.opened.removeLast();

        QList<QStringList> rows;
        QString error;
        QVERIFY2(ReadWorkbook(written, &rows, &error), qPrintable(error));
        // One heading row and two receipts in list order, so No2 is row 1 and No1 row 2. The
        // headings start at 状态: the tick and id columns are not exported.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].mid(0, 4), (QStringList{"状态", "单据编号", "开票日期", "交款单位"}));
        QCOMPARE(rows[1].mid(0, 4), (QStringList{"作废", "No2", "2024-04-02 08:00:00", "甲公司"}));
        const int total = int(rows[0].indexOf(QStringLiteral("￥")));
        QVERIFY(total > 0);
        // 1234.50 comes back as 1234.5 because the amount is stored as a number, which keeps no
        // trailing zero.
        QCOMPARE(rows[2][total], QStringLiteral("1234.5"));
        // Debian's python, which has python3-xlrd; a user's own python on PATH may not.
        if (const QString python = QStringLiteral("/usr/bin/python3"); QFile::exists(python)) {
            // the sheet is named after the list; a count is a number
            QProcess p;
            // Prints the sheet name and the cell type of the print count in the first receipt row.
            // In xlrd type 2 is a number, while text would give 1.
            p.start(python, {"-c",
                             "import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); "
                             "c = s.row_values(0).index('打印次数'); print(s.name, s.cell(1, c).ctype)",
                             written});
            QVERIFY(p.waitForFinished(60000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QStringLiteral("历史记录 2"));
        }

        // a folder that cannot be written: a clear message and no file
        files.answer = out.filePath(QStringLiteral("no/such/folder/x.xls"));
        QTest::mouseClick(f.list->btnExport, Qt::LeftButton);
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("error"));
        QVERIFY(!QFile::exists(files.answer));
        QCOMPARE(desktop.opened.size(), 1);
    }

    void printingNotYetAvailable() {
        // No receipts and no template are set up, so both buttons end in a tip. The batch button
        // still leaves FBatchPrint set.
        Fixture f;
        QTest::mouseClick(f.list->btnPrint, Qt::LeftButton);
        QTest::mouseClick(f.list->btnBatchPreview, Qt::LeftButton);
        QCOMPARE(f.boxes.count("tips"), 2);
        QVERIFY(f.list->FBatchPrint);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included here,
// after the class.
QTEST_MAIN(TestListFrm)
#include "tst_listfrm.moc"
