/*
 * Drives the receipt entry window with clicks, keys, pastes and direct calls, then checks the
 * database rows, the stored settings, the recorded message boxes and what the window shows. Each
 * test builds its own Fixture, which prepares a fresh folder, a fixed clock, a user and a few list
 * entries before it creates the window. The global CurrentReceipt links the steps: a save leaves
 * the new row's key there, and a test that changes a receipt relies on that key before calling
 * BeginEdit and then ShowReceipt. Expected receipt numbers follow from the clock's date and from
 * the receipts already stored, so the order of saves within a test matters.
 */
#include "forms/admin/EditTranslateFrm.h"
#include "forms/entry/ClickLabel.h"
#include "forms/entry/EditFrm.h"
#include "forms/entry/ReceiptNoFrm.h"
#include "printing/TemplateFiles.h"
#include "receipt/AuditTrail.h"
#include "receipt/ReceiptMain.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "support/ReportFixtures.h"
#include "support/TestSupport.h"
#include "toolkit/widgets/CheckComboBox.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolTip>
#include <QtTest>

namespace {

// The date gives the numbers their 20240501 prefix, and the time comes back as the 10:20:30 of a
// stored ReceiptDate. Moving this constant means changing those expected texts too.
const QDateTime May1 = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30));

// The members are built before the constructor body runs, so the folder, the recorded boxes and
// the clock are in place when the window is created. The destructor body deletes the window before
// those members go, so it never outlives them.
struct Fixture {
    TestAppFolder app;
    FakeMessages boxes;
    FakeClock clock{May1};
    // Owned by the fixture and deleted exactly once in its destructor. A test that hands the
    // window to another parent has to take it back before that parent dies.
    TfrmEdit* edit = nullptr;

    // The default is the super administrator. The user must be set before the window is created,
    // because firstShowing expects this name on the creator label straight away.
    explicit Fixture(const QString& power = PowerSuperAdmin) {
        CurrentUser = TUser{QStringLiteral("1"), QStringLiteral("收款员甲"), QString(), power, StatusValid};
        // These rows go in before the window exists, so its lists can offer them at first showing.
        // Three types also allow a receipt with several of them checked.
        for (const char* name : {"现金", "转账", "支票"})
            InsertSQL("insert into tb_Paytype(Name) values(?)", {QString::fromUtf8(name)});
        // The one payer known from the start. Later counts of tb_Payer include it, so one new
        // payer makes 2.
        InsertSQL("insert into tb_Payer(Name) values(?)", {QStringLiteral("老客户")});
        edit = new TfrmEdit;
        edit->show();
    }
    ~Fixture() { delete edit; }

    // Asks the table and not the window, so a refused save is seen as no row at all.
    int receiptCount() const { return ScalarText("select count(*) from tb_ReceiptMain").toInt(); }
    // Replaces the whole text at once without key events. Tests of single characters use real keys
    // or a paste instead, since those take the path a user's input takes.
    void type(const QString& amount) { edit->edtTotal->setText(amount); }
};

} // namespace

// Qt Test runs the private slots one after another. A slot whose name ends in _data is not a test
// but supplies the rows for the slot of the same name without that ending.
class TestEditFrm : public QObject {
    Q_OBJECT

private slots:
    // The state before any input: the next number is already on show, the first payer is offered,
    // no payment type is checked, and the two buttons for changing a receipt are off.
    void firstShowing() {
        Fixture f;
        QCOMPARE(f.edit->lblReceiptNo->text(), QStringLiteral("202405010001"));
        QCOMPARE(f.edit->lblCreatorName->text(), QStringLiteral("收款员甲"));
        QCOMPARE(f.edit->cbbPaytype->count(), 3);
        QCOMPARE(f.edit->cbbPaytype->text(), QString());
        QCOMPARE(f.edit->cbbPayer->currentText(), QStringLiteral("老客户"));
        QCOMPARE(f.edit->dtpReceiptDate_Date->date(), May1.date());
        QVERIFY(f.edit->clockRunning());
        // isHidden asks for the widget's own hidden state, so the answer does not depend on
        // whether its parents are on screen.
        QVERIFY(f.edit->cbbCNType->isHidden());
        QVERIFY(!f.edit->btnEdit->isEnabled() && !f.edit->btnCancel->isEnabled());
        QCOMPARE(f.boxes.shown.size(), 0);
    }

