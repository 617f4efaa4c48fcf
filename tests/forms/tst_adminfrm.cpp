/*
 * Tests the forms that maintain the base data lists, the users and the logged-in user's own
 * password. Each test fills the edit boxes, clicks a button, then compares the message line with
 * the table and the buttons, so a message that disagrees with the stored data is caught. The forms
 * act on the row last clicked in their grid, which the tests reach through rowOf() and clickRow().
 * init() restores the super administrator as CurrentUser before each test, and each test opens its
 * own TestAppFolder and FakeMessages before any form.
 */
#include "forms/admin/BaseDataFrm.h"
#include "forms/admin/EditPasswordFrm.h"
#include "forms/admin/UserFrm.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "storage/Passwords.h"
#include "storage/Users.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

// The table name is joined into the statement because SQL cannot bind an identifier as a
// parameter. Sorting makes the result independent of insertion order: 丙公司 comes before 甲公司
// although it was added later.
QStringList names(const QString& table) {
    QStringList out;
    const TQuery q = Db::query("select Name from " + table + " order by Name");
    for (int r = 0; r < q.recordCount(); ++r)
        out << q.text(r, "Name");
    return out;
}

// Cells of a QTableWidget may have no item, so the pointer is tested before its text is read.
// Gives the first match, or -1, which clickRow() turns into a test failure.
int rowOf(QTableWidget* sg, int column, const QString& text) {
    for (int r = 0; r < sg->rowCount(); ++r)
        if (sg->item(r, column) && sg->item(r, column)->text() == text)
            return r;
    return -1;
}

// Moving the current cell does not emit cellClicked, the signal the forms take their selection
// from, so it is sent by hand. Both steps are needed to look like a user's click.
void clickRow(QTableWidget* sg, int row) {
    QVERIFY(row >= 0);
    sg->setCurrentCell(row, 2);
    emit sg->cellClicked(row, 2);
}

QString storedPassword(const QString& name) {
    return ScalarText("select Password from tb_User where Realname = ?", {name});
}

} // namespace

