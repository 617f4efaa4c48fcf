/*
 * Drives the main window through its public widgets and actions and checks what comes out:
 * captions, status panels, tabs, and the windows and addresses that menu items open. The tests
 * that build a window create a TestAppFolder first, then the session and fakes they need, and
 * TfrmMain last, because the window takes its captions, role limits, receipt number and template
 * list from them while it is constructed. Menu items are triggered as actions, after which
 * openedWindow() returns the window for a number, or null when none was opened. CurrentUser is
 * global and outlives a test, so the tests that depend on a role assign it themselves. Effects on
 * the outside are read from the fakes, which record message boxes and opened addresses.
 */
#include "app/MainFrm.h"
#include "forms/admin/BackupFrm.h"
#include "forms/admin/DbSettingFrm.h"
#include "forms/admin/TranslateFrm.h"
#include "forms/admin/VerifyFrm.h"
#include "forms/audit/AuditFrm.h"
#include "forms/entry/ClickLabel.h"
#include "forms/entry/EditFrm.h"
#include "forms/history/ListFrm.h"
#include "receipt/ReceiptMain.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "support/TestSupport.h"
#include "support/WidgetFakes.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/report/ReportFile.h"
#include "toolkit/report/ReportPreview.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileIconProvider>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <QtTest>

namespace {
// Reads the actions in bar order without looking at isVisible(), so hidden items and the "|"
// dividers count as captions too. A test comparing the list therefore pins the order as well as
// the texts.
QStringList menuBarCaptions(QMainWindow& w) {
    QStringList captions;
    for (QAction* a : w.menuBar()->actions())
        captions << a->text();
    return captions;
}
} // namespace

class TestMainFrm : public QObject {
    Q_OBJECT

private slots:
    // Qt's own dialogs speak Chinese too, including what its Chinese catalogue lacks.
    void qtTextsInChinese() {
        InstallChineseQtTexts(*qApp);
        QFileIconProvider icons;
        QCOMPARE(icons.type(QFileInfo(QDir::tempPath())), QStringLiteral("文件夹"));
        // translate() hands back its source text when no installed translator knows it, so a
        // missing entry would show up here as "Cancel".
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    }