    // The paper form's red rules lie between the captions and fields on screen, also once the tab that
    // holds the form was left and shown again (the layout's own idea of its cells then lagged).
    void rulesFollowTheFields() {
        Fixture f;
        QTabWidget tabs;
        tabs.addTab(new QWidget, QStringLiteral("历史记录"));
        f.edit->hide();
        tabs.addTab(f.edit, QStringLiteral("新增单据"));
        tabs.resize(1200, 700);
        tabs.show();
        // Starts on the form, leaves it twice and ends on it, so the picture is taken after the
        // form has come back a second time.
        for (int index : {1, 0, 1, 0, 1}) {
            tabs.setCurrentIndex(index);
            // Lets the pending layout and paint events run after each switch; without this the
            // geometry read below could still be the old one.
            QApplication::processEvents();
        }
        QWidget* panel = f.edit->lblPayer->parentWidget();
        const QImage shot = panel->grab().toImage();
        const QColor rule(0xb0, 0x3a, 0x2e);
        // Looks at the point and its four direct neighbours, so a rule that is one pixel off
        // through rounding still counts. The colour itself must match exactly.
        const auto ruled = [&](int x, int y) {
            for (int d = -1; d <= 1; ++d)
                if (QColor(shot.pixel(x, y + d)) == rule || QColor(shot.pixel(x + d, y)) == rule)
                    return true;
            return false;
        };
        const QRect payer = f.edit->lblPayer->geometry(), field = f.edit->cbbPayer->geometry(),
                    reason = f.edit->lblReason1->geometry();
        // The point halfway down the gap, at the middle of the caption. QRect's bottom is the last
        // row inside it, so with a bottom of 40 and a next top of 50 the free rows are 41 to 49
        // and (40 + 50 + 1) / 2 gives 45.
        QVERIFY2(ruled(payer.center().x(), (payer.bottom() + reason.top() + 1) / 2), "between the rows");
        QVERIFY2(ruled((payer.right() + field.left() + 1) / 2, payer.center().y()), "between the columns");
        // Locals are destroyed in reverse order, so tabs goes before f and would delete the window
        // as its child; the fixture would then delete it a second time.
        f.edit->setParent(nullptr); // the fixture deletes it, not the tabs
    }

