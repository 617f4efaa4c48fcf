#include "storage/AppPaths.h"
#include "storage/IniFile.h"
#include "storage/ServerConnection.h"
#include "storage/ServerSettings.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QtTest>

#include <sys/stat.h>

class TestServerSettings : public QObject {
    Q_OBJECT

    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const QString& path, const QByteArray& bytes, QFile::Permissions permissions) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        QVERIFY(f.setPermissions(permissions));
    }

private slots:
    void settingsRoundTripAndDefaults() {
        TestAppFolder app;
        QCOMPARE(CurrentDbMode(), DbMode::Local);
        QCOMPARE(CurrentServerSettings().port, 5432);
        QCOMPARE(CurrentServerSettings().sslMode, QStringLiteral("prefer"));
        const ServerSettings s{QStringLiteral("192.168.1.10"), 5433, QStringLiteral("收据"),
                               QStringLiteral("cashier"), QStringLiteral("require")};
        QVERIFY(WriteServerSettings(DbMode::Server, s));
        QCOMPARE(CurrentDbMode(), DbMode::Server);
        QCOMPARE(CurrentServerSettings(), s);
        QVERIFY(!read(AppPaths::configFile()).contains("password"));
        QCOMPARE(ServerSettingsName(s), QStringLiteral("192.168.1.10:5433/收据"));
    }

    void settingsThatCannotBeUsed_data() {
        QTest::addColumn<ServerSettings>("settings");
        QTest::addColumn<QString>("refusal");
        const ServerSettings good{QStringLiteral("db"), 5432, QStringLiteral("kelvane"), QStringLiteral("u")};
        auto with = [&](auto change) {
            ServerSettings s = good;
            change(s);
            return s;
        };
        QTest::newRow("good") << good << QString();
        QTest::newRow("no host") << with([](ServerSettings& s) { s.host = QStringLiteral(" "); })
                                 << QStringLiteral("请填写数据库服务器的地址");
        QTest::newRow("port 0") << with([](ServerSettings& s) { s.port = 0; })
                                << QStringLiteral("端口应在 1 到 65535 之间");
        QTest::newRow("port 65536") << with([](ServerSettings& s) { s.port = 65536; })
                                    << QStringLiteral("端口应在 1 到 65535 之间");
        QTest::newRow("no database") << with([](ServerSettings& s) { s.database.clear(); })
                                     << QStringLiteral("请填写数据库名");
        QTest::newRow("no user") << with([](ServerSettings& s) { s.user.clear(); })
                                 << QStringLiteral("请填写数据库用户名");
        QTest::newRow("ssl mode") << with([](ServerSettings& s) {
            s.sslMode = QStringLiteral("prefer sslrootcert=/x");
        })
                                  << QStringLiteral(
                                         "加密方式“prefer sslrootcert=/x”无效，应为 "
                                         "disable、allow、prefer、require、verify-ca、verify-full 之一");
    }
    void settingsThatCannotBeUsed() {
        QFETCH(ServerSettings, settings);
        QFETCH(QString, refusal);
        QCOMPARE(ServerSettingsRefusal(settings), refusal);
    }

    // The password file: written readable by its owner only, one line per server, database and user,
    // other lines kept, separators escaped as libpq reads them; a file others can read is refused.
    void passwordFile() {
        TestAppFolder app;
        const QString path = PasswordFilePath();
        QVERIFY(PasswordFileRefusal(path).isEmpty()); // none yet
        write(path, "# 总部\nother:5432:*:u:keep\n", QFile::ReadOwner | QFile::WriteOwner);
        const ServerSettings s{QStringLiteral("db"), 5432, QStringLiteral("a:b"), QStringLiteral("u")};
        QString error;
        QVERIFY2(StoreServerPassword(s, QStringLiteral("p:w\\1"), &error), qPrintable(error));
        QVERIFY2(StoreServerPassword(s, QStringLiteral("新密码"), &error), qPrintable(error));
        QCOMPARE(read(path), QByteArray("# 总部\nother:5432:*:u:keep\ndb:5432:a\\:b:u:新密码\n"));
        QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(PasswordFileRefusal(path).isEmpty());
        QVERIFY(!StoreServerPassword(s, QStringLiteral("a\nb"), &error));

        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                QFile::ReadOther));
        QVERIFY(PasswordFileRefusal(path).contains(QStringLiteral("其他用户也能读取")));
        // A new password puts the file right again.
        QVERIFY2(StoreServerPassword(s, QStringLiteral("x"), &error), qPrintable(error));
        QVERIFY(PasswordFileRefusal(path).isEmpty());
    }

    // 测试连接 against a throwaway server: the password from Data/pgpass, a wrong one, a readable file,
    // a port nobody listens on.
    void testConnection() {
        const ThrowawayServer server = TestServer();
        if (!server.ok)
            QFAIL("no test server: run through ctest, which starts one (tests/support/pg-cluster.sh)");
        TestAppFolder app;
        qunsetenv("PGPASSWORD");
        qputenv("PGPASSFILE", QFile::encodeName(app.dataFile(QStringLiteral("none"))));
        QString error;
        QVERIFY(TestServerConnection(server.settings).contains(QStringLiteral("没有找到这个用户的密码")));

        QVERIFY2(StoreServerPassword(server.settings, server.password, &error), qPrintable(error));
        QCOMPARE(TestServerConnection(server.settings), QString());

        QVERIFY2(StoreServerPassword(server.settings, QStringLiteral("wrong"), &error), qPrintable(error));
        const QString wrong = TestServerConnection(server.settings);
        QVERIFY2(wrong.startsWith(QStringLiteral("无法连接数据库服务器 %1：用户名或密码不正确。")
                                      .arg(ServerSettingsName(server.settings))),
                 qPrintable(wrong));
        QVERIFY(!wrong.contains(QStringLiteral("wrong")));

        QVERIFY2(StoreServerPassword(server.settings, server.password, &error), qPrintable(error));
        QVERIFY(QFile::setPermissions(PasswordFilePath(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(TestServerConnection(server.settings).contains(QStringLiteral("其他用户也能读取")));
        QVERIFY(QFile::setPermissions(PasswordFilePath(), QFile::ReadOwner | QFile::WriteOwner));

        ServerSettings closed = server.settings;
        closed.port = server.settings.port == 1 ? 2 : 1;
        QElapsedTimer timer;
        timer.start();
        const QString refused = TestServerConnection(closed, 2);
        QVERIFY2(refused.contains(QStringLiteral("服务器没有在这个地址和端口上接受连接")),
                 qPrintable(refused));
        QVERIFY(timer.elapsed() < 10000);
    }
};

QTEST_GUILESS_MAIN(TestServerSettings)
#include "tst_serversettings.moc"