    void layoutAndStatusBar() {
        TestAppFolder app;
        FakeMessages boxes;
        // The clock must be fixed before the window exists, since the entry form already shows its
        // next number after construction. 1 May 2024 with no receipts stored gives 20240501
        // followed by 0001, the 202405010001 expected below.
        FakeClock clock(QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
        CurrentUser = TUser{"1", PowerSuperAdmin, QString(), PowerSuperAdmin, StatusValid};
        TfrmMain main;
        QCOMPARE(main.windowTitle(), QStringLiteral("Kelvane V2018.05.20"));
        QCOMPARE(main.PageControl1->count(), 2);
        QCOMPARE(main.PageControl1->tabText(0), QStringLiteral("历史记录"));
        QCOMPARE(main.PageControl1->tabText(1), QStringLiteral("新增单据"));
        QCOMPARE(main.PageControl1->currentIndex(), 0);
        QCOMPARE(main.frmEdit->lblReceiptNo->text(), QStringLiteral("202405010001"));
        // The two "|" entries are actions of the bar like the others, so moving an item across a
        // divider fails this comparison as well.
        QCOMPARE(menuBarCaptions(main),
                 QStringList({"用户管理", "数据库设置", "备份与恢复", "操作日志", "修改密码", "更改界面文字",
                              "设置Logo", "设置二维码", "模板管理",   "|",        "交款单位", "收款方式",
                              "收款事由", "其它说明",   "收款人",     "备注",     "单据统计", "验证收据",
                              "|",        "帮助",       "QQ群",       "计算器"}));
        QCOMPARE(main.mniTemplate->title(), QStringLiteral("切换当前模板"));
        QCOMPARE(main.mniEditTemplate->property("Tag").toInt(), 6);
        QCOMPARE(main.N9->text(), QStringLiteral("使用帮助"));
        QVERIFY(main.N12->text().endsWith(QStringLiteral("官网")));
        QCOMPARE(main.statusPanels.size(), 4);
        QCOMPARE(main.statusPanels[0]->text(), QStringLiteral("当前用户: 超级管理员 [ 超级管理员 ]"));
        QVERIFY(main.statusPanels[1]->text().startsWith(QStringLiteral("本机 IP: ")));
        // The same test runs against a local file or a server, so the expected text is built from
        // the settings in use instead of being fixed.
        const ConnectionSettings database = CurrentConnectionSettings();
        QCOMPARE(
            main.statusPanels[2]->text(),
            TestingOnServer()
                ? QStringLiteral("数据库: 网络版 (%1/%2)").arg(database.server.host, database.server.database)
                : QStringLiteral("数据库: 单机版"));
        // The closing slash is added before the conversion, so that it too becomes a backslash on
        // Windows.
        QCOMPARE(main.statusPanels[3]->text(),
                 QStringLiteral("程序目录: ") + QDir::toNativeSeparators(AppPaths::baseDir() + "/"));
        QCOMPARE(main.StatusBar1->toolTip(), QStringLiteral("双击打开程序目录"));
        // Shown in the program's font, the fixed panels paint their whole text: a server's address is
        // never cut in the middle, not even by the fraction of a pixel that a rounded width would lose.
        main.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
        // The panels get their real widths from the layout, so the window has to be on screen
        // before any room is measured.
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // elidedText() returns its input unchanged exactly when the text fits the given width, so
        // equality means nothing was cut. The 8 pixels must stay equal to what the panel itself
        // subtracts when painting, or the check measures a different room.
        const auto paintsWhole = [&](int i) {
            QLabel* panel = main.statusPanels[i];
            const int room = panel->contentsRect().width() - 8; // as the panel paints
            return panel->fontMetrics().elidedText(panel->text(), Qt::ElideMiddle, room) == panel->text();
        };
        // Panel 3 is left out: it holds the program folder, whose length depends on where the
        // tests run.
        QVERIFY(paintsWhole(0) && paintsWhole(1) && paintsWhole(2));
        // The names grow in length, so a panel that kept the width of an earlier text would cut a
        // later one.
        for (const QString& server :
             {QStringLiteral("127.0.0.1/kelvane"), QStringLiteral("192.168.1.10/kelvane"),
              QStringLiteral("shoujv-server.office.local/kelvane_2024")}) {
            main.statusPanels[2]->setText(QStringLiteral("数据库: 网络版 (%1)").arg(server));
            // A new text changes the panel's width when the event loop next runs the layout, hence
            // a check that retries instead of one made at once.
            QTRY_VERIFY2(paintsWhole(2), qPrintable(server));
        }
        QCOMPARE(boxes.shown.size(), 0);
    }

    // Accounts and where the receipts are kept: the super administrator's alone; the audit log: any
    // administrator's; 验证收据: everybody's.
    void windowsByRole_data() {
        // "visible" is the expectation for both the accounts and the database settings items,
        // "audit" the one for the log. Each is used twice, for the menu item and for the window
        // behind it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("power");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("audit");
        QTest::newRow("super administrator") << "老板" << PowerSuperAdmin << true << true;
        QTest::newRow("administrator") << "管理" << PowerAdmin << false << true;
        // The name equals the role's text while the power is an ordinary user's. Code that looked
        // at the name instead of the power would grant everything here.
        QTest::newRow("user named like the role") << PowerSuperAdmin << PowerUser << false << false;
    }
    void windowsByRole() {
        QFETCH(QString, name);
        QFETCH(QString, power);
        TestAppFolder app;
        // Set before the window is built, because the visibility of the items is checked straight
        // after construction.
        CurrentUser = TUser{"9", name, QString(), power, StatusValid};
        FakeMessages boxes;
        TfrmMain main;
        // QAction::isVisible() is the action's own flag and does not depend on the window being
        // shown, so main.show() is not needed. QTEST compares with the named column of the current
        // data row.
        QTEST(main.mniUserManager->isVisible(), "visible");
        QTEST(main.mniDbSetting->isVisible(), "visible");
        QTEST(main.mniAudit->isVisible(), "audit");
        // A hidden item is still an action: asking for its window by any way stays refused.
        for (QAction* a : {main.mniUserManager, main.mniDbSetting, main.mniAudit})
            a->trigger();
        QTEST(main.openedWindow(1) != nullptr, "visible");
        // qobject_cast of null is null, so this reads false both when nothing was opened and when
        // number 16 belongs to another kind of window.
        QTEST(qobject_cast<TfrmDbSetting*>(main.openedWindow(16)) != nullptr, "visible");
        QTEST(qobject_cast<TfrmAudit*>(main.openedWindow(17)) != nullptr, "audit");
        // Checking a receipt's code is everybody's.
        QVERIFY(main.mniVerify->isVisible());
        main.mniVerify->trigger();
        QVERIFY(qobject_cast<TfrmVerify*>(main.openedWindow(19)));
    }

    // 备份与恢复 puts a backup in place of the receipt book: the administrators' only.
    void backupsOnlyForAdministrators_data() {
        QTest::addColumn<QString>("power");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("super administrator") << PowerSuperAdmin << true;
        QTest::newRow("administrator") << PowerAdmin << true;
        QTest::newRow("user") << PowerUser << false;
    }
    void backupsOnlyForAdministrators() {
        QFETCH(QString, power);
        QFETCH(bool, allowed);
        TestAppFolder app;
        CurrentUser = TUser{"9", QStringLiteral("某人"), QString(), power, StatusValid};
        FakeMessages boxes;
        TfrmMain main;
        QCOMPARE(main.mniBackup->isVisible(), allowed);
        main.mniBackup->trigger();
        // trigger() ran regardless of visibility, so for the ordinary user this proves that the
        // opening itself is refused and not just the item hidden.
        QCOMPARE(qobject_cast<TfrmBackup*>(main.openedWindow(18)) != nullptr, allowed);
    }

    // A restored book holds other payers: the entry window's drop-downs read them again.
    void restoredBookRefillsTheEntryLists() {
        TestAppFolder app;
        CurrentUser = TUser{"1", PowerSuperAdmin, QString(), PowerSuperAdmin, StatusValid};
        FakeMessages boxes;
        TfrmMain main;
        main.mniBackup->trigger();
        auto* backups = qobject_cast<TfrmBackup*>(main.openedWindow(18));
        QVERIFY(backups);
        // Written straight to the table, behind the back of the entry form, as a restore would
        // change it.
        Db::exec("insert into tb_Payer(Name) values('恢复后的单位')");
        // The drop-down still holds what it read earlier. Without this check the last one could
        // pass even if the signal did nothing.
        QCOMPARE(main.frmEdit->cbbPayer->findText(QStringLiteral("恢复后的单位")), -1);
        // The next line looks at the list without running the event loop, so the refill has to be
        // finished when emit returns.
        emit backups->restored();
        QVERIFY(main.frmEdit->cbbPayer->findText(QStringLiteral("恢复后的单位")) >= 0);
    }

    // A restored database may not know the logged-in account as the one it replaced did: the session
    // goes on with the role the restored database gives it, or ends when it has no valid account of
    // that id and name.
    void restoredBookRechecksTheUser_data() {
        // "power" is the role CurrentUser holds afterwards. For a session that ends it stays
        // PowerAdmin, as the refused account's data is not taken over. "said" is the kind of the
        // last message box, empty when none appeared.
        QTest::addColumn<QString>("restored"); // what the restored database holds of the account
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("power");
        QTest::addColumn<QString>("said");
        QTest::newRow("unchanged") << "same" << true << PowerAdmin << QString();
        QTest::newRow("an ordinary user there") << "user" << true << PowerUser << QStringLiteral("tips");
        QTest::newRow("gone") << "gone" << false << PowerAdmin << QStringLiteral("error");
        QTest::newRow("disabled there") << "inactive" << false << PowerAdmin << QStringLiteral("error");
        // The id still exists but with another name, so a lookup by id alone would wrongly keep
        // the session open.
        QTest::newRow("that id is someone else")
            << "renamed" << false << PowerAdmin << QStringLiteral("error");
    }
    void restoredBookRechecksTheUser() {
        QFETCH(QString, restored);
        QFETCH(bool, open);
        QFETCH(QString, power);
        QFETCH(QString, said);
        TestAppFolder app;
        // The account needs a real row, because the recheck compares the session with the table.
        // The new key is turned into text below, the form in which TUser keeps its id.
        const qint64 id =
            Db::insert("insert into tb_User(Realname, Password, Power, Status) values(?, '', ?, ?)",
                       {QStringLiteral("会计"), PowerAdmin, StatusValid});
        CurrentUser = TUser{QString::number(id), QStringLiteral("会计"), QString(), PowerAdmin, StatusValid};
        FakeMessages boxes;
        TfrmMain main;
        // Whether the session goes on is read from main.isVisible(), which would be false for a
        // window never shown.
        main.show();
        main.mniBackup->trigger();
        auto* backups = qobject_cast<TfrmBackup*>(main.openedWindow(18));
        QVERIFY(backups && backups->isVisible());
        // Each branch alters the account in place to imitate what a restored database could hold.
        // The value "same" matches none of them and leaves the row as inserted.
        if (restored == QLatin1String("user"))
            Db::exec("update tb_User set Power = ? where ID = ?", {PowerUser, id});
        else if (restored == QLatin1String("gone"))
            Db::exec("delete from tb_User where ID = ?", {id});
        else if (restored == QLatin1String("inactive"))
            Db::exec("update tb_User set Status = ? where ID = ?", {StatusInactive, id});
        else if (restored == QLatin1String("renamed"))
            Db::exec("update tb_User set Realname = '出纳' where ID = ?", {id});
        emit backups->restored();
        QCOMPARE(main.isVisible(), open);
        if (!open)
            QVERIFY(!backups->isVisible());
        QCOMPARE(CurrentUser.Power, power);
        // The last box is asked for only when there is one, since last() on an empty list is not
        // allowed. A null and an empty QString compare equal, so the unchanged row expects
        // silence.
        QCOMPARE(boxes.shown.isEmpty() ? QString() : boxes.shown.last().kind, said);
        if (open) {
            QCOMPARE(main.mniBackup->isVisible(), power == PowerAdmin);
            // A demoted user loses the backup window that is already open, not just the menu item.
            // The pointer is read after the signal, so that window must be hidden and not deleted
            // while it is still emitting.
            QCOMPARE(backups->isVisible(), power == PowerAdmin);
            QVERIFY(main.statusPanels.at(0)->text().contains(power));
        }
    }

    void menuWindowsOpenOnce() {
        TestAppFolder app;
        FakeMessages boxes;
        TfrmMain main;
        main.N1->trigger();
        auto* texts = qobject_cast<TfrmTranslate*>(main.openedWindow(3));
        QVERIFY(texts);
        QVERIFY(texts->isVisible());
        // The parent link is also what lets findChildren() below count the windows.
        QCOMPARE(texts->parentWidget(), &main);
        // Closing must only hide the window: the same pointer is used on the next line and has to
        // come back on the second trigger.
        texts->close();
        QVERIFY(!texts->isVisible());
        main.N1->trigger();
        QCOMPARE(main.openedWindow(3), texts);
        QVERIFY(texts->isVisible());
        // A second instance would be another child of main and make this 2.
        QCOMPARE(main.findChildren<TfrmTranslate*>().size(), 1);
    }

    // The template submenu lists the folder at start and on 刷新模板列表; after a batch preview was
    // closed, 保存并预览 previews the receipt just saved and nothing else.
    void templatesAndSaveAndPreview() {
        TestAppFolder app;
        FakeMessages boxes;
        CurrentUser = TUser{"1", PowerSuperAdmin, QString(), PowerSuperAdmin, StatusValid};
        Report report;
        ReportBand band;
        // One row to a page turns the page count into a count of receipts: the saved receipt gives
        // 1, and the ticked old one along with it would give 2.
        band.rowsPerPage = 1;
        ReportItem number;
        number.text = QStringLiteral("[d.ReceiptNO]");
        number.geometry = QRectF(0, 0, 80, 10);
        band.items << number;
        report.bands << band;
        const QDir folder(AppPaths::templateDir());
        QString error;
        // Saved before TfrmMain is built, so that the list made at start has one template to show
        // and check.
        QVERIFY(SaveReport(report, folder.filePath("收据.fr3"), &error));
        const qint64 old = Db::insert(
            "insert into tb_ReceiptMain(Status, ReceiptNO, Total) values(?, 'OLD', '1.00')", {StatusValid});

        TfrmMain main;
        QCOMPARE(main.mniTemplate->actions().size(), 1);
        QVERIFY(main.mniTemplate->actions().first()->isChecked());
        // Added while the window is open: it appears only after N11 has read the folder again.
        QVERIFY(SaveReport(report, folder.filePath("A&B.fr3"), &error));
        main.N11->trigger();
        QCOMPARE(main.mniTemplate->actions().size(), 2);
        // A single & in a menu text marks a shortcut letter, so the name's & is doubled to be
        // shown as itself. The file A&B is also expected ahead of 收据.
        QCOMPARE(main.mniTemplate->actions().first()->text(), QStringLiteral("A&&B"));

        // The list must have finished its work before a row is ticked by its key.
        QVERIFY(main.frmList->tvList->waitForIdle());
        main.frmList->tvList->setTicked(old, true);
        main.frmList->btnBatchPreview->click();
        QTRY_VERIFY(main.frmList->findChild<ReportPreview*>());
        main.frmList->findChild<ReportPreview*>()->close();
        // The closed preview has to be gone as a child, or the findChild() after saving could
        // return the batch preview again.
        QTRY_VERIFY(!main.frmList->findChild<ReportPreview*>());

        main.frmEdit->edtTotal->setText(QStringLiteral("12.50"));
        main.frmEdit->btnSave_Preview->click();
        // Looked up without waiting, so the preview must exist by the time click() returns.
        auto* preview = main.frmList->findChild<ReportPreview*>();
        QVERIFY(preview);
        QCOMPARE(preview->pageCount(), 1);
        // The expected number comes from the database through the key of the saved receipt, so the
        // preview is compared with the stored row and not with the form.
        const QString saved =
            ScalarText("select ReceiptNO from tb_ReceiptMain where Id = ?", {main.frmEdit->savedKey()});
        QVERIFY(saved != QLatin1String("OLD"));
        // The template has a single item, so the first primitive of the first page is the receipt
        // number filled in.
        QCOMPARE(preview->document().pages.first().primitives.first().text, saved);
        preview->close();
    }

    void helpAndToolItems() {
        TestAppFolder app;
        FakeDesktop desktop;
        TfrmMain main;
        main.N9->trigger();
        QCOMPARE(desktop.opened.size(), 1);
        QCOMPARE(desktop.opened.last(),
                 QUrl::fromLocalFile(QDir(AppPaths::baseDir()).filePath("help/index.html")).toString());
        main.N12->trigger(); // no address set: nothing happens
        main.QQ2->trigger();
        QCOMPARE(desktop.opened.size(), 1);
        // Written after the window was built: the address is read when the item is triggered, so a
        // changed setting works without a restart.
        QVERIFY(ConfigWriteString("QQGroupUrl", "https://example.invalid/group"));
        main.QQ2->trigger();
        QCOMPARE(desktop.opened.last(), QStringLiteral("https://example.invalid/group"));
        main.N10->trigger();
        QCOMPARE(desktop.opened.last(), AppPaths::templateDir());
        // Called directly in place of a real double click. The folder opens with a closing slash,
        // unlike the template folder above.
        main.StatusBar1DblClick();
        QCOMPARE(desktop.opened.last(), AppPaths::baseDir() + "/");
    }

    void customisedTextsReplaceMenuCaptions() {
        TestAppFolder app;
        // Changed before the window is constructed, as the captions are checked right after it.
        // One column is changed, and N2 below shows that the other captions keep their texts.
        QVERIFY(UpdateSQL("update tb_Translate set Payer = ? where Id = 2", {QStringLiteral("付款单位")}));
        TfrmMain main;
        QCOMPARE(main.mniPayer->text(), QStringLiteral("付款单位"));
        QCOMPARE(main.N2->text(), QStringLiteral("收款方式"));
    }

    void changeModeShowsTheEntryTab() {
        TestAppFolder app;
        TfrmMain main;
        // The test calls the entry form alone, so the tab change and its new caption show that the
        // main window follows the form's mode. EndEdit() has to undo both.
        main.frmEdit->BeginEdit();
        QCOMPARE(main.PageControl1->currentIndex(), 1);
        QCOMPARE(main.PageControl1->tabText(1), QStringLiteral("修改单据"));
        main.frmEdit->EndEdit();
        QCOMPARE(main.PageControl1->currentIndex(), 0);
        QCOMPARE(main.PageControl1->tabText(1), QStringLiteral("新增单据"));
    }
};

QTEST_MAIN(TestMainFrm)
#include "tst_mainfrm.moc"
