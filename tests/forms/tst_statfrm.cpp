/*
 * Tests the statistics window, which turns ticked filters into a query on tb_ReceiptMain and lists
 * the result in a grid. Fixture fills the lookup tables and users, lets the test add receipts
 * through its callback, and only then opens the window at a clock stopped on 2024-05-20. Most
 * checks go through run(), which presses the 统计 button, waits for the grid and returns the receipt
 * numbers. CurrentReceipt, a global, carries the filter values of the last run and is reset for
 * each fixture. Ticks and grid layouts are kept outside the window, so several tests open a second
 * one to see what survives.
 */
#include "forms/stat/StatFrm.h"
#include "receipt/ReceiptMain.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "support/TestSupport.h"
#include "support/WidgetFakes.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/widgets/CheckComboBox.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The defaults let a test name only the fields it is about: a receipt given just a number is
// valid, dated 2024-05-10 and worth 10.00. The text is UTF-8, and the order of the members
// matters, as designated initialisers must follow it.
struct Receipt {
    const char* no;
    const char* date = "2024-05-10 10:00:00";
    const char* payer = "";
    const char* paytype = "";
    const char* reason1 = "";
    const char* reason2 = "";
    const char* creator = "";
    const char* payee = "";
    const char* status = "有效";
    const char* total = "10.00";
};

// The values follow the column list of the statement, which starts with the status, and not the
// order of the struct. A field added to one has to be placed by hand in the other.
void add(const Receipt& r) {
    Db::insert("insert into tb_ReceiptMain(Status, ReceiptNO, ReceiptDate, Payer, Paytype, Reason1, Reason2, "
               "Creator, Payee, Total) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {QString::fromUtf8(r.status), QString::fromUtf8(r.no), QString::fromUtf8(r.date),
                QString::fromUtf8(r.payer), QString::fromUtf8(r.paytype), QString::fromUtf8(r.reason1),
                QString::fromUtf8(r.reason2), QString::fromUtf8(r.creator), QString::fromUtf8(r.payee),
                QString::fromUtf8(r.total)});
}

// A table name cannot be bound to a placeholder, so it is put into the text, while the names
// themselves are bound.
void addNames(const char* table, const QStringList& names) {
    for (const QString& n : names)
        Db::insert(QStringLiteral("insert into %1(Name) values(?)").arg(QLatin1String(table)), {n});
}

// Model columns of the grid: id, 状态, 单据编号 …
enum Col { Status = 1, ReceiptNO = 2 };

const QDateTime May20(QDate(2024, 5, 20), QTime(10, 0));

struct Fixture {
    TestAppFolder app;
    FakeMessages boxes;
    FakeClock clock{May20};
    // Declared last so that the window is destroyed first, while the folder, the boxes and the
    // clock still stand. It is a pointer because it can be made only after the tables are filled,
    // and because open() replaces it.
    std::unique_ptr<TfrmStat> stat;

    explicit Fixture(const std::function<void()>& before = {}) {
        CurrentUser =
            TUser{QStringLiteral("1"), QStringLiteral("收款员甲"), QString(), PowerSuperAdmin, StatusValid};
        // The global outlives a single test, so filter values left by an earlier one are cleared
        // here.
        CurrentReceipt = TReceiptMain();
        // The window does not list names in the order they are added: 乙公司, added second, comes
        // first in its list. Tests that rely on the first entry or on the joined order depend on
        // that.
        addNames("tb_Payer", {"甲公司", "乙公司"});
        addNames("tb_Paytype", {"现金", "转账", "支票", "现金支票"});
        addNames("tb_Reason1", {"房租", "水电"});
        addNames("tb_Reason2", {"五月", "四月"});
        addNames("tb_Payee", {"李四", "赵六"});
        // One active and one inactive user, so that a test can tell whether the list of creators
        // leaves anyone out.
        Db::insert("insert into tb_User(Realname, Password, Power, Status) values('张三', '', ?, ?)",
                   {PowerUser, StatusValid});
        Db::insert("insert into tb_User(Realname, Password, Power, Status) values('王五', '', ?, ?)",
                   {PowerUser, StatusInactive});
        // Receipts go in before the window is made, so they are there from its first query on.
        if (before)
            before();
        open();
    }

