#include "forms/admin/DbSettingFrm.h"
#include "storage/AppPaths.h"
#include "storage/ServerSettings.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

class TestDbSettingFrm : public QObject {
    Q_OBJECT

    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    // The window shows what Config.ini says, greys out the server while the local file is chosen, and
    // saves what was typed; the password goes to the password file only, and the box then only says
    // that one is kept.
    void showsAndSaves() {
        TestAppFolder app;
        FakeMessages boxes;
        {
            TfrmDbSetting w;
            QVERIFY(w.rbLocal->isChecked());
            QVERIFY(!w.edtHost->isEnabled());
            QVERIFY(!w.btnTest->isEnabled());
            QCOMPARE(w.edtPort->value(), 5432);
            QCOMPARE(w.cbbSSLMode->currentData().toString(), QStringLiteral("prefer"));

            w.rbServer->setChecked(true);
            QVERIFY(w.edtHost->isEnabled() && w.edtPassword->isEnabled() && w.btnTest->isEnabled());
            w.btnSave->click(); // nothing filled in
            QCOMPARE(w.lblMsg->text(), QStringLiteral("提示: 保存失败，请填写数据库服务器的地址"));
            QCOMPARE(CurrentDbMode(), DbMode::Local);

            w.edtHost->setText(QStringLiteral(" 192.168.1.10 "));
            w.edtPort->setValue(5433);
            w.edtDatabase->setText(QStringLiteral("收据"));
            w.edtUser->setText(QStringLiteral("cashier"));
            w.edtPassword->setText(QStringLiteral("秘密"));
            w.cbbSSLMode->setCurrentIndex(w.cbbSSLMode->findData(QStringLiteral("require")));
            w.btnSave->click();
            QCOMPARE(w.lblMsg->text(), QStringLiteral("提示: 设置已保存，重新启动程序后生效。"));
            QVERIFY(w.edtPassword->text().isEmpty());
            QCOMPARE(w.edtPassword->placeholderText(), QStringLiteral("已保存（不修改请留空）"));
        }
        const ServerSettings saved{QStringLiteral("192.168.1.10"), 5433, QStringLiteral("收据"),
                                   QStringLiteral("cashier"), QStringLiteral("require")};
        QCOMPARE(CurrentDbMode(), DbMode::Server);
        QCOMPARE(CurrentServerSettings(), saved);
        QVERIFY(!read(AppPaths::configFile()).contains("秘密"));
        QVERIFY(read(PasswordFilePath()).contains("秘密"));
        // The save is in the trail of the database the desk works on, the password named, never shown.
        QVERIFY(WriteServerSettings(DbMode::Local, saved));
        QCOMPARE(ScalarText("select Detail from tb_Audit"),
                 QStringLiteral("数据库设置：DBMode、DBHost、DBPort、DBName、DBUser、DBSSLMode、密码"));
        QVERIFY(!ScalarText("select Before || After || Detail from tb_Audit").contains("秘密"));
        QVERIFY(WriteServerSettings(DbMode::Server, saved));

        TfrmDbSetting again;
        QVERIFY(again.rbServer->isChecked());
        QCOMPARE(again.collectedSettings(), saved);
        QVERIFY(again.edtPassword->text().isEmpty());
        QCOMPARE(again.edtPassword->placeholderText(), QStringLiteral("已保存（不修改请留空）"));
        // Another user on the same server has no password kept yet.
        again.edtUser->setText(QStringLiteral("other"));
        emit again.edtUser->textEdited(again.edtUser->text());
        QCOMPARE(again.edtPassword->placeholderText(), QString());
        QCOMPARE(boxes.shown.size(), 0);
    }

    // 测试连接 answers on the message line without blocking the window: a refused port names the
    // server, the real server says whether our tables are there.
    void testConnection() {
        const ThrowawayServer server = TestServer();
        if (!server.ok)
            QFAIL("no test server: run through ctest, which starts one (tests/support/pg-cluster.sh)");
        TestAppFolder app;
        TfrmDbSetting w;
        w.rbServer->setChecked(true);
        w.edtHost->setText(server.settings.host);
        w.edtPort->setValue(server.settings.port);
        w.edtDatabase->setText(server.settings.database);
        w.edtUser->setText(server.settings.user);
        w.edtPassword->setText(server.password);
        w.cbbSSLMode->setCurrentIndex(w.cbbSSLMode->findData(server.settings.sslMode));
        QSignalSpy answered(&w, &TfrmDbSetting::testFinished);
        w.btnTest->click();
        QVERIFY(w.isTesting());
        QVERIFY(!w.btnTest->isEnabled());
        QVERIFY(answered.wait(15000));
        QVERIFY2(w.lblMsg->text().startsWith(
                     QStringLiteral("提示: 连接成功：%1").arg(ServerSettingsName(server.settings))),
                 qPrintable(w.lblMsg->text()));
        QVERIFY(w.btnTest->isEnabled());
        QVERIFY(!w.lblMsg->text().contains(server.password));

        w.edtPort->setValue(server.settings.port == 1 ? 2 : 1);
        w.btnTest->click();
        QVERIFY(answered.wait(15000));
        QVERIFY2(w.lblMsg->text().contains(QStringLiteral("服务器没有在这个地址和端口上接受连接")),
                 qPrintable(w.lblMsg->text()));
        QVERIFY(!w.isTesting());
    }
};

QTEST_MAIN(TestDbSettingFrm)
#include "tst_dbsettingfrm.moc"
