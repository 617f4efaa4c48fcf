/*
 * Drives the receipt number window through its real widgets and checks it against the numbering
 * rule kept in tb_ReceiptNO. Each test builds a Fixture, which supplies a test application folder,
 * faked message boxes and a clock stopped at 2018-01-01 09:30. A test that needs another rule
 * writes it with setRule before showing the window, because showing is what fills the fields.
 * Edits change the preview at once but reach the table only through the save button. After a save
 * the tests compare the stored rule, the window's message label, the receiptNoSaved signal and the
 * recorded boxes.
 */
#include "forms/entry/ReceiptNoFrm.h"
#include "receipt/ReceiptNo.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// There is no where clause, since the table is used as holding one row. This can only change a
// rule that exists: after a delete it would touch nothing.
void setRule(const QString& preCustom, int preDate, const QString& beginNum) {
    Db::exec(QStringLiteral("update tb_ReceiptNO set PreCustom = ?, PreDate = ?, BeginNum = ?"),
             {preCustom, preDate, beginNum});
}

// Joins the three columns with bars so that one comparison covers them all: no prefix, date
// switched on and 0001 read as "|-1|0001".
QString storedRule() {
    return ScalarText(
        QStringLiteral("select PreCustom || '|' || PreDate || '|' || BeginNum from tb_ReceiptNO"));
}

// The window as the entry window shows it, over a fresh database on a fixed day.
struct Fixture {
    // Members are built in this order and destroyed in reverse, so the folder, the fakes and the
    // clock are in place before the window is made and outlast it. Keep the window last.
    TestAppFolder app;
    FakeMessages messages;
    FakeClock clock{QDateTime(QDate(2018, 1, 1), QTime(9, 30))};
    TfrmReceiptNo window;

    // This body runs after the window has been constructed, so the user is set in time for show()
    // and save() but not for the window's constructor.
    explicit Fixture(const QString& power = PowerAdmin) {
        CurrentUser.Realname = QStringLiteral("张三");
        CurrentUser.Power = power;
    }
    // Returns false when the window is not exposed in time; callers wrap it in QVERIFY so that the
    // test itself stops there.
    bool show() {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    void save() { QTest::mouseClick(window.btnSave, Qt::LeftButton); }
};

} // namespace

class TestReceiptNoFrm : public QObject {
    Q_OBJECT

private slots:
    // The expected number is prefix, date as yyyyMMdd and running number set end to end without
    // padding: "SJ-", 20180101 and "7" give SJ-201801017. That row stores 1 where the window
    // itself writes -1, so a date flag other than 0 must also count as ticked.
    void showFillsFromTheRule_data() {
        QTest::addColumn<QString>("preCustom");
        QTest::addColumn<int>("preDate");
        QTest::addColumn<QString>("begin");
        QTest::addColumn<bool>("customChecked");
        QTest::addColumn<bool>("dateChecked");
        QTest::addColumn<QString>("preview");
        QTest::newRow("date only") << QString() << -1 << "0001" << false << true << "201801010001";
        QTest::newRow("prefix only") << "SJ-" << 0 << "0042" << true << false << "SJ-0042";
        QTest::newRow("date stored as 1") << "SJ-" << 1 << "7" << true << true << "SJ-201801017";
    }
    void showFillsFromTheRule() {
        QFETCH(QString, preCustom);
        QFETCH(int, preDate);
        QFETCH(QString, begin);
        QFETCH(bool, customChecked);
        QFETCH(bool, dateChecked);
        QFETCH(QString, preview);
        Fixture f;
        setRule(preCustom, preDate, begin);
        QVERIFY(f.show());
        QCOMPARE(f.window.windowTitle(), QStringLiteral("单据编号"));
        QCOMPARE(f.window.edtPreDate->text(), QStringLiteral("20180101"));
        QVERIFY(f.window.edtPreDate->isReadOnly());
        QCOMPARE(f.window.edtPreCustom->text(), preCustom);
        QCOMPARE(f.window.chkPreCustom->isChecked(), customChecked);
        QCOMPARE(f.window.edtPreCustom->isEnabled(), customChecked);
        QCOMPARE(f.window.chkPreDate->isChecked(), dateChecked);
        QCOMPARE(f.window.edtPreDate->isEnabled(), dateChecked);
        QCOMPARE(f.window.edtBeginNum->text(), begin);
        QVERIFY(f.window.CheckBox1->isChecked() && !f.window.CheckBox1->isEnabled());
        QCOMPARE(f.window.lblPreview->text(), preview);
        // This test stores no receipt, so the number the program would hand out next has to equal
        // the preview.
        QCOMPARE(preview, NextReceiptNo());
    }