    void open() {
        // The new window is constructed before the assignment destroys the old one. Pointers taken
        // earlier from stat.get() are dead afterwards and must be fetched again.
        stat = std::make_unique<TfrmStat>();
        stat->show();
    }
    // Has to come between a query and any look at the rows. On a timeout the test is marked as
    // failed, but QVERIFY returns from this helper only, so the caller's next lines still run.
    void idle() { QVERIFY(stat->tvStat->waitForIdle()); }
    QAbstractItemView* view() const { return qobject_cast<QAbstractItemView*>(stat->tvStat->view()); }
    QModelIndex index(int row, int col) const { return view()->model()->index(row, col); }
    // The order is relied on: ticksOutliveTheWindowValuesDoNot pairs this list by position with
    // its list of value fields.
    QList<QCheckBox*> checks() const {
        return {stat->chkBeginDate, stat->chkEndDate, stat->chkPayer, stat->chkPaytype, stat->chkReason1,
                stat->chkReason2,   stat->chkCreator, stat->chkPayee, stat->chkStatus};
    }
    void untickAll() {
        // click() behaves like the user's own click and so sends clicked as well as toggled; boxes
        // already off are left alone.
        for (QCheckBox* c : checks())
            if (c->isChecked())
                c->click();
        // Set directly because this box is disabled while the payment filter is off, and click()
        // does nothing on a disabled button.
        stat->chkPaytypeContains->setChecked(false);
    }
    // Presses 统计; the listed numbers, sorted, since the grid keeps the table's order.
    QStringList run() {
        QTest::mouseClick(stat->btnStat, Qt::LeftButton);
        idle();
        QStringList out;
        for (int r = 0; r < stat->tvStat->rowCount(); ++r)
            out << index(r, ReceiptNO).data().toString();
        out.sort();
        return out;
    }
};

// Chooses an entry that must already be in the list. A missing text fails with that text as the
// message and leaves the box as it was; names outside the list are typed with setEditText instead.
void pick(QComboBox* box, const QString& text) {
    const int i = box->findText(text);
    QVERIFY2(i >= 0, qPrintable(text));
    box->setCurrentIndex(i);
}

} // namespace

class TestStatFrm : public QObject {
    Q_OBJECT

private slots:
    // The two receipts differ in each filtered field, so a filter that works keeps exactly one of
    // them, and a filter that is ignored shows up as both.
    void eachFilterOnItsOwn() {
        Fixture f([] {
            add({.no = "A",
                 .date = "2024-05-10 10:00:00",
                 .payer = "甲公司",
                 .paytype = "现金",
                 .reason1 = "房租",
                 .reason2 = "五月",
                 .creator = "张三",
                 .payee = "李四",
                 .status = "有效"});
            add({.no = "B",
                 .date = "2024-04-10 10:00:00",
                 .payer = "乙公司",
                 .paytype = "转账",
                 .reason1 = "水电",
                 .reason2 = "四月",
                 .creator = "王五",
                 .payee = "赵六",
                 .status = "作废"});
        });
        TfrmStat* s = f.stat.get();
        QCOMPARE(s->tvStat->rowCount(), 0); // only 统计 fills the grid
        // Each case names the box to tick, the value to set and the numbers expected. The first
        // has no box: it sets values that would exclude receipts and still expects both, since
        // only a ticked filter counts.
        const struct {
            const char* name;
            QCheckBox* check;
            std::function<void()> set;
            QStringList expected;
        } cases[] = {
            {"values of filters switched off count for nothing",
             nullptr,
             [&] {
                 pick(s->cbbPayer, "乙公司");
                 pick(s->cbbStatus, StatusVoid);
                 s->dtpBeginDate->setDate(QDate(2030, 1, 1));
             },
             {"A", "B"}},
            {"起始日期", s->chkBeginDate, [&] { s->dtpBeginDate->setDate(QDate(2024, 5, 1)); }, {"A"}},
            {"结束日期", s->chkEndDate, [&] { s->dtpEndDate->setDate(QDate(2024, 4, 30)); }, {"B"}},
            {"交款单位", s->chkPayer, [&] { pick(s->cbbPayer, "乙公司"); }, {"B"}},
            {"收款方式", s->chkPaytype, [&] { s->cbbPaytype->setCheckedTexts({"现金"}); }, {"A"}},
            {"收款事由", s->chkReason1, [&] { pick(s->cbbReason1, "水电"); }, {"B"}},
            {"其它说明", s->chkReason2, [&] { pick(s->cbbReason2, "五月"); }, {"A"}},
            {"开票人", s->chkCreator, [&] { pick(s->cbbCreator, "王五"); }, {"B"}},
            {"收款人", s->chkPayee, [&] { pick(s->cbbPayee, "李四"); }, {"A"}},
            {"状态 有效", s->chkStatus, [&] { pick(s->cbbStatus, StatusValid); }, {"A"}},
            {"状态 作废", s->chkStatus, [&] { pick(s->cbbStatus, StatusVoid); }, {"B"}},
            {"状态 全部", s->chkStatus, [&] { pick(s->cbbStatus, "全部"); }, {"A", "B"}},
        };
        for (const auto& c : cases) {
            // Only the ticks are reset between cases. Values stay as the last case left them, such
            // as the begin date of 2030, so each case sets the value it ticks.
            f.untickAll();
            if (c.check) {
                c.check->click();
                QVERIFY(c.check->isChecked());
            }
            c.set();
            QCOMPARE(f.run(), c.expected);
            QVERIFY2(f.boxes.shown.isEmpty(), c.name);
        }
        // The status box is still ticked here with 全部 chosen, and that choice must add neither a
        // condition nor a parameter. The text is compared to the letter, spaces and line breaks
        // included.
        SqlParams params;
        const QString sql = s->StatStatement(&params);
        QCOMPARE(sql, QStringLiteral(" select * \n from  tb_ReceiptMain \n where 1 = 1 "));
        QVERIFY(params.isEmpty());
    }