class TestAdminFrm : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init() before each test slot. CurrentUser is global, so without this a test
    // could inherit the session left by the one before.
    void init() { CurrentUser = TUser{"1", PowerSuperAdmin, QString(), PowerSuperAdmin, StatusValid}; }

    void baseDataAddRenameDelete() {
        TestAppFolder app;
        FakeMessages boxes;
        QStringList refreshed;
        // The callback holds a reference to the local list, so it must be removed before this test
        // returns, which the last line does.
        SetBaseDataChanged([&](const QString& t) { refreshed << t; });
        TfrmPayer payer;
        payer.show();
        QCOMPARE(payer.windowTitle(), QStringLiteral("交款单位"));
        QCOMPARE(payer.dxLayoutGroupList->title(), QStringLiteral("记录: 0"));
        QVERIFY(!payer.btnEdit->isEnabled() && !payer.btnDelete->isEnabled());

        // Blanks alone count as no name: both rounds must give the same refusal, and neither may
        // report a change to the callback.
        for (const char* blank : {"", "   "}) {
            payer.edtName->setText(QString::fromLatin1(blank));
            QTest::mouseClick(payer.btnAdd, Qt::LeftButton);
            QCOMPARE(payer.lblMsg->text(), QStringLiteral("提示: 请填写名称"));
        }
        // Stored without the surrounding blanks, which is also why the exact name entered next is
        // a duplicate.
        payer.edtName->setText(QStringLiteral("  甲公司 "));
        QTest::mouseClick(payer.btnAdd, Qt::LeftButton);
        QCOMPARE(payer.lblMsg->text(), QStringLiteral("提示: 增加成功"));
        QCOMPARE(names("tb_Payer"), QStringList{"甲公司"});
        QCOMPARE(payer.edtName->text(), QString());
        // Exactly one entry: the two refused attempts before it did not announce a change.
        QCOMPARE(refreshed, QStringList{"tb_Payer"});
        payer.edtName->setText(QStringLiteral("甲公司"));
        QTest::mouseClick(payer.btnAdd, Qt::LeftButton);
        QCOMPARE(payer.lblMsg->text(), QStringLiteral("提示: 名称已存在 甲公司"));
        payer.edtName->setText(QStringLiteral("乙公司"));
        QTest::mouseClick(payer.btnAdd, Qt::LeftButton);
        QCOMPARE(payer.dxLayoutGroupList->title(), QStringLiteral("记录: 2"));

        // renaming onto another entry's name is refused like adding it
        clickRow(payer.sg, rowOf(payer.sg, 2, "乙公司"));
        QVERIFY(payer.btnEdit->isEnabled());
        payer.edtName->setText(QStringLiteral("甲公司"));
        QTest::mouseClick(payer.btnEdit, Qt::LeftButton);
        QCOMPARE(payer.lblMsg->text(), QStringLiteral("提示: 名称已存在 甲公司"));
        // The refused rename left the row selected, so the next click still renames 乙公司, this time
        // to the trimmed 丙公司.
        payer.edtName->setText(QStringLiteral(" 丙公司"));
        QTest::mouseClick(payer.btnEdit, Qt::LeftButton);
        QCOMPARE(payer.lblMsg->text(), QStringLiteral("提示: 修改成功"));
        QCOMPARE(names("tb_Payer"), (QStringList{"丙公司", "甲公司"}));
        // A successful rename drops the selection, so a row has to be clicked again before the
        // next change.
        QVERIFY(!payer.btnEdit->isEnabled());

        // each list window keeps its own selection
        clickRow(payer.sg, rowOf(payer.sg, 2, "甲公司"));
        // Opened while the payer window still has 甲公司 selected. A selection shared between the
        // windows would enable this one's button or change that payer.
        TfrmPaytype paytype;
        paytype.show();
        paytype.edtName->setText(QStringLiteral("现金"));
        QVERIFY(!paytype.btnEdit->isEnabled());
        // The slot is called directly because a mouse click on a disabled button does nothing.
        // Without a selected row it must fail and leave the tables alone.
        paytype.btnEditClick();
        QCOMPARE(paytype.lblMsg->text(), QStringLiteral("提示: 修改失败"));
        QCOMPARE(names("tb_Payer"), (QStringList{"丙公司", "甲公司"}));

        // 否 changes nothing, 是 deletes
        boxes.answers = {false, false};
        // The two queued answers are used up by the next two clicks. The later deletions go
        // through with no answer queued.
        const QString before = payer.lblMsg->text();
        QTest::mouseClick(payer.btnDelete, Qt::LeftButton);
        QTest::mouseClick(payer.btnDeleteAll, Qt::LeftButton);
        // An unchanged message shows that declining stops before anything is attempted or
        // reported.
        QCOMPARE(payer.lblMsg->text(), before);
        QCOMPARE(names("tb_Payer").size(), 2);
        // 甲公司 is still the selected row after the two refusals, so 丙公司 is what remains.
        QTest::mouseClick(payer.btnDelete, Qt::LeftButton);
        QCOMPARE(payer.lblMsg->text(), QStringLiteral("提示: 删除成功"));
        QCOMPARE(names("tb_Payer"), QStringList{"丙公司"});
        QTest::mouseClick(payer.btnDeleteAll, Qt::LeftButton);
        QCOMPARE(payer.lblMsg->text(), QStringLiteral("提示: 全部删除成功"));
        // an empty list is no failure
        QTest::mouseClick(payer.btnDeleteAll, Qt::LeftButton);
        QCOMPARE(payer.lblMsg->text(), QStringLiteral("提示: 全部删除成功"));
        QCOMPARE(payer.dxLayoutGroupList->title(), QStringLiteral("记录: 0"));
        // Duplicates, blanks and the missing selection are told on the message line alone, without
        // an error box.
        QCOMPARE(boxes.count("error"), 0);
        SetBaseDataChanged({});
    }

    void superAdministratorRowIsLocked() {
        TestAppFolder app;
        FakeMessages boxes;
        TfrmUser users;
        users.show();
        QVERIFY(!users.btnEdit->isEnabled() && !users.btnDelete->isEnabled());
        QCOMPARE(users.edtPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(users.edtConfPassword->echoMode(), QLineEdit::Password);
        clickRow(users.sg, rowOf(users.sg, 2, PowerSuperAdmin));
        QVERIFY(!users.cbbPower->isEnabled() && !users.cbbStatus->isEnabled());
        // Adding is locked as well while this row is selected; editing stays open for the name and
        // password.
        QVERIFY(users.btnEdit->isEnabled() && !users.btnDelete->isEnabled() && !users.btnAdd->isEnabled());
        // name and password can still change; role and status stay
        users.edtPassword->setText("neu");
        users.edtConfPassword->setText("neu");
        QTest::mouseClick(users.btnEdit, Qt::LeftButton);
        QCOMPARE(users.lblMsg->text(), QStringLiteral("提示: 修改成功"));
        // The typed password must not be what the table holds. The login that follows shows that
        // the hash belongs to "neu".
        QVERIFY(IsPasswordHash(storedPassword(PowerSuperAdmin)));
        TUser who;
        QVERIFY(AuthenticateUser(PowerSuperAdmin, "neu", &who));
        // Saving with the role box disabled must write back the same role, not an empty or default
        // one.
        QCOMPARE(who.Power, PowerSuperAdmin);
    }

    void addChangeDeleteUsers() {
        TestAppFolder app;
        FakeMessages boxes;
        TfrmUser users;
        users.show();
        users.edtRealname->setText("  ");
        QTest::mouseClick(users.btnAdd, Qt::LeftButton);
        QCOMPARE(users.lblMsg->text(), QStringLiteral("提示: 请填写用户名"));

        users.edtRealname->setText(" 张三 ");
        users.edtPassword->setText("pw1");
        users.edtConfPassword->setText("pw2");
        QTest::mouseClick(users.btnAdd, Qt::LeftButton);
        QCOMPARE(users.lblMsg->text(), QStringLiteral("提示: 两次输入的密码不相同"));
        // Correcting the second box is enough: the refused attempt kept the name and the first
        // password, so the later click on add succeeds with them.
        users.edtConfPassword->setText("pw1");
        // the role box never gives the super administrator's role
        users.cbbPower->setCurrentIndex(2);
        // setCurrentIndex() does not emit activated(), which stands for a choice made by the user,
        // so the signal is sent by hand to reach the form's check.
        emit users.cbbPower->activated(2);
        QCOMPARE(boxes.last(), QStringLiteral("只能存在一个【超级管理员】"));
        // The refused choice falls back to the ordinary user, index 0. Index 1, chosen next, is
        // the administrator.
        QCOMPARE(users.cbbPower->currentText(), PowerUser);
        users.cbbPower->setCurrentIndex(1);
        QTest::mouseClick(users.btnAdd, Qt::LeftButton);
        QCOMPARE(users.lblMsg->text(), QStringLiteral("提示: 增加成功"));
        QCOMPARE(users.dxLayoutGroupList->title(), QStringLiteral("用户: 2"));
        // Column 0 holds the running number and column 2 the name. The new user is in the first
        // row although added second, because 张三 sorts before 超级管理员.
        QCOMPARE(users.sg->item(0, 0)->text() + users.sg->item(0, 2)->text(),
                 QStringLiteral("1张三")); // name order
        QVERIFY(IsPasswordHash(storedPassword("张三")));
        QCOMPARE(users.edtRealname->text(), QString());

        users.edtRealname->setText("张三");
        QTest::mouseClick(users.btnAdd, Qt::LeftButton);
        QCOMPARE(users.lblMsg->text(), QStringLiteral("提示: 用户名已存在:张三"));

        // a role change with both boxes empty keeps the password
        clickRow(users.sg, rowOf(users.sg, 2, "张三"));
        QCOMPARE(users.cbbPower->currentText(), PowerAdmin);
        // Kept for comparison after the edit: empty password boxes mean "leave as is", not "set an
        // empty password".
        const QString hash = storedPassword("张三");
        users.cbbPower->setCurrentIndex(0);
        users.cbbStatus->setCurrentIndex(1);
        QTest::mouseClick(users.btnEdit, Qt::LeftButton);
        QCOMPARE(users.lblMsg->text(), QStringLiteral("提示: 修改成功"));
        QCOMPARE(storedPassword("张三"), hash);
        // Joining both columns checks role and status in one query.
        QCOMPARE(ScalarText("select Power || Status from tb_User where Realname = '张三'"),
                 PowerUser + StatusInactive);
        // an inactive user stays listed but cannot log in
        QVERIFY(rowOf(users.sg, 2, "张三") >= 0);
        TUser who;
        QVERIFY(!AuthenticateUser("张三", "pw1", &who));
        QVERIFY(!ActiveUserNames().contains("张三"));

        // renaming onto a taken name is refused
        clickRow(users.sg, rowOf(users.sg, 2, "张三"));
        users.edtRealname->setText(PowerSuperAdmin);
        QTest::mouseClick(users.btnEdit, Qt::LeftButton);
        QCOMPARE(users.lblMsg->text(), QStringLiteral("提示: 用户名已存在:超级管理员"));

        // The refused rename kept 张三 selected, so this deletes that user and the count falls from
        // 2 to 1.
        QTest::mouseClick(users.btnDelete, Qt::LeftButton);
        QCOMPARE(users.lblMsg->text(), QStringLiteral("提示: 删除成功"));
        QCOMPARE(users.dxLayoutGroupList->title(), QStringLiteral("用户: 1"));
        QCOMPARE(CurrentUser.Realname, PowerSuperAdmin); // the logged-in user is never touched
    }

    // A failure of the database is told once: on the message line, and in one error box that adds the
    // engine's reason.
    void aFailureShowsOneBox() {
        TestAppFolder app;
        FakeMessages boxes;
        // The triggers make the engine itself reject the statement with the text 拒绝, so the forms
        // meet a real database error. arg() replaces both %1, giving each table a trigger of its
        // own name.
        for (const char* table : {"tb_Payer", "tb_User"})
            Db::exec(QStringLiteral(
                         "create trigger refuse_%1 before insert on %1 begin select raise(abort, '拒绝'); "
                         "end")
                         .arg(QLatin1String(table)));
        // Blocks changes to tb_User as well, which the password dialog at the end needs: it
        // updates a row instead of inserting one.
        Db::exec(
            "create trigger refuse_update before update on tb_User begin select raise(abort, '拒绝'); end");
        // The line shows the short message, the box adds the engine's reason after a line break.
        // For a failed add that is 增加失败, then 拒绝. Clearing the boxes at the end lets the next form
        // start from zero, so the count of 1 holds for each form.
        auto check = [&](QLabel* line, const QString& said) {
            QCOMPARE(line->text(), QStringLiteral("提示: ") + said);
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.lastKind(), QStringLiteral("error"));
            QCOMPARE(boxes.last(), said + QStringLiteral("\r\n拒绝"));
            boxes.clear();
        };

        TfrmPayer payer;
        payer.show();
        payer.edtName->setText(QStringLiteral("甲公司"));
        QTest::mouseClick(payer.btnAdd, Qt::LeftButton);
        check(payer.lblMsg, QStringLiteral("增加失败"));
        // After a failure the typed name stays for another try, whereas a successful add empties
        // the box.
        QCOMPARE(payer.edtName->text(), QStringLiteral("甲公司"));

        TfrmUser users;
        users.show();
        users.edtRealname->setText(QStringLiteral("张三"));
        // Both password boxes are empty and therefore equal, so the form gets past its own checks
        // and the insert is what fails.
        QTest::mouseClick(users.btnAdd, Qt::LeftButton);
        check(users.lblMsg, QStringLiteral("增加失败"));

        TfrmEditPassword dlg;
        // The old password is left empty, which matches the account in a new folder, so the dialog
        // gets as far as the update.
        dlg.edtNewPassword->setText("a");
        dlg.edtConfPassword->setText("a");
        QTest::mouseClick(dlg.btnEdit, Qt::LeftButton);
        check(dlg.lblMsg, QStringLiteral("修改失败"));
    }

    void changeOwnPassword() {
        TestAppFolder app;
        FakeMessages boxes;
        TfrmEditPassword dlg;
        QCOMPARE(dlg.edtOldPassword->echoMode(), QLineEdit::Password);
        dlg.edtOldPassword->setText("wrong");
        dlg.edtNewPassword->setText("a");
        dlg.edtConfPassword->setText("b");
        QTest::mouseClick(dlg.btnEdit, Qt::LeftButton);
        // Both mistakes are present at once, a wrong old password and two different new ones. The
        // old password is checked first, so that is the message shown.
        QCOMPARE(dlg.lblMsg->text(), QStringLiteral("提示: 旧密码不正确"));
        // The account starts with an empty password, so an empty box is the correct old one and
        // the comparison of the new ones is reached.
        dlg.edtOldPassword->clear();
        QTest::mouseClick(dlg.btnEdit, Qt::LeftButton);
        QCOMPARE(dlg.lblMsg->text(), QStringLiteral("提示: 两次输入的新密码不相同"));
        dlg.edtConfPassword->setText("a");
        QTest::mouseClick(dlg.btnEdit, Qt::LeftButton);
        QCOMPARE(dlg.lblMsg->text(), QStringLiteral("提示: 修改成功，下次登录生效"));
        TUser who;
        QVERIFY(AuthenticateUser(PowerSuperAdmin, "a", &who));
        // The empty password worked as the old one a moment ago. Its refusal now shows that it was
        // replaced and did not stay valid beside the new one.
        QVERIFY(!AuthenticateUser(PowerSuperAdmin, "", &who));
    }
};

QTEST_MAIN(TestAdminFrm)
#include "tst_adminfrm.moc"