    // One window object is shown twice. The 5 typed before hiding was never saved, so the second
    // showing must replace it with the stored rule.
    void everyShowingReadsAgain() {
        Fixture f;
        QVERIFY(f.show());
        f.window.edtBeginNum->setText(QStringLiteral("5"));
        f.window.hide();
        setRule(QStringLiteral("NO."), 0, QStringLiteral("0300"));
        // The date field moves on to 20180102 although the new rule leaves the date out of the
        // number, which is why the preview is plain NO.0300.
        f.clock.set(QDateTime(QDate(2018, 1, 2), QTime(0, 0)));
        QVERIFY(f.show());
        QCOMPARE(f.window.edtPreDate->text(), QStringLiteral("20180102"));
        QCOMPARE(f.window.edtBeginNum->text(), QStringLiteral("0300"));
        QCOMPARE(f.window.lblPreview->text(), QStringLiteral("NO.0300"));
    }

    void previewFollowsTheFields() {
        Fixture f;
        QVERIFY(f.show());
        QCOMPARE(f.window.lblPreview->text(), QStringLiteral("201801010001"));
        QTest::mouseClick(f.window.chkPreCustom, Qt::LeftButton);
        QVERIFY(f.window.edtPreCustom->isEnabled());
        // Spaces around the prefix are dropped before it joins the number: "  SJ- " counts as
        // "SJ-".
        f.window.edtPreCustom->setText(QStringLiteral("  SJ- "));
        QCOMPARE(f.window.lblPreview->text(), QStringLiteral("SJ-201801010001"));
        QTest::mouseClick(f.window.chkPreDate, Qt::LeftButton);
        QCOMPARE(f.window.lblPreview->text(), QStringLiteral("SJ-0001"));
        QVERIFY(!f.window.edtPreDate->isEnabled());
        f.window.edtBeginNum->setText(QStringLiteral("0099"));
        QCOMPARE(f.window.lblPreview->text(), QStringLiteral("SJ-0099"));
        QTest::mouseClick(f.window.chkPreCustom, Qt::LeftButton);
        QCOMPARE(f.window.lblPreview->text(), QStringLiteral("0099"));
        // Ticks and typing alone leave the table as it was: this is still the rule of the fresh
        // database.
        QCOMPARE(storedRule(), QStringLiteral("|-1|0001"));
    }

    void runningNumberTakesDigitsOnly() {
        Fixture f;
        QVERIFY(f.show());
        f.window.edtBeginNum->clear();
        // Keys arrive one at a time and each is accepted or refused by itself, so the letters,
        // hyphen, space and full stop vanish and 1, 2 and 3 remain.
        QTest::keyClicks(f.window.edtBeginNum, QStringLiteral("12ab-3 ."));
        // A full-width four is a digit in Unicode but not in ASCII, so a check for any digit would
        // let it in. The event is built by hand because keyClicks sends Latin-1 characters.
        QKeyEvent fullWidthDigit(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("４"));
        QApplication::sendEvent(f.window.edtBeginNum, &fullWidthDigit);
        QCOMPARE(f.window.edtBeginNum->text(), QStringLiteral("123"));
        QTest::keyClick(f.window.edtBeginNum, Qt::Key_Backspace);
        QCOMPARE(f.window.edtBeginNum->text(), QStringLiteral("12"));
        // Inserted text is refused as a whole: "x9" is not reduced to its digit, so 12 does not
        // become 129.
        f.window.edtBeginNum->insert(QStringLiteral("x9"));
        QCOMPARE(f.window.edtBeginNum->text(), QStringLiteral("12"));
        QCOMPARE(f.window.lblPreview->text(), QStringLiteral("2018010112"));
    }