    // The receipts lie one second on either side of the month's limits: 04-30 23:59:59 and 06-01
    // 00:00:00 must stay out, 05-01 00:00:00 and 05-31 23:59:59 must come in.
    void dayBoundsAndShownValues() {
        Fixture f([] {
            add({.no = "Apr30", .date = "2024-04-30 23:59:59", .payer = "甲公司"});
            add({.no = "May01", .date = "2024-05-01 00:00:00", .payer = "甲公司"});
            add({.no = "May31", .date = "2024-05-31 23:59:59", .payer = "甲公司"});
            add({.no = "Jun01", .date = "2024-06-01 00:00:00", .payer = "甲公司"});
        });
        TfrmStat* s = f.stat.get();
        // each showing starts at the first of this month and ends today
        QCOMPARE(s->dtpBeginDate->date(), QDate(2024, 5, 1));
        QCOMPARE(s->dtpEndDate->date(), QDate(2024, 5, 20));
        QCOMPARE(s->dtpBeginDate->displayFormat(), QStringLiteral("yyyy-MM-dd"));
        s->chkBeginDate->click();
        s->chkEndDate->click();
        s->chkPayer->click();
        // Typed with spaces around it: the filter and CurrentReceipt must both get the trimmed
        // name.
        s->cbbPayer->setEditText(QStringLiteral(" 甲公司 "));
        s->dtpEndDate->setDate(QDate(2024, 5, 31));
        QCOMPARE(f.run(), (QStringList{"May01", "May31"}));
        // The pickers hold days only, so the run widens them: the begin date starts at 00:00:00
        // and the end date reaches to 23:59:59, which is what lets May31 in.
        QCOMPARE(CurrentReceipt.BeginDate, QStringLiteral("2024-05-01 00:00:00"));
        QCOMPARE(CurrentReceipt.EndDate, QStringLiteral("2024-05-31 23:59:59"));
        QCOMPARE(CurrentReceipt.Payer, QStringLiteral("甲公司"));
        QCOMPARE(CurrentReceipt.Paytype, QString()); // switched off

        s->dtpBeginDate->setDate(QDate(2024, 6, 1));
        QCOMPARE(f.run(), QStringList()); // begin after end
    }

