// The 备份与恢复 window: backups made and put back through a worker while the window is in use, its
// messages for a bad backup, and on a server only the commands that back the server up.
#include "forms/admin/BackupFrm.h"
#include "receipt/AuditTrail.h"
#include "receipt/ReceiptMain.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "storage/ServerSettings.h"
#include "support/TestSupport.h"
#include "support/WidgetFakes.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

namespace {

void addReceipts(int count, int first = 0) {
    Db::Transaction t;
    for (int i = first; i < first + count; ++i) {
        TReceiptMain r = SampleReceipt(0, QStringLiteral("收款员"));
        r.ReceiptNO = QStringLiteral("SJ%1").arg(i, 6, 10, QLatin1Char('0'));
        Db::exec(ReceiptInsertSql(), ReceiptInsertValues(r));
    }
    t.commit();
}

QString receipts() {
    return ScalarText(QStringLiteral("select count(*) from tb_ReceiptMain"));
}

// Presses the button and waits for the job it started.
bool runJob(TfrmBackup& w, QPushButton* button) {
    QSignalSpy finished(&w, &TfrmBackup::jobFinished);
    button->click();
    return w.isBusy() && !button->isEnabled() && w.pbProgress->isVisible() && finished.wait(30000) &&
           !w.isBusy() && button->isEnabled();
}

} // namespace

class TestBackupFrm : public QObject {
    Q_OBJECT

private slots:
    void init() {
        CurrentUser =
            TUser{QStringLiteral("1"), QStringLiteral("管理员甲"), QString(), PowerAdmin, StatusValid};
    }

    // 立即备份, then 恢复 of the row chosen: the list shows each backup with its receipts, the restore is
    // confirmed first, tells what it did, and the window says the program's lists must read again.
    void backUpAndRestore() {
        TestAppFolder app;
        FakeMessages boxes;
        addReceipts(120);
        TfrmBackup w;
        w.show();
        QCOMPARE(w.sgBackups->rowCount(), 0);
        QVERIFY(w.lblFolder->text().contains(QDir::toNativeSeparators(app.dataFile("Backup"))));

        QVERIFY(runJob(w, w.btnBackup));
        QCOMPARE(boxes.lastKind(), QStringLiteral("done"));
        QVERIFY2(boxes.last().contains(QStringLiteral("共 120 张收据")), qPrintable(boxes.last()));
        QCOMPARE(w.sgBackups->rowCount(), 1);
        QCOMPARE(w.sgBackups->item(0, 2)->text(), QStringLiteral("120"));

        addReceipts(30, 1000);
        QSignalSpy restored(&w, &TfrmBackup::restored);
        boxes.answers = {false};
        w.sgBackups->selectRow(0);
        w.btnRestore->click(); // 取消 in the confirmation: nothing happens
        QVERIFY(!w.isBusy());
        QCOMPARE(receipts(), QStringLiteral("150"));
        QVERIFY(boxes.last().contains(QStringLiteral("120 张收据")));

        boxes.clear();
        QVERIFY(runJob(w, w.btnRestore));
        QCOMPARE(boxes.count(QStringLiteral("confirm")), 1);
        QCOMPARE(boxes.lastKind(), QStringLiteral("done"));
        QVERIFY2(boxes.last().contains(QStringLiteral("共 120 张收据")), qPrintable(boxes.last()));
        QCOMPARE(restored.count(), 1);
        QCOMPARE(receipts(), QStringLiteral("120"));
        // The database as it was is the newest backup now, with its 150 receipts.
        QCOMPARE(w.sgBackups->rowCount(), 2);
        QCOMPARE(w.sgBackups->item(0, 2)->text(), QStringLiteral("150"));
    }

    // 备份到… a folder the user picks (cancelled: nothing), and 从文件恢复… of a damaged file: refused
    // with the reason, nothing changed.
    void otherFolderAndDamagedFile() {
        TestAppFolder app;
        FakeMessages boxes;
        FakeFileDialogs dialogs;
        addReceipts(40);
        TfrmBackup w;
        w.show();
        w.btnBackupTo->click();
        QVERIFY(!w.isBusy());

        const QString stick = app.path() + "/U盘";
        QVERIFY(QDir().mkpath(stick));
        dialogs.answer = stick;
        QVERIFY(runJob(w, w.btnBackupTo));
        QCOMPARE(boxes.lastKind(), QStringLiteral("done"));
        const QStringList onStick = QDir(stick).entryList({QStringLiteral("Data-*.dll")});
        QCOMPARE(onStick.size(), 1);
        QCOMPARE(w.sgBackups->rowCount(), 0); // the list is of Data/Backup

        const QString damaged = stick + "/" + onStick.first();
        {
            QFile f(damaged);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(f.size() / 2);
            f.write(QByteArray(2048, '\0'));
        }
        dialogs.answer = damaged;
        boxes.clear();
        QVERIFY(runJob(w, w.btnRestoreFile));
        QCOMPARE(boxes.lastKind(), QStringLiteral("tips"));
        QVERIFY2(boxes.last().startsWith(QStringLiteral("恢复失败")) &&
                     boxes.last().contains(QStringLiteral("已损坏")),
                 qPrintable(boxes.last()));
        QCOMPARE(receipts(), QStringLiteral("40"));
        QVERIFY(ScalarText(QStringLiteral("select Action from tb_Audit order by Id desc limit 1")) ==
                AuditTrail::MakeBackup);
    }

    // On a server the window copies nothing: it names pg_dump with the server's address, port,
    // database and user, never the password.
    void serverShowsTheCommand() {
        TestAppFolder app;
        const ServerSettings server{QStringLiteral("192.168.1.10"), 5433, QStringLiteral("收据"),
                                    QStringLiteral("cashier"), QStringLiteral("prefer")};
        QString error;
        QVERIFY2(StoreServerPassword(server, QStringLiteral("秘密123"), &error), qPrintable(error));
        QVERIFY(WriteServerSettings(DbMode::Server, server));
        TfrmBackup w;
        w.show();
        QVERIFY(w.gbServer->isVisible());
        QVERIFY(!w.btnBackup->isVisible() && !w.btnRestore->isVisible() && !w.sgBackups->isVisible());
        const QString commands = w.edtServerCommands->toPlainText();
        QVERIFY2(commands.startsWith(QStringLiteral("pg_dump -h 192.168.1.10 -p 5433 -U cashier -d '收据'")),
                 qPrintable(commands));
        QVERIFY(commands.contains(QStringLiteral("pg_restore")));
        QVERIFY(!commands.contains(QStringLiteral("秘密")));
        QVERIFY(!QDir(app.dataFile("Backup")).exists());
    }
};

QTEST_MAIN(TestBackupFrm)
#include "tst_backupfrm.moc"
