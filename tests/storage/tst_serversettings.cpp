/*
 * Checks how the program chooses, saves, tests and sets up a PostgreSQL database in place of its
 * local file. The first tests need only a temporary application folder: they write settings and a
 * password file, then check the bytes, the permissions and the refusal texts. The last two need a
 * real server and fail with a hint when there is none. There the order matters: the password and
 * settings are stored first, then a connection or the separate setup tool, which is handed just
 * the folder, picks them up. Expected messages are matched on their Chinese wording, so rewording
 * one means changing its test.
 */
#include "storage/AppPaths.h"
#include "storage/Connection.h"
#include "storage/IniFile.h"
#include "storage/Migrations.h"
#include "storage/ServerConnection.h"
#include "storage/ServerSettings.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

class TestServerSettings : public QObject {
    Q_OBJECT

    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Permissions are set explicitly after the write, because those of a newly created file depend
    // on the process's umask. The password file tests need exact values.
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
        // Nothing is stored yet, so these are the defaults: local mode, PostgreSQL's usual port
        // 5432 and "prefer". The values written next all differ from them, so a setting that was
        // not saved would show.
        QCOMPARE(CurrentDbMode(), DbMode::Local);
        QCOMPARE(CurrentServerSettings().port, 5432);
        QCOMPARE(CurrentServerSettings().sslMode, QStringLiteral("prefer"));
        const ServerSettings s{QStringLiteral("192.168.1.10"), 5433, QStringLiteral("收据"),
                               QStringLiteral("cashier"), QStringLiteral("require")};
        QVERIFY(WriteServerSettings(DbMode::Server, s));
        QCOMPARE(CurrentDbMode(), DbMode::Server);
        QCOMPARE(CurrentServerSettings(), s);
        QVERIFY(!read(AppPaths::configFile()).contains("password"));
        // The name is host:port/database; user and encryption mode are not part of it.
        QCOMPARE(ServerSettingsName(s), QStringLiteral("192.168.1.10:5433/收据"));
    }

    // Each row spoils a single field of a good record, so the expected text can come only from
    // that field. An empty refusal means the settings are usable.
    void settingsThatCannotBeUsed_data() {
        QTest::addColumn<ServerSettings>("settings");
        QTest::addColumn<QString>("refusal");
        // The encryption mode is left to its default, so the "good" row also shows that the
        // default is accepted.
        const ServerSettings good{QStringLiteral("db"), 5432, QStringLiteral("kelvane"), QStringLiteral("u")};
        auto with = [&](auto change) {
            ServerSettings s = good;
            change(s);
            return s;
        };
        QTest::newRow("good") << good << QString();
        // A host made of blanks counts as missing.
        QTest::newRow("no host") << with([](ServerSettings& s) { s.host = QStringLiteral(" "); })
                                 << QStringLiteral("请填写数据库服务器的地址");
        // 0 and 65536 lie just outside the two ends of the valid range, 1 to 65535.
        QTest::newRow("port 0") << with([](ServerSettings& s) { s.port = 0; })
                                << QStringLiteral("端口应在 1 到 65535 之间");
        QTest::newRow("port 65536") << with([](ServerSettings& s) { s.port = 65536; })
                                    << QStringLiteral("端口应在 1 到 65535 之间");
        QTest::newRow("no database") << with([](ServerSettings& s) { s.database.clear(); })
                                     << QStringLiteral("请填写数据库名");
        QTest::newRow("no user") << with([](ServerSettings& s) { s.user.clear(); })
                                 << QStringLiteral("请填写数据库用户名");
        // The text starts with a valid mode but must equal one of the six names as a whole.
        // Otherwise the rest could pass for a further connection option.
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
        // The comment and the entry for another server are there to be kept; both must still
        // stand, in order, after the writes below.
        write(path, "# 总部\nother:5432:*:u:keep\n", QFile::ReadOwner | QFile::WriteOwner);
        // A colon separates the fields of this file, so the database a:b has to be stored as a\:b.
        const ServerSettings s{QStringLiteral("db"), 5432, QStringLiteral("a:b"), QStringLiteral("u")};
        QString error;
        QVERIFY2(StoreServerPassword(s, QStringLiteral("p:w\\1"), &error), qPrintable(error));
        // Same server, database and user as the call before, so this replaces that line. The old
        // entry is found only if the escaped a\:b is recognised as the same database; otherwise
        // two lines would remain.
        QVERIFY2(StoreServerPassword(s, QStringLiteral("新密码"), &error), qPrintable(error));
        QCOMPARE(read(path), QByteArray("# 总部\nother:5432:*:u:keep\ndb:5432:a\\:b:u:新密码\n"));
        // Qt reports the current user's rights in ReadUser and WriteUser besides the owner's. They
        // are masked out so that just owner, group and others are compared.
        QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(PasswordFileRefusal(path).isEmpty());
        // An entry is one line, so a password containing a line break cannot be stored and is
        // refused.
        QVERIFY(!StoreServerPassword(s, QStringLiteral("a\nb"), &error));

        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                QFile::ReadOther));
        QVERIFY(PasswordFileRefusal(path).contains(QStringLiteral("其他用户也能读取")));
        // A new password puts the file right again.
        QVERIFY2(StoreServerPassword(s, QStringLiteral("x"), &error), qPrintable(error));
        QVERIFY(PasswordFileRefusal(path).isEmpty());
    }

    // What 保存 in the settings window does: a server that cannot be used is refused with nothing
    // written; a typed password goes to Data/pgpass (never Config.ini) and is then known as stored for
    // exactly that server, database and user; Config.ini that cannot be written is said, not hidden.
    void savedFromTheSettingsWindow() {
        TestAppFolder app;
        FakeMessages boxes;
        const ServerSettings s{QStringLiteral("db"), 5432, QStringLiteral("收据"), QStringLiteral("cashier")};
        const QByteArray before = read(AppPaths::configFile());
        // Empty settings have no host, and the refusal has to come before either file is touched.
        QCOMPARE(SaveDatabaseSettings(DbMode::Server, ServerSettings{}, QString()),
                 QStringLiteral("请填写数据库服务器的地址"));
        // Local mode does not skip the check when a password was typed, because the password can
        // only be stored for a named server.
        QCOMPARE(SaveDatabaseSettings(DbMode::Local, ServerSettings{}, QStringLiteral("pw")),
                 QStringLiteral("请填写数据库服务器的地址"));
        QCOMPARE(read(AppPaths::configFile()), before);
        QVERIFY(!QFile::exists(PasswordFilePath()));

        QVERIFY(!HasStoredServerPassword(s));
        QCOMPARE(SaveDatabaseSettings(DbMode::Server, s, QStringLiteral("秘密:1")), QString());
        QCOMPARE(CurrentDbMode(), DbMode::Server);
        QCOMPARE(CurrentServerSettings(), s);
        QVERIFY(!read(AppPaths::configFile()).contains("秘密"));
        QVERIFY(HasStoredServerPassword(s));
        // The unary plus turns each lambda into a plain function pointer, giving the list a single
        // element type. Each one changes port, user or database alone, and any of these must be
        // enough for the password to count as not stored.
        for (auto change :
             {+[](ServerSettings& o) { o.port = 5433; }, +[](ServerSettings& o) { o.user = "x"; },
              +[](ServerSettings& o) { o.database = "收"; }}) {
            ServerSettings other = s;
            change(other);
            QVERIFY(!HasStoredServerPassword(other));
        }
        // An empty password box keeps the stored one; going back to the local file keeps the server's.
        QCOMPARE(SaveDatabaseSettings(DbMode::Local, s, QString()), QString());
        QCOMPARE(CurrentDbMode(), DbMode::Local);
        // The colon in the typed password is escaped in the file, so 秘密:1 appears as 秘密\:1.
        QVERIFY(read(PasswordFilePath()).contains("秘密\\:1"));

        // The file has to go first, as a folder cannot be created over it. With the folder in
        // place the settings cannot be written, and the returned text must say so.
        QVERIFY(QFile::remove(AppPaths::configFile()));
        QVERIFY(QDir().mkpath(AppPaths::configFile())); // a folder where the file should be
        QVERIFY(
            SaveDatabaseSettings(DbMode::Server, s, QString()).contains(QStringLiteral("无法写入设置文件")));
        QVERIFY(QDir().rmdir(AppPaths::configFile()));
    }

    // 测试连接 against a throwaway server: the password from Data/pgpass, a wrong one, a readable file,
    // a port nobody listens on.
    void testConnection() {
        const ThrowawayServer server = TestServer();
        if (!server.ok)
            QFAIL("no test server: run through ctest, which starts one (tests/support/pg-cluster.sh)");
        TestAppFolder app;
        // libpq would otherwise take a password from the environment or from the user's own
        // password file, and the "no password found" case below could connect.
        qunsetenv("PGPASSWORD");
        qputenv("PGPASSFILE", QFile::encodeName(app.dataFile(QStringLiteral("none"))));
        QString error;
        QVERIFY(TestServerConnection(server.settings).contains(QStringLiteral("没有找到这个用户的密码")));

        QVERIFY2(StoreServerPassword(server.settings, server.password, &error), qPrintable(error));
        QCOMPARE(TestServerConnection(server.settings), QString());
        // A typed password is used before the file's, and the answer says what the database holds.
        ServerSettings empty;
        QCOMPARE(CreateServerDatabase(server, QStringLiteral("kv_probe"), &empty, true), QString());
        // The wrong password is passed as if typed, so the refusal shows that the typed one was
        // really sent.
        const ServerProbe typedWrong = ProbeServer(empty, QStringLiteral("wrong"));
        QVERIFY2(typedWrong.error.contains(QStringLiteral("用户名或密码不正确")),
                 qPrintable(typedWrong.error));
        // The login works but the database has no tables: there is no error, the schema version is
        // 0 and the server version is filled in. ServerProbeText() turns that into the hint that
        // the receipt tables do not exist yet.
        const ServerProbe bare = ProbeServer(empty, server.password);
        QVERIFY2(bare.error.isEmpty(), qPrintable(bare.error));
        QCOMPARE(bare.schemaVersion, 0);
        QVERIFY(!bare.serverVersion.isEmpty());
        QVERIFY(ServerProbeText(empty, bare).contains(QStringLiteral("还没有收据表")));

        // Replaces the good entry for the same server. Because the stored password is the word
        // "wrong", the later check for that word proves that the message does not repeat the
        // password.
        QVERIFY2(StoreServerPassword(server.settings, QStringLiteral("wrong"), &error), qPrintable(error));
        const QString wrong = TestServerConnection(server.settings);
        QVERIFY2(wrong.startsWith(QStringLiteral("无法连接数据库服务器 %1：用户名或密码不正确。")
                                      .arg(ServerSettingsName(server.settings))),
                 qPrintable(wrong));
        QVERIFY(!wrong.contains(QStringLiteral("wrong")));

        // The right password goes back first, so the file's permissions are the one remaining
        // reason for the refusal.
        QVERIFY2(StoreServerPassword(server.settings, server.password, &error), qPrintable(error));
        QVERIFY(QFile::setPermissions(PasswordFilePath(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(TestServerConnection(server.settings).contains(QStringLiteral("其他用户也能读取")));
        QVERIFY(QFile::setPermissions(PasswordFilePath(), QFile::ReadOwner | QFile::WriteOwner));

        ServerSettings closed = server.settings;
        // Takes port 1, or 2 if the test server itself is on port 1, so the address never points
        // at the running server.
        closed.port = server.settings.port == 1 ? 2 : 1;
        QElapsedTimer timer;
        timer.start();
        const QString refused = TestServerConnection(closed, 2);
        QVERIFY2(refused.contains(QStringLiteral("服务器没有在这个地址和端口上接受连接")),
                 qPrintable(refused));
        // The time limit makes sure that a closed port is reported promptly and does not leave the
        // caller waiting.
        QVERIFY(timer.elapsed() < 10000);
    }

    // kelvane-initdb --server: the tables and first rows in an empty database, refused a second time,
    // --upgrade on a current one changes nothing, a newer one is refused; the program opens what it made
    // and says what to do with a database that has no tables.
    void serverTables() {
        const ThrowawayServer server = TestServer();
        if (!server.ok)
            QFAIL("no test server: run through ctest, which starts one (tests/support/pg-cluster.sh)");
        TestAppFolder app;
        ServerSettings settings;
        QString error = CreateServerDatabase(server, QStringLiteral("kv_tables"), &settings, true);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(StoreServerPassword(settings, server.password, &error), qPrintable(error));
        // The setup tool gets no server address on its command line, so the settings and the
        // password must be in the application folder before it is started.
        QVERIFY(WriteServerSettings(DbMode::Server, settings));
        ConnectionSettings on;
        on.mode = DbMode::Server;
        on.server = settings;
        {
            SqlConnection c(SqlConnection::Role::Shared, on);
            // The macro discards the exception, so open() is called a second time to read the
            // message. That text has to name the command that creates the tables.
            QVERIFY_THROWS_EXCEPTION(DbError, c.open());
            try {
                c.open();
            } catch (const DbError& e) {
                QVERIFY2(e.message().contains(QStringLiteral("kelvane-initdb --server")),
                         qPrintable(e.message()));
            }
        }
        // Runs the setup tool on the test's folder, always its last argument, and returns the exit
        // code with both output streams joined. The checks below expect 0 for success, 1 for a
        // refusal and 2 for options that do not go together.
        auto initdb = [&](const QStringList& args) {
            QProcess p;
            p.start(QStringLiteral(KELVANE_INITDB), args + QStringList{app.path()});
            p.waitForFinished(60000);
            return qMakePair(p.exitCode(),
                             QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()));
        };
        const auto made = initdb({QStringLiteral("--server")});
        QVERIFY2(made.first == 0, qPrintable(made.second));
        QVERIFY(made.second.contains(QStringLiteral("已在 %1 建立收据表").arg(ServerSettingsName(settings))));
        {
            SqlConnection c(SqlConnection::Role::Shared, on);
            // A fresh database holds one user, the administrator, whose name and power are the
            // same text.
            QCOMPARE(c.query(QStringLiteral("select Realname, Power from tb_User")).rows,
                     (QList<QVariantList>{{QStringLiteral("超级管理员"), QStringLiteral("超级管理员")}}));
            QCOMPARE(c.query(QStringLiteral("select count(*) from tb_Translate")).rows[0][0],
                     QVariant(qlonglong(2)));
            QCOMPARE(c.query(QStringLiteral("select PreCustom, PreDate, BeginNum from tb_ReceiptNO")).rows,
                     (QList<QVariantList>{{QString(), qlonglong(-1), QStringLiteral("0001")}}));
            // Keys come from the server, and a copy may still set them.
            QCOMPARE(
                c.insert(QStringLiteral("insert into tb_Payer (Name) values (?)"), {QStringLiteral("甲")}),
                1);
            // insert() returns the key of the new row: 1 when the server assigns it, 40 when the
            // statement sets it. Copying existing rows needs the second form to keep their keys.
            QCOMPARE(c.insert(QStringLiteral("insert into tb_Payer (Id, Name) values (?, ?)"),
                              {40, QStringLiteral("乙")}),
                     40);
        }
        // No password is typed here, so the probe relies on the one stored for this database
        // earlier.
        QVERIFY(
            ServerProbeText(settings, ProbeServer(settings, QString())).contains(QStringLiteral("可以使用")));
        // A second run must refuse and not overwrite, since the tables may already hold receipts.
        const auto again = initdb({QStringLiteral("--server")});
        QCOMPARE(again.first, 1);
        QVERIFY2(again.second.contains(QStringLiteral("已经有收据表，不会覆盖")), qPrintable(again.second));
        const auto upgrade = initdb({QStringLiteral("--server"), QStringLiteral("--upgrade")});
        QVERIFY2(upgrade.first == 0 && upgrade.second.contains(QStringLiteral("没有需要升级的内容")),
                 qPrintable(upgrade.second));
        // A database of the first release: the desks are sent to the administrator, who brings it forward.
        {
            // The Setup role can work on a database whose version does not match the program's,
            // where a Shared connection refuses to open.
            SqlConnection c(SqlConnection::Role::Setup, on);
            c.exec("drop trigger tr_receiptmain_changed on tb_ReceiptMain");
            // Version 1 together with the missing trigger imitates an old database; the number
            // alone would leave nothing for the upgrade to add.
            c.exec(QStringLiteral("update kelvane_schema set version = 1"));
        }
        {
            SqlConnection c(SqlConnection::Role::Shared, on);
            QVERIFY_THROWS_EXCEPTION(DbError, c.open());
            try {
                c.open();
            } catch (const DbError& e) {
                QVERIFY2(e.message().contains(QStringLiteral("--upgrade")), qPrintable(e.message()));
            }
        }
        const auto older = initdb({QStringLiteral("--server"), QStringLiteral("--upgrade")});
        QVERIFY2(older.first == 0 &&
                     older.second.contains(QStringLiteral("从版本 1 升级到版本 %1").arg(SchemaVersion)),
                 qPrintable(older.second));
        {
            SqlConnection c(SqlConnection::Role::Shared, on);
            // Seeing the trigger again shows that the upgrade steps really ran and did not merely
            // raise the version number.
            QCOMPARE(c.query(QStringLiteral(
                                 "select count(*) from pg_trigger where tgname = 'tr_receiptmain_changed'"))
                         .rows[0][0],
                     QVariant(qlonglong(1)));
        }
        {
            SqlConnection c(SqlConnection::Role::Setup, on);
            // One above the program's own version stands for a database already upgraded by a
            // newer program.
            c.exec(QStringLiteral("update kelvane_schema set version = ?"), {SchemaVersion + 1});
        }
        // An upgrade never goes backwards: the tool refuses with 1, the probe text asks for a
        // newer program, and a Shared connection does not open either.
        const auto newer = initdb({QStringLiteral("--server"), QStringLiteral("--upgrade")});
        QVERIFY2(newer.first == 1 && newer.second.contains(QStringLiteral("较新版本")),
                 qPrintable(newer.second));
        QVERIFY(ServerProbeText(settings, ProbeServer(settings, QString()))
                    .contains(QStringLiteral("请先升级本程序")));
        SqlConnection c(SqlConnection::Role::Shared, on);
        QVERIFY_THROWS_EXCEPTION(DbError, c.open());
        // --upgrade without --server is a wrong command line, not a refused database, hence 2 and
        // not 1.
        QCOMPARE(initdb({QStringLiteral("--upgrade")}).first, 2);
    }
};

// Runs with a QCoreApplication, so no real window can open. A test that may raise a message box
// holds a FakeMessages instead.
QTEST_GUILESS_MAIN(TestServerSettings)
#include "tst_serversettings.moc"