    // Runs twice on the same grid. The valid receipt lands in row 0, where a void one stood
    // before, and must not keep its red.
    void voidReceiptsShowRed() {
        Fixture f([] {
            add({.no = "V1", .status = "作废"});
            add({.no = "V2", .status = "作废"});
            add({.no = "OK", .status = "有效"});
        });
        TfrmStat* s = f.stat.get();
        s->chkStatus->click();
        pick(s->cbbStatus, StatusVoid);
        // the rule follows the field, not the caption the user may have changed
        s->tvStat->setColumnCaption(QStringLiteral("Status"), QStringLiteral("单据状态"));
        QCOMPARE(f.run(), (QStringList{"V1", "V2"}));
        QCOMPARE(CurrentReceipt.Status, StatusVoid);
        for (int r = 0; r < 2; ++r)
            QCOMPARE(f.index(r, Status).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        pick(s->cbbStatus, StatusValid);
        QCOMPARE(f.run(), QStringList{"OK"});
        QVERIFY(f.index(0, Status).data(Qt::ForegroundRole).value<QColor>() != QColor(Qt::red));
    }

    // P3 holds two methods joined by 、 in one field, and P4 a method whose name begins with
    // another's. Together they tell an exact match, a match on a whole name and a mere search for
    // text apart.
    void paymentMethodsExactOrContained() {
        Fixture f([] {
            add({.no = "P1", .paytype = "现金"});
            add({.no = "P2", .paytype = "转账"});
            add({.no = "P3", .paytype = "现金、转账"});
            add({.no = "P4", .paytype = "现金支票"});
            add({.no = "P5", .paytype = "支票"});
        });
        TfrmStat* s = f.stat.get();
        QVERIFY(!s->chkPaytypeContains->isEnabled());
        s->chkPaytype->click();
        QVERIFY(s->chkPaytypeContains->isEnabled());
        QVERIFY(!s->chkPaytypeContains->isChecked()); // exact comparison by default
        const struct {
            bool contains;
            QStringList ticked;
            QStringList expected;
        } cases[] = {
            {false, {"现金"}, {"P1"}},
            {false, {"现金", "转账"}, {"P3"}},
            {true, {"现金"}, {"P1", "P3"}}, // a whole name: 现金支票 is another method
            {true, {"现金", "支票"}, {"P1", "P3", "P5"}},
        };
        for (const auto& c : cases) {
            s->chkPaytypeContains->setChecked(c.contains);
            s->cbbPaytype->setCheckedTexts(c.ticked);
            QCOMPARE(f.run(), c.expected);
        }
        QCOMPARE(CurrentReceipt.Paytype, QStringLiteral("支票、现金")); // in the list's order
    }

    void typedNamesAndEveryUser() {
        Fixture f([] {
            add({.no = "C", .payer = "丙公司", .creator = "王五"});
            add({.no = "D", .payer = "丙公司分部", .creator = "张三"});
        });
        // The list holds the two users of the fixture and 超级管理员, whom the fixture does not add.
        // The inactive 王五 has to be offered too, as receipt C bears his name.
        TfrmStat* s = f.stat.get();
        QStringList users;
        for (int i = 0; i < s->cbbCreator->count(); ++i)
            users << s->cbbCreator->itemText(i);
        users.sort();
        QCOMPARE(users, (QStringList{"张三", "王五", "超级管理员"})); // 王五 is 失效

        s->chkPayer->click();
        // A typed name need not be in the list, but it is compared whole after trimming: 丙公司 finds
        // C and not D, whose payer is 丙公司分部.
        s->cbbPayer->setEditText(QStringLiteral("  丙公司  "));
        QCOMPARE(f.run(), QStringList{"C"});
        QCOMPARE(s->cbbPayer->count(), 2); // typed names never join the list
        // The quotes must be taken as part of a name, which no receipt has. Were the text pasted
        // into the statement, its or '1'='1' would be true for each row and list them.
        s->cbbPayer->setEditText(QStringLiteral("丙公司' or '1'='1"));
        QCOMPARE(f.run(), QStringList());
        f.untickAll();
        s->chkCreator->click();
        s->cbbCreator->setEditText(QStringLiteral(" 张三"));
        QCOMPARE(f.run(), QStringList{"D"});
    }

    void ticksOutliveTheWindowValuesDoNot() {
        Fixture f([] { add({.no = "A", .payer = "甲公司"}); });
        TfrmStat* s = f.stat.get();
        // no key yet: nothing ticked, no value to change; each value named by its check box
        const QList<QWidget*> values{s->dtpBeginDate, s->dtpEndDate, s->cbbPayer,
                                     s->cbbPaytype,   s->cbbReason1, s->cbbReason2,
                                     s->cbbCreator,   s->cbbPayee,   s->cbbStatus};
        // Pairs the two lists by position, so a filter added to one belongs at the same place in
        // the other.
        for (int i = 0; i < values.size(); ++i) {
            QVERIFY(!f.checks()[i]->isChecked());
            QVERIFY(!values[i]->isEnabled());
            QCOMPARE(values[i]->accessibleName(), f.checks()[i]->text());
        }

        s->chkPayer->click();
        s->chkStatus->click();
        // Two clicks end unticked but leave a key behind, which the check on StatReason2 below
        // needs.
        s->chkReason2->click();
        s->chkReason2->click();
        QCOMPARE(ConfigReadString("StatPayer", ""), QStringLiteral("1"));
        // The defaults passed here are the opposite of the expected answers, so a key that was
        // never written cannot pass for the right one.
        QVERIFY(ConfigReadBool("StatStatus", false));
        QVERIFY(!ConfigReadBool("StatReason2", true));
        QVERIFY(s->cbbPayer->isEnabled() && s->cbbStatus->isEnabled() && !s->cbbReason2->isEnabled());
        pick(s->cbbPayer, "甲公司"); // not the first in the list
        pick(s->cbbStatus, StatusValid);
        s->dtpBeginDate->setDate(QDate(2020, 1, 1));
        QCOMPARE(f.run(), QStringList{"A"});

        // shown again: the keys and the wordings are read afresh, the grid keeps what it listed
        add({.no = "Later", .payer = "甲公司"});
        // Written straight to the settings, without a click, so a tick on this box can come only
        // from reading the key again.
        ConfigWriteBool("StatReason1", true);
        Db::exec("update tb_Translate set Payer = '付款单位' where Id = 2");
        s->hide();
        s->show();
        QVERIFY(s->chkReason1->isChecked() && s->cbbReason1->isEnabled());
        // Later passes the ticked filters too, yet the grid stays at one row because showing the
        // window does not run the query.
        QCOMPARE(s->tvStat->rowCount(), 1);
        QCOMPARE(s->chkPayer->text(), QStringLiteral("付款单位"));
        QCOMPARE(s->cbbPayer->accessibleName(), QStringLiteral("付款单位"));

        f.open(); // the next start
        // The earlier window has been destroyed by open(), so the pointer is taken anew.
        s = f.stat.get();
        QStringList ticked;
        for (QCheckBox* c : f.checks())
            if (c->isChecked())
                ticked << c->objectName();
        QCOMPARE(ticked, (QStringList{"chkPayer", "chkReason1", "chkStatus"}));
        QVERIFY(s->cbbPayer->isEnabled() && !s->dtpBeginDate->isEnabled());
        // The values are back at their starting state: the first payer of the list instead of 甲公司,
        // 全部 for the status and the first of the month for the begin date.
        QCOMPARE(s->cbbPayer->currentText(), QStringLiteral("乙公司"));
        QCOMPARE(s->cbbStatus->currentText(), QStringLiteral("全部"));
        QCOMPARE(s->dtpBeginDate->date(), QDate(2024, 5, 1));
        QCOMPARE(s->tvStat->rowCount(), 0);
    }

    // The ten small amounts make 5.50, and with 99999999.99 the total is 100000005.49, exact to
    // the last digit. All eleven receipts share the number N, so the count must be of rows and not
    // of different numbers.
    void footerCountsAndSumsToTheFen() {
        Fixture f([] {
            const char* amounts[] = {"0.10", "0.20", "0.30", "0.40", "0.50",       "0.60",
                                     "0.70", "0.80", "0.90", "1.00", "99999999.99"};
            for (const char* a : amounts)
                add({.no = "N", .total = a});
        });
        QCOMPARE(f.run().size(), 11);
        QCOMPARE(f.stat->tvStat->summaryText("ReceiptNO"), QStringLiteral("计数：11"));
        QCOMPARE(f.stat->tvStat->summaryText("Total"), QStringLiteral("合计：100000005.49"));
    }

    // Another desk stores a receipt: the figures last asked for are read again with the same filters,
    // and a window whose 统计 was never pressed stays empty.
    void changesFromAnotherDesk() {
        Fixture f([] { add({.no = "A", .payer = "甲公司"}); });
        // Nothing has been asked for yet, so this refresh must leave the grid empty although a
        // receipt is stored.
        f.stat->RefreshStat();
        f.idle();
        QCOMPARE(f.stat->tvStat->rowCount(), 0);
        f.untickAll();
        f.stat->chkPayer->click();
        pick(f.stat->cbbPayer, QStringLiteral("甲公司"));
        QCOMPARE(f.run(), QStringList{"A"});
        {
            // A second connection with the same settings plays the other desk. The block closes it
            // before the window reads again.
            SqlConnection other(SqlConnection::Role::Shared, CurrentConnectionSettings());
            for (const char* payer : {"甲公司", "乙公司"})
                other.exec(
                    QStringLiteral("insert into tb_ReceiptMain(Status, ReceiptNO, ReceiptDate, Payer, Total) "
                                   "values(?, ?, '2024-05-11 10:00:00', ?, '5.00')"),
                    {StatusValid, QString(QStringLiteral("B-") + QString::fromUtf8(payer)),
                     QString::fromUtf8(payer)});
        }
        f.stat->RefreshStat();
        f.idle();
        // Two receipts of 5.00 were added, but only the one for 甲公司 passes the filter still in
        // force: 10.00 and 5.00 make 15.00.
        QCOMPARE(f.stat->tvStat->rowCount(), 2);
        QCOMPARE(f.stat->tvStat->summaryText("Total"), QStringLiteral("合计：15.00"));
    }

    void exportProposesTheButtonsCaption() {
        Fixture f([] { add({.no = "A"}); });
        FakeFileDialogs files;
        FakeDesktop desktop;
        QTemporaryDir out;
        f.run();
        // The faked dialog hands this path back as the user's choice, so it has to be set before
        // the button is pressed.
        files.answer = out.filePath(QStringLiteral("统计.xls"));
        QTest::mouseClick(f.stat->btnExport, Qt::LeftButton);
        // The proposed name is the button's caption followed by the day of the faked clock,
        // whatever name the user then chooses.
        QCOMPARE(QFileInfo(files.proposed).fileName(), QStringLiteral("导出（导出日期2024-05-20）.xls"));
        QCOMPARE(desktop.opened, QStringList()); // the box was closed
        QVERIFY(QFile::exists(files.answer));
        QCOMPARE(f.boxes.last(), QStringLiteral("已导出到 ") + QDir::toNativeSeparators(files.answer));
    }

    void layoutSavedRestoredDeleted() {
        Fixture f;
        DataGrid* grid = f.stat->tvStat;
        const QString file = QDir(AppPaths::gridDir()).filePath("tvStat.ini");
        // The sort and the average both differ from what a new window has, so finding them again
        // proves that they came from the file.
        grid->sortBy(QStringLiteral("Total"), Qt::DescendingOrder);
        grid->setSummary(QStringLiteral("Total"), Summary::Average);
        f.stat->miStoreStyle->trigger();
        QVERIFY(QFile::exists(file));
        // The sort is cleared first; otherwise the restore would have nothing to bring back and
        // the check would pass by itself.
        grid->clearSort();
        f.stat->miRestoreStyle->trigger();
        QCOMPARE(grid->sortColumn(), QStringLiteral("Total"));

        f.open(); // restored when the window is made
        QCOMPARE(f.stat->tvStat->sortColumn(), QStringLiteral("Total"));
        QCOMPARE(f.stat->tvStat->summary(QStringLiteral("Total")), Summary::Average);
        QCOMPARE(f.stat->tvStat->summary(QStringLiteral("ReceiptNO")), Summary::Count);

        f.stat->miDeleteAllStyle->trigger();
        QCOMPARE(f.boxes.last(), QStringLiteral("删除成功"));
        QVERIFY(!QFile::exists(file));
        // A new window is needed to see the effect: with the file gone it must start from the
        // built-in footer, where Total is summed and not averaged.
        f.open();
        QCOMPARE(f.stat->tvStat->summary(QStringLiteral("Total")), Summary::Sum);
    }
};

QTEST_MAIN(TestStatFrm)
#include "tst_statfrm.moc"