    void administratorsStoreTheRule_data() {
        QTest::addColumn<QString>("power");
        QTest::newRow("管理员") << PowerAdmin;
        QTest::newRow("超级管理员") << PowerSuperAdmin;
    }
    void administratorsStoreTheRule() {
        QFETCH(QString, power);
        Fixture f(power);
        QVERIFY(f.show());
        QSignalSpy saved(&f.window, &TfrmReceiptNo::receiptNoSaved);
        QTest::mouseClick(f.window.chkPreCustom, Qt::LeftButton);
        // The apostrophe must reach the table unchanged, and the spaces on both sides must be gone
        // by then.
        f.window.edtPreCustom->setText(QStringLiteral(" O'K- "));
        f.window.edtBeginNum->setText(QStringLiteral("0420"));
        f.save();
        QCOMPARE(storedRule(), QStringLiteral("O'K-|-1|0420"));
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.first().first().toString(), QStringLiteral("O'K-201801010420"));
        QCOMPARE(f.window.lblMsg->text(), QStringLiteral("提示: 保存成功"));

        // A prefix typed but switched off is not stored.
        QTest::mouseClick(f.window.chkPreCustom, Qt::LeftButton);
        QTest::mouseClick(f.window.chkPreDate, Qt::LeftButton);
        f.save();
        // A switched-off date is stored as 0 and a switched-on one as -1, as the first save
        // showed.
        QCOMPARE(storedRule(), QStringLiteral("|0|0420"));
        QCOMPARE(saved.last().first().toString(), QStringLiteral("0420"));
        // Success is told in the label only; neither save may open a box.
        QCOMPARE(f.messages.shown.size(), 0);
    }

    // An empty tips or error column means that no box of that kind may appear. The ordinary user
    // gets a tips box, while the other three rows report in the label.
    void refusals_data() {
        QTest::addColumn<QString>("power");
        QTest::addColumn<QString>("beginNum");
        QTest::addColumn<bool>("deleteRule");
        QTest::addColumn<QString>("tips");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("error");
        QTest::newRow("ordinary user") << PowerUser << "0500" << false << "只有管理员才能修改单据编号"
                                       << "提示"
                                       << "";
        QTest::newRow("empty running number") << PowerAdmin << "" << false << ""
                                              << "提示: 起始编号不能为空"
                                              << "";
        // With the row deleted the update runs without an engine error but changes nothing. That
        // must still count as a failure, though with no error box.
        QTest::newRow("update failed") << PowerAdmin << "0500" << true << ""
                                       << "提示: 保存失败"
                                       << "";
        QTest::newRow("refused by the database") << PowerAdmin << "0500" << false << ""
                                                 << "提示: 保存失败"
                                                 << "保存失败\r\n拒绝";
    }
    void refusals() {
        QFETCH(QString, power);
        QFETCH(QString, beginNum);
        QFETCH(bool, deleteRule);
        QFETCH(QString, tips);
        QFETCH(QString, message);
        QFETCH(QString, error);
        Fixture f(power);
        QVERIFY(f.show());
        QSignalSpy saved(&f.window, &TfrmReceiptNo::receiptNoSaved);
        QTest::mouseClick(f.window.chkPreCustom, Qt::LeftButton);
        f.window.edtPreCustom->setText(QStringLiteral("SJ-"));
        f.window.edtBeginNum->setText(beginNum);
        // The rule is removed, or the trigger added, only after the window has been shown and
        // filled in, so the save is the first step to meet it.
        if (deleteRule)
            Db::exec(QStringLiteral("delete from tb_ReceiptNO"));
        if (!error.isEmpty())
            Db::exec(QStringLiteral("create trigger refuse before update on tb_ReceiptNO begin select "
                                    "raise(abort, '拒绝'); end"));
        // Read after the delete or the trigger, so the comparison also holds for the row where no
        // rule is left to read.
        const QString before = storedRule();
        f.save();
        QCOMPARE(storedRule(), before);
        QCOMPARE(saved.count(), 0);
        QCOMPARE(f.window.lblMsg->text(), message);
        QCOMPARE(f.messages.count(QStringLiteral("tips")), tips.isEmpty() ? 0 : 1);
        if (!tips.isEmpty())
            QCOMPARE(f.messages.last(), tips);
        // a failure of the database in one box, with the engine's reason
        QCOMPARE(f.messages.count(QStringLiteral("error")), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty())
            QCOMPARE(f.messages.last(), error);
    }
};

QTEST_MAIN(TestReceiptNoFrm)
#include "tst_receiptnofrm.moc"