    // Each row holds a typed amount and the exact notice it must bring. Zero is judged after
    // rounding to two decimals, while a negative and a too large amount have notices of their own.
    void refusedAmounts_data() {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("notice");
        const QString zero = QStringLiteral("金额不能为零");
        QTest::newRow("0") << "0" << zero;
        QTest::newRow("0.00") << "0.00" << zero;
        QTest::newRow("empty") << "" << zero;
        // Not zero as typed, but 0.004 becomes 0.00 at two decimals, so it would be stored as
        // nothing.
        QTest::newRow("rounds to zero") << "0.004" << zero;
        QTest::newRow("not a number") << "-" << zero;
        QTest::newRow("negative") << "-5" << QStringLiteral("金额不能为负数");
        // One cent above the limit: 9999999999999.99 + 0.01 is 10000000000000.
        QTest::newRow("too large") << "10000000000000"
                                   << QStringLiteral("金额超出范围，最大为 9999999999999.99");
    }
    // A refused amount must leave no trace: one notice, no row, no print request, and the number
    // on show is not used up.
    void refusedAmounts() {
        QFETCH(QString, amount);
        Fixture f;
        QSignalSpy printed(f.edit, &TfrmEdit::printRequested);
        f.type(amount);
        // Saving with printing is pressed on purpose, so the test also shows that a refusal stops
        // the print request that would follow.
        QTest::mouseClick(f.edit->btnSave_Print, Qt::LeftButton);
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("tips"));
        QTEST(f.boxes.last(), "notice");
        QCOMPARE(f.receiptCount(), 0);
        QVERIFY(!f.edit->saveSucceeded());
        QCOMPARE(printed.count(), 0);
        QCOMPARE(f.edit->lblReceiptNo->text(), QStringLiteral("202405010001"));
    }

    // Fills every field, saves, and compares the whole row, then the emptied window, and finally
    // the list of payers after two more saves.
    void saveStoresTheReceipt() {
        Fixture f;
        QSignalSpy changed(f.edit, &TfrmEdit::receiptsChanged);
        // The apostrophe would end a quoted text if the value were pasted into the SQL, and the
        // outer spaces show that the name is stored as typed.
        f.edit->cbbPayer->setEditText(QStringLiteral(" O'Neil 公司 "));
        f.edit->cbbPaytype->setCheckedTexts({QStringLiteral("支票"), QStringLiteral("现金")});
        f.edit->cbbReason1->setEditText(QStringLiteral("押金"));
        f.edit->cbbReason2->setEditText(QStringLiteral("五月"));
        f.edit->cbbRemark->setEditText(QStringLiteral("无"));
        f.edit->cbbPayee->setEditText(QStringLiteral("李四"));
        // Exactly halfway between two cents: rounding half up gives 0.13, while rounding half to
        // even would give 0.12.
        f.type(QStringLiteral("0.125"));
        // The capitals are already rounded while typing, before anything is saved: 1 jiao and 3
        // fen.
        QCOMPARE(f.edit->pnlTotalBigX->text(), QStringLiteral("壹角叁分"));
        QTest::mouseClick(f.edit->btnSave, Qt::LeftButton);

        QCOMPARE(f.boxes.last(), QStringLiteral("保存成功，单据编号：202405010001"));
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("done"));
        QVERIFY(f.edit->saveSucceeded());
        QCOMPARE(changed.count(), 1);
        const TQuery r = Db::query("select * from tb_ReceiptMain");
        QCOMPARE(r.recordCount(), 1);
        // The save puts the key of the new row into the shared CurrentReceipt; later tests rely on
        // this to find the receipt they just stored.
        QCOMPARE(CurrentReceipt.Id, r.text(0, "Id"));
        QCOMPARE(r.text(0, "ReceiptNO"), QStringLiteral("202405010001"));
        QCOMPARE(r.text(0, "ReceiptDate"), QStringLiteral("2024-05-01 10:20:30"));
        QCOMPARE(r.text(0, "Payer"), QStringLiteral(" O'Neil 公司 "));
        QCOMPARE(r.text(0, "Paytype"), QStringLiteral("支票、现金")); // list order
        QCOMPARE(r.text(0, "Reason1"), QStringLiteral("押金"));
        QCOMPARE(r.text(0, "Reason2"), QStringLiteral("五月"));
        QCOMPARE(r.text(0, "Remark"), QStringLiteral("无"));
        QCOMPARE(r.text(0, "Payee"), QStringLiteral("李四"));
        QCOMPARE(r.text(0, "Creator"), QStringLiteral("收款员甲"));
        // one amount everywhere: the typed 0.125 is 0.13 in figures and in capitals
        QCOMPARE(r.text(0, "Total"), QStringLiteral("0.13"));
        QCOMPARE(r.text(0, "TotalBig"), QStringLiteral("壹角叁分"));
        // The digits are texts, so + joins them and does not add. Total1 is the last digit, here
        // 3, and Total2 the one before it, here 1, which read together as 13.
        QCOMPARE(r.text(0, "Total2") + r.text(0, "Total1"), QStringLiteral("13"));
        QCOMPARE(r.text(0, "TotalBig2") + r.text(0, "TotalBig1"), QStringLiteral("壹叁"));
        QCOMPARE(r.text(0, "Status"), StatusValid);
        QCOMPARE(r.text(0, "PrintTimes"), QStringLiteral("0"));
        QCOMPARE(r.text(0, "Selected"), QStringLiteral("0"));
        // A receipt that was never changed has a null editor, not an empty text.
        QVERIFY(r.value(0, "LastEditor").isNull());

        // the entry is emptied (payee kept) and the next number shown
        QCOMPARE(f.edit->edtTotal->text(), QStringLiteral("0"));
        QCOMPARE(f.edit->cbbPayer->currentText(), QString());
        QCOMPARE(f.edit->cbbPaytype->text(), QString());
        QCOMPARE(f.edit->cbbPayee->currentText(), QStringLiteral("李四"));
        QCOMPARE(f.edit->lblReceiptNo->text(), QStringLiteral("202405010002"));

        // a new payer is added once, untrimmed, and offered from then on
        QVERIFY(f.edit->cbbPayer->findText(QStringLiteral(" O'Neil 公司 ")) >= 0);
        // The same payer a second time, spaces included, must find the existing entry and not add
        // another.
        f.edit->cbbPayer->setEditText(QStringLiteral(" O'Neil 公司 "));
        f.type("5");
        QTest::mouseClick(f.edit->btnSave, Qt::LeftButton);
        QCOMPARE(
            ScalarText("select count(*) from tb_Payer where Name = ?", {QStringLiteral(" O'Neil 公司 ")}),
            QStringLiteral("1"));
        f.type("6");
        QTest::mouseClick(f.edit->btnSave, Qt::LeftButton); // empty payer: nothing added
        // The fixture's payer and the one added by the first save; the repeated and the empty
        // payer added none.
        QCOMPARE(ScalarText("select count(*) from tb_Payer"), QStringLiteral("2"));
        QCOMPARE(f.receiptCount(), 3);
    }

    // The number on the label is only a proposal. The save looks for a free one, so a number taken
    // in the meantime is passed over and not stored twice.
    void numbersAlreadyStoredAreSkipped() {
        Fixture f;
        // Written straight to the table after the window has chosen its number, as another desk
        // would do, so the label is now out of date.
        QVERIFY(InsertSQL("insert into tb_ReceiptMain(ReceiptNO, Status) values(?, ?)",
                          {QStringLiteral("202405010001"), StatusValid}));
        QCOMPARE(f.edit->lblReceiptNo->text(), QStringLiteral("202405010001"));
        f.type("10");
        QTest::mouseClick(f.edit->btnSave, Qt::LeftButton);
        QCOMPARE(ScalarText("select ReceiptNO from tb_ReceiptMain where Id = ?", {CurrentReceipt.Id}),
                 QStringLiteral("202405010002"));
        QCOMPARE(f.boxes.last(), QStringLiteral("保存成功，单据编号：202405010002")); // not the label's
        QCOMPARE(f.edit->lblReceiptNo->text(), QStringLiteral("202405010003"));
        QCOMPARE(ScalarText("select count(distinct ReceiptNO) from tb_ReceiptMain"), QStringLiteral("2"));
    }

    // Both buttons save and then ask for printing. The amount is typed again in between because a
    // save empties the entry.
    void saveAndPrintButtonsShowNoDoneBox() {
        Fixture f;
        QSignalSpy printed(f.edit, &TfrmEdit::printRequested);
        f.type("1");
        QTest::mouseClick(f.edit->btnSave_Preview, Qt::LeftButton);
        f.type("2");
        QTest::mouseClick(f.edit->btnSave_Print, Qt::LeftButton);
        QCOMPARE(f.boxes.shown.size(), 0);
        QCOMPARE(printed.count(), 2);
        // The signal's argument tells the two apart: true asks for a preview, false for printing
        // directly.
        QCOMPARE(printed.at(0).at(0).toBool(), true);
        QCOMPARE(printed.at(1).at(0).toBool(), false);
        QCOMPARE(f.receiptCount(), 2);
    }

    // Change mode must hold on to the receipt it was opened with. The test moves both the shared
    // key and the clock while a change is open, then checks which row was written and with which
    // times.
    void changeModeKeepsItsOwnReceipt() {
        Fixture f;
        f.edit->cbbPayer->setEditText(QStringLiteral("甲"));
        f.type("100");
        QTest::mouseClick(f.edit->btnSave, Qt::LeftButton);
        const QString first = CurrentReceipt.Id;
        f.type("200");
        QTest::mouseClick(f.edit->btnSave, Qt::LeftButton);
        const QString second = CurrentReceipt.Id;
        // Gives the receipt a payment type that is not in the list and a date far from the
        // clock's. Loading and saving must carry both through unaltered.
        QVERIFY(UpdateSQL("update tb_ReceiptMain set Paytype = ?, ReceiptDate = ? where Id = ?",
                          {QStringLiteral("现金、旧方式"), QStringLiteral("2023-12-31 23:59:58"), first}));

        QSignalSpy mode(f.edit, &TfrmEdit::modeChanged);
        // The key has to be set before the two calls below, which open and fill the window for the
        // receipt it names.
        CurrentReceipt.Id = first;
        f.edit->BeginEdit();
        f.edit->ShowReceipt();
        QCOMPARE(mode.count(), 1);
        QCOMPARE(mode.at(0).at(0).toBool(), true);
        QVERIFY(!f.edit->clockRunning());
        QVERIFY(!f.edit->lblReceiptNo->isEnabled() && !f.edit->btnSave->isEnabled());
        QVERIFY(f.edit->btnEdit->isEnabled() && f.edit->btnCancel->isEnabled());
        QCOMPARE(f.edit->lblReceiptNo->text(), QStringLiteral("202405010001"));
        QCOMPARE(f.edit->cbbPaytype->text(), QStringLiteral("现金、旧方式"));
        QCOMPARE(f.edit->edtTotal->text(), QStringLiteral("100.00"));
        QCOMPARE(f.edit->dtpReceiptDate_Date->date(), QDate(2023, 12, 31));
        QCOMPARE(f.edit->dtpReceiptDate_Time->time(), QTime(23, 59, 58));

        // meanwhile a click in the history list moves the shared key; the clock moves on
        CurrentReceipt.Id = second;
        // One day later, so a stored ReceiptDate or LastEditTime shows which time was used: the
        // receipt keeps its own date, and only the edit time follows the clock.
        f.clock.set(May1.addDays(1));
        f.edit->cbbPayer->setEditText(QStringLiteral("乙"));
        f.type("150.5");
        QTest::mouseClick(f.edit->btnEdit, Qt::LeftButton);
        QCOMPARE(f.boxes.last(), QStringLiteral("修改成功"));

        const TQuery r = Db::query("select * from tb_ReceiptMain where Id = ?", {first});
        QCOMPARE(r.text(0, "Payer"), QStringLiteral("乙"));
        QCOMPARE(r.text(0, "Total"), QStringLiteral("150.50"));
        QCOMPARE(r.text(0, "TotalBig"), QStringLiteral("壹佰伍拾元伍角"));
        QCOMPARE(r.text(0, "Paytype"), QStringLiteral("现金、旧方式"));
        QCOMPARE(r.text(0, "ReceiptDate"), QStringLiteral("2023-12-31 23:59:58"));
        QCOMPARE(r.text(0, "ReceiptNO"), QStringLiteral("202405010001"));
        QCOMPARE(r.text(0, "Creator"), QStringLiteral("收款员甲"));
        QCOMPARE(r.text(0, "LastEditor"), QStringLiteral("收款员甲"));
        QCOMPARE(r.text(0, "LastEditTime"), QStringLiteral("2024-05-02 10:20:30"));
        // The second receipt was the one the shared key named when the button was pressed, and it
        // must still have its old amount.
        QCOMPARE(ScalarText("select Total from tb_ReceiptMain where Id = ?", {second}),
                 QStringLiteral("200.00"));

        QCOMPARE(mode.count(), 2);
        QCOMPARE(mode.at(1).at(0).toBool(), false);
        QVERIFY(f.edit->clockRunning());
        QVERIFY(f.edit->btnSave->isEnabled() && !f.edit->btnEdit->isEnabled());
        // Back in entry mode the date part follows the moved clock, but the count goes on: after
        // 0001 and 0002 of May 1 comes 0003 on May 2, not 0001 again.
        QCOMPARE(f.edit->lblReceiptNo->text(), QStringLiteral("202405020003"));
        QCOMPARE(f.edit->edtTotal->text(), QStringLiteral("0"));
    }

    // A refused amount keeps change mode open, while a receipt that no longer exists ends it. The
    // last part covers cancelling and the save that follows.
    void changeRefusedOrFailed() {
        Fixture f;
        f.type("100");
        QTest::mouseClick(f.edit->btnSave, Qt::LeftButton);
        const QString id = CurrentReceipt.Id;
        f.boxes.clear();

        f.edit->BeginEdit();
        f.edit->ShowReceipt();
        f.type("-1");
        QTest::mouseClick(f.edit->btnEdit, Qt::LeftButton);
        QCOMPARE(f.boxes.last(), QStringLiteral("金额不能为负数"));
        QVERIFY(f.edit->isEditing()); // still changing: nothing lost
        QCOMPARE(ScalarText("select Total from tb_ReceiptMain where Id = ?", {id}), QStringLiteral("100.00"));

        // Removes the row behind the window's back, so the change finds nothing to update.
        QVERIFY(DeleteSQL("delete from tb_ReceiptMain where Id = ?", {id}));
        f.type("50");
        QTest::mouseClick(f.edit->btnEdit, Qt::LeftButton);
        QVERIFY(f.boxes.last().startsWith(QStringLiteral("修改失败\r\n")));
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("error"));
        QVERIFY(!f.edit->isEditing());

        // 取消修改 leaves the number of the changed receipt; a new save finds it taken
        f.type("7");
        QTest::mouseClick(f.edit->btnSave, Qt::LeftButton);
        // Opens the receipt just saved, since that save moved the shared key to it.
        f.edit->BeginEdit();
        f.edit->ShowReceipt();
        const QString shown = f.edit->lblReceiptNo->text();
        QTest::mouseClick(f.edit->btnCancel, Qt::LeftButton);
        QVERIFY(!f.edit->isEditing());
        QCOMPARE(f.edit->lblReceiptNo->text(), shown);
        f.type("8");
        QTest::mouseClick(f.edit->btnSave, Qt::LeftButton);
        // One row with this number means the save after cancelling took another one, although the
        // label still showed the old number.
        QCOMPARE(ScalarText("select count(*) from tb_ReceiptMain where ReceiptNO = ?", {shown}),
                 QStringLiteral("1"));
    }

    // Another program holds the database: 修改 fails with the reason, and every typed value stays on
    // the face, still in edit mode, so that pressing 修改 again once the database is free stores it.
    void failedChangeKeepsTheTyping() {
        Fixture f;
        f.type("100");
        QTest::mouseClick(f.edit->btnSave, Qt::LeftButton);
        const QString id = CurrentReceipt.Id;
        f.edit->BeginEdit();
        f.edit->ShowReceipt();
        f.edit->cbbPayer->setEditText(QStringLiteral("改后的单位"));
        f.edit->cbbRemark->setEditText(QStringLiteral("改后的备注"));
        f.type("250.5");
        f.boxes.clear();
        {
            // The database is held only inside this block. The object goes at the closing brace,
            // so the second press below finds the database free.
            HeldDatabase held;
            QTest::mouseClick(f.edit->btnEdit, Qt::LeftButton);
        }
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("error"));
        QVERIFY(f.boxes.last().startsWith(QStringLiteral("修改失败\r\n")));
        QVERIFY(f.boxes.last().contains(QStringLiteral("数据库正被另一个程序使用")));
        QVERIFY(f.edit->isEditing());
        QCOMPARE(f.edit->cbbPayer->currentText(), QStringLiteral("改后的单位"));
        QCOMPARE(f.edit->cbbRemark->currentText(), QStringLiteral("改后的备注"));
        // The text is still as typed, without the second decimal; only the successful save below
        // turns it into 250.50.
        QCOMPARE(f.edit->edtTotal->text(), QStringLiteral("250.5"));
        QCOMPARE(ScalarText("select Total from tb_ReceiptMain where Id = ?", {id}), QStringLiteral("100.00"));

        QTest::mouseClick(f.edit->btnEdit, Qt::LeftButton);
        QCOMPARE(f.boxes.last(), QStringLiteral("修改成功"));
        QVERIFY(!f.edit->isEditing());
        QCOMPARE(ScalarText("select Payer || '|' || Total from tb_ReceiptMain where Id = ?", {id}),
                 QStringLiteral("改后的单位|250.50"));
    }

    // The style is the index in the capitals' style box, keys is what gets typed, text is what
    // must remain, and refused says whether the hint about allowed characters must show.
    void amountFilter_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        // The first minus, 1, the point and 5 go in; the second point, the later minus and the
        // letter are refused while the 3 between them is kept, which leaves -1.53.
        QTest::newRow("simplified amount") << 0 << "-1.5.3-a"
                                           << "-1.53" << true;
        QTest::newRow("simplified integer") << 1 << "12.5"
                                            << "12.5" << false;
        // a point dropped here once stored 1234.5 as 12345.00
        QTest::newRow("traditional amount") << 2 << "1234.5"
                                            << "1234.5" << false;
        // The point is accepted, but the minus is refused because it is not at the start, so 7.0
        // remains.
        QTest::newRow("traditional integer") << 3 << "7.-0"
                                             << "7.0" << true;
        QTest::newRow("full-width digits and point") << 2 << "１２３．５"
                                                     << "123.5" << false;
        // A Chinese keyboard gives this stop in place of a point, so it counts as one.
        QTest::newRow("ideographic full stop") << 0 << "８。０５"
                                               << "8.05" << false;
    }
    // Feeds the characters one by one, because the filter must judge each against what is already
    // in the field.
    void amountFilter() {
        QFETCH(int, style);
        QFETCH(QString, keys);
        Fixture f;
        f.edit->cbbCNType->setCurrentIndex(style);
        f.edit->edtTotal->clear();
        for (const QChar c : keys) {
            // Plain ASCII arrives as key presses. Other characters come from an input method as
            // committed text, which reaches the field by a different event.
            if (c.unicode() < 0x80) {
                QTest::keyClicks(f.edit->edtTotal, QString(c));
            } else { // what an input method in full-width mode commits
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QApplication::sendEvent(f.edit->edtTotal, &commit);
            }
        }
        QTEST(f.edit->edtTotal->text(), "text");
        QCOMPARE(f.boxes.shown.size(), 0);
        QFETCH(bool, refused); // a refused character is said, not dropped in silence
        // Both directions are checked: a hint must appear after a refusal, and none may appear
        // when every character was accepted.
        QCOMPARE(QToolTip::isVisible() && QToolTip::text().contains(QStringLiteral("金额只能输入")), refused);
        // The hint is shared by the whole application, so one left open could be taken for a
        // refusal in the next row.
        QToolTip::hideText();
    }

    // A paste is taken or refused as a whole. Group commas, outer spaces and full-width characters
    // are tidied up first, but a text with anything else leaves the field as it was.
    void pastedTextCannotBreakTheAmount() {
        Fixture f;
        f.edit->edtTotal->clear();
        // Refused entirely: the field stays empty and does not keep the 12.
        QGuiApplication::clipboard()->setText(QStringLiteral("12元"));
        f.edit->edtTotal->paste();
        QCOMPARE(f.edit->edtTotal->text(), QString());
        QGuiApplication::clipboard()->setText(QStringLiteral("88.5"));
        f.edit->edtTotal->paste();
        QCOMPARE(f.edit->edtTotal->text(), QStringLiteral("88.5"));
        // Naming std::pair on the first item gives the list its element type, which the bare
        // braces after it could not do. In the last item the full-width digits become plain ones
        // and the comma goes, giving 1200.5.
        for (const auto& [pasted, kept] :
             {std::pair{"1,000", "1000"}, {" 5 ", "5"}, {"１，２００.５", "1200.5"}}) {
            f.edit->edtTotal->clear();
            QGuiApplication::clipboard()->setText(QString::fromUtf8(pasted));
            f.edit->edtTotal->paste();
            QCOMPARE(f.edit->edtTotal->text(), QString::fromUtf8(kept));
        }
        // The field still holds the last pasted amount, so this shows that a tidied paste can also
        // be stored.
        QTest::mouseClick(f.edit->btnSave, Qt::LeftButton);
        QCOMPARE(ScalarText("select Total from tb_ReceiptMain"), QStringLiteral("1200.50"));
    }

    void capitalsFollowTypingAndStyle() {
        Fixture f;
        QTest::keyClicks(f.edit->edtTotal, "-");
        QCOMPARE(f.edit->pnlTotalBigX->text(), QString()); // not a number yet: silently empty
        f.type("1234.56");
        QCOMPARE(f.edit->pnlTotalBigX->text(), QStringLiteral("壹仟贰佰叁拾肆元伍角陆分"));
        // A click on the capitals opens the style box, and the second click further down closes it
        // again.
        QTest::mouseClick(f.edit->pnlTotalBigX, Qt::LeftButton);
        QVERIFY(f.edit->cbbCNType->isVisible());
        // Index 2 is the traditional amount style. The capitals must be rewritten at once from the
        // amount already typed.
        f.edit->cbbCNType->setCurrentIndex(2);
        QCOMPARE(f.edit->pnlTotalBigX->text(), QStringLiteral("壹仟貳佰叁拾肆圓伍角陸分"));
        // The choice is kept as soon as it is made, without a save of a receipt.
        QCOMPARE(ConfigReadInteger("CNType", 0), 2);
        QCOMPARE(ScalarText("select Detail from tb_Audit"), QStringLiteral("大写样式：简体金额 → 繁体金额"));
        QCOMPARE(f.edit->edtTotal->text(), QStringLiteral("1234.56")); // the point stays
        QTest::mouseClick(f.edit->pnlTotalBigX, Qt::LeftButton);
        QVERIFY(f.edit->cbbCNType->isHidden());
        f.type("0");
        QCOMPARE(f.edit->pnlTotalBigX->text(), QString());
        QCOMPARE(f.boxes.shown.size(), 0);

        // the style is remembered for the next start
        TfrmEdit next;
        next.show();
        QCOMPARE(next.cbbCNType->currentIndex(), 2);
    }

    // Said while typing: the current template's boxes cannot hold the amount. The receipt can still be
    // saved; printing it on this template is what would be refused.
    void warnsWhenTheTemplateCannotHoldTheAmount() {
        // Builds a template with ten digit boxes and types amounts on both sides of its limit,
        // then adds an eleventh box and tries the larger amount again.
        Fixture f;
        Report report = PlainReceiptTemplate();
        // The boxes run from right to left in steps of 5: box 1 starts at 125 and box 10 at 80.
        // Two of them are for the decimals, so eight digits remain before the point.
        for (int box = 1; box <= 10; ++box) {
            ReportItem digit;
            digit.text = QStringLiteral("[d.Total%1]").arg(box);
            digit.geometry = QRectF(130 - 5 * box, 15, 5, 8);
            report.bands.first().items << digit;
        }
        WriteTemplate(QStringLiteral("十格.fr3"), report);
        // The file has to be written first, because this call is what makes the window's current
        // template the one in the folder.
        Templates::LoadTemplates();
        f.type(QStringLiteral("99999999.99"));
        QVERIFY(f.edit->lblAmountWarning->isHidden());
        // Nine digits before the point and two after it need eleven boxes, one more than the
        // template has; 99999999.99 above filled exactly ten.
        f.type(QStringLiteral("123456789.5"));
        QVERIFY(f.edit->lblAmountWarning->isVisible());
        QCOMPARE(
            f.edit->lblAmountWarning->text(),
            QStringLiteral("金额 123,456,789.50 超出模板《十格》的数字格子，请使用更大的模板或修改模板"));
        // a template with a 亿 box holds it, once it is the current one
        ReportItem yi;
        yi.text = QStringLiteral("[d.Total11]");
        yi.geometry = QRectF(70, 15, 5, 8);
        report.bands.first().items << yi;
        WriteTemplate(QStringLiteral("十格.fr3"), report);
        // The same amount with another text. QLineEdit reports no change when it is given the text
        // it already holds, so repeating 123456789.5 would not start a new check.
        f.type(QStringLiteral("123456789.50"));
        QVERIFY(f.edit->lblAmountWarning->isHidden());
        f.type(QStringLiteral("0"));
        QVERIFY(f.edit->lblAmountWarning->isHidden());
    }

    void dateEditingSwitch() {
        Fixture f;
        QTest::mouseClick(f.edit->chkCanEditDate, Qt::LeftButton);
        QVERIFY(f.edit->chkCanEditDate->isChecked());
        // The running clock keeps writing the current time into the date fields, so it must stop
        // while the user may set them.
        QVERIFY(!f.edit->clockRunning());
        // The default passed here is the opposite of the expected value, so a setting that was
        // never written fails the check. The reads further down do the same with true.
        QCOMPARE(ConfigReadBool("CanEditDate", false), true);
        f.edit->dtpReceiptDate_Date->setDate(QDate(2024, 4, 30));
        f.type("3");
        QTest::mouseClick(f.edit->btnSave, Qt::LeftButton);
        // The chosen date together with the time at which the clock was stopped.
        QCOMPARE(ScalarText("select ReceiptDate from tb_ReceiptMain"), QStringLiteral("2024-04-30 10:20:30"));

        TfrmEdit next; // starts with the clock off, as stored
        QVERIFY(next.chkCanEditDate->isChecked());
        QVERIFY(!next.clockRunning());
        QTest::mouseClick(f.edit->chkCanEditDate, Qt::LeftButton);
        QVERIFY(f.edit->clockRunning());
        QCOMPARE(ConfigReadBool("CanEditDate", true), false);
        // Only rows about settings are read, in the order they were written, so rows for other
        // actions cannot disturb the comparison.
        QCOMPARE(ColumnTexts("select Detail from tb_Audit where Action = ? order by Id",
                             {AuditTrail::ChangeSettings}),
                 (QStringList{QStringLiteral("可修改日期：否 → 是"), QStringLiteral("可修改日期：是 → 否")}));

        // A switch whose row cannot be written springs back: the date stays as it was kept.
        RefuseWrites("tb_Audit", "insert", "操作日志拒绝写入");
        // The click would turn the switch on, but the log row is refused. Box, clock and stored
        // setting must all stay as they were, so a setting never changes without its row in the
        // log.
        QTest::mouseClick(f.edit->chkCanEditDate, Qt::LeftButton);
        QVERIFY(!f.edit->chkCanEditDate->isChecked());
        QVERIFY(f.edit->clockRunning());
        QCOMPARE(ConfigReadBool("CanEditDate", true), false);
        QCOMPARE(f.boxes.lastKind(), QStringLiteral("error"));
        QVERIFY2(f.boxes.last().startsWith(QStringLiteral("设置未保存")), qPrintable(f.boxes.last()));
    }

    void labelsOpenTheirWindows() {
        Fixture f;
        QTest::mouseClick(f.edit->lblReceiptNo, Qt::LeftButton);
        TfrmReceiptNo* numbers = f.edit->receiptNoWindow();
        QVERIFY(numbers && numbers->isVisible());
        numbers->hide();
        QTest::mouseClick(f.edit->lblReceiptNo, Qt::LeftButton);
        // The same pointer shows that the window is kept and shown again, not created anew at each
        // click.
        QCOMPARE(f.edit->receiptNoWindow(), numbers);
        // Sends the number window's signal directly, which tests the link to the label without
        // going through that window's own saving.
        emit numbers->receiptNoSaved(QStringLiteral("SJ-0042"));
        QCOMPARE(f.edit->lblReceiptNo->text(), QStringLiteral("SJ-0042"));

        QTest::mouseDClick(f.edit->lblPayer, Qt::LeftButton);
        TfrmEditTranslate* texts = f.edit->editTranslateWindow();
        QVERIFY(texts && texts->isVisible());
        QCOMPARE(texts->lblField->text(), QStringLiteral("Payer"));
        QCOMPARE(texts->Memo1->toPlainText(), QStringLiteral("交款单位"));

        QSignalSpy users(f.edit, &TfrmEdit::userWindowRequested);
        QTest::mouseDClick(f.edit->lblCreatorName, Qt::LeftButton);
        QCOMPARE(users.count(), 1);
        // The window is already open when the rights are lowered, so the double click must look at
        // the user's power at that moment.
        CurrentUser.Power = PowerAdmin;
        QTest::mouseDClick(f.edit->lblCreatorName, Qt::LeftButton);
        QCOMPARE(users.count(), 1);
    }

    // Checks what assistive tools are told about each input, then opens the same windows by
    // keyboard that the mouse opens in labelsOpenTheirWindows.
    void screenReaderNamesAndKeyboard() {
        Fixture f;
        const QList<std::pair<QWidget*, QString>> inputs{
            {f.edit->cbbPayer, "交款单位"},   {f.edit->cbbPaytype, "收款方式"},
            {f.edit->cbbReason1, "收款事由"}, {f.edit->cbbReason2, "其它说明"},
            {f.edit->cbbRemark, "备注"},      {f.edit->cbbPayee, "收款人"},
            {f.edit->edtTotal, "￥"}};
        // Qt names a combo box after its text on Linux and links its caption as its label instead.
        for (const auto& [input, caption] : inputs) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(input);
            QVERIFY(a);
            QCOMPARE(input->accessibleName(), caption);
            QStringList labels;
            // Gathers the names of all widgets linked as a label of this input. Exactly one is
            // expected, so a missing or a doubled link both fail.
            for (const auto& [other, relation] : a->relations(QAccessible::Label))
                labels << other->text(QAccessible::Name);
            QCOMPARE(labels, QStringList{caption});
        }
        f.type("1234.5");
        // The accessible name has to be the amount in capitals as it stands now, not a fixed
        // caption.
        QCOMPARE(QAccessible::queryAccessibleInterface(f.edit->pnlTotalBigX)->text(QAccessible::Name),
                 QStringLiteral("壹仟贰佰叁拾肆元伍角"));

        // what the mouse opens is reachable from the keyboard
        f.edit->activateWindow();
        // Keyboard focus works only in an active window, and activation may take a moment, so the
        // hasFocus check below needs this wait.
        QVERIFY(QTest::qWaitForWindowActive(f.edit));
        f.edit->pnlTotalBigX->setFocus();
        QTest::keyClick(f.edit->pnlTotalBigX, Qt::Key_Space);
        QVERIFY(f.edit->cbbCNType->isVisible());
        f.edit->lblReceiptNo->setFocus();
        QVERIFY(f.edit->lblReceiptNo->hasFocus());
        QTest::keyClick(f.edit->lblReceiptNo, Qt::Key_Return);
        QVERIFY(f.edit->receiptNoWindow() && f.edit->receiptNoWindow()->isVisible());
        f.edit->lblRemark->setFocus();
        QTest::keyClick(f.edit->lblRemark, Qt::Key_Enter);
        QVERIFY(f.edit->editTranslateWindow() && f.edit->editTranslateWindow()->isVisible());
        QCOMPARE(f.edit->editTranslateWindow()->lblField->text(), QStringLiteral("Remark"));

        // data entry comes first in the Tab order
        f.edit->cbbReason2->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.edit->edtTotal);
    }

    // The largest amount allowed gives long capitals, and their length and characters differ by
    // style, so all four are measured.
    void largestAmountFitsItsCell() {
        Fixture f;
        f.edit->resize(1100, 600);
        for (int style = 0; style < 4; ++style) {
            f.edit->cbbCNType->setCurrentIndex(style);
            f.type("9999999999999.99");
            // The resize and the new text take effect through events; measuring before they have
            // run would use the old cell size.
            QApplication::processEvents();
            ClickLabel* capitals = f.edit->pnlTotalBigX;
            QFont font = capitals->font();
            font.setPixelSize(capitals->fittedPixelSize());
            // Lays out the text with line breaks in the font size the label chose for itself and
            // returns the space it needs, which must not be higher than the cell.
            const QRect need =
                QFontMetrics(font).boundingRect(capitals->contentsRect(), Qt::TextWordWrap, capitals->text());
            QVERIFY2(need.height() <= capitals->contentsRect().height(), qPrintable(capitals->text()));
            QVERIFY(f.edit->edtTotal->width() >=
                    QFontMetrics(f.edit->edtTotal->font()).horizontalAdvance(f.edit->edtTotal->text()));
        }
    }

    // The form keeps its full 1040 by 410 in a window of 600 by 300. A scroll bar maximum above 0
    // means there is something to scroll to, here in both directions.
    void smallWindowScrollsTheFace() {
        Fixture f;
        f.edit->resize(600, 300);
        QApplication::processEvents();
        auto* scroll = f.edit->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QVERIFY(scroll->horizontalScrollBar()->maximum() > 0);
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QCOMPARE(f.edit->GroupBox_Edit->size(), QSize(1040, 410));
    }

    // As a page inside another window the form must not react like a dialog: Escape may not hide
    // it, and Return in the amount field may not save a receipt.
    void escapeDoesNotCloseTheEmbeddedWindow() {
        Fixture f;
        f.edit->setEmbedded(true);
        f.edit->show();
        QTest::keyClick(f.edit->edtTotal, Qt::Key_Escape);
        QVERIFY(f.edit->isVisible());
        QTest::keyClick(f.edit->edtTotal, Qt::Key_Return);
        QCOMPARE(f.receiptCount(), 0);
    }
};

// Supplies main with a QApplication and runs the class. The moc file is included below because a
// Q_OBJECT class defined in a .cpp file needs its generated code in the same file.
QTEST_MAIN(TestEditFrm)
#include "tst_editfrm.moc"
