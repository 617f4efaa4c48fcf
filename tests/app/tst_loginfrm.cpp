/*
 * Tests the login window and what surrounds it: waiting on a locked database, passwords, the
 * remembered name, reaching a server at start, re-keying the database file and the desktop entry.
 * Each test body sets up a TestAppFolder and whatever users or settings it needs before it
 * constructs TfrmLogin, because the constructor already reads them. Where messages matter,
 * FakeMessages records the boxes and gives the queued answers. CurrentUser, the busy wait and
 * DBPwdEmpty are shared by the whole program, so tests reset or set them where it counts.
 */
#include "app/DesktopShortcut.h"
#include "app/LoginFrm.h"
#include "receipt/AuditTrail.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "storage/Passwords.h"
#include "storage/ServerSettings.h"
#include "support/TestSupport.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <sqlcipher/sqlite3.h>

namespace {
const QString LoginFailed =
    QStringLiteral("登录失败，可能存在以下原因：\r\r1、用户名或密码错误；\r2、帐号失效。");

// The password is stored exactly as given, so the caller chooses between a hash and clear text. A
// failing QVERIFY returns from this helper only; the failure is recorded, but the calling test
// goes on.
void addUser(const QString& name, const QString& password, const QString& power, const QString& status) {
    QVERIFY(InsertSQL("insert into tb_User(Realname, Password, Power, Status) values(?,?,?,?)",
                      {name, password, power, status}));
}

// A second program's connection holding the database's write lock (and, in a rollback journal, every
// reader out too).
struct OtherProgram {
    sqlite3* db = nullptr;
    // Opens the application's current database file directly through SQLite, so the lock belongs
    // to a connection the application knows nothing of.
    explicit OtherProgram(const QString& journal = QStringLiteral("wal")) {
        const ConnectionSettings s = CurrentConnectionSettings();
        sqlite3_open_v2(QFile::encodeName(s.file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // The key has to be set before the first statement that reads the file.
        if (s.encrypted)
            sqlite3_key(db, s.key.constData(), int(s.key.size()));
        // The journal mode has to be chosen before the transaction begins, since SQLite cannot
        // switch to or from WAL inside one.
        const QByteArray mode = "pragma journal_mode=" + journal.toLatin1();
        sqlite3_exec(db, mode.constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "begin exclusive", nullptr, nullptr, nullptr);
        // Never committed: release() rolls it back, so 'held' does not stay in the table.
        sqlite3_exec(db, "insert into tb_Payer(Name) values('held')", nullptr, nullptr, nullptr);
    }
    void release() {
        sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
        db = nullptr;
    }
    // Covers a test that returns early on a failed check, so the lock does not outlive it.
    ~OtherProgram() {
        if (db)
            release();
    }
};

// An unencrypted SQLite file starts with this text, while SQLCipher by default leaves no readable
// header. The result is also false when the file cannot be opened.
bool isPlainFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(15) == "SQLite format 3";
}
} // namespace

// Qt Test runs each private slot as a test, calling init() before and cleanup() after every data
// row; a slot ending in _data supplies the rows for its namesake.
class TestLoginFrm : public QObject {
    Q_OBJECT

private slots:
    // Keeps a user logged in by one test from satisfying the checks of the next.
    void init() { CurrentUser = TUser(); }
    // Runs after a failed test too, so a wait handler installed by one test cannot affect another.
    void cleanup() { SetBusyWait({}); }

    // While another program holds the lock a save waits without freezing the window: the event loop
    // runs, a box says so after a moment, and the save goes through once the lock is gone; 取消 gives up
    // with the lock's message and stores nothing.
    void lockedDatabaseDoesNotFreeze_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("lock goes away") << false;
        QTest::newRow("cancelled") << true;
    }
    void lockedDatabaseDoesNotFreeze() {
        QFETCH(bool, cancel);
        TestAppFolder app;
        FakeMessages boxes;
        QVERIFY(TestConnection());
        // Installed before the lock is taken, so that the insert below meets the lock with the
        // wait already in place.
        InstallDatabaseBusyWait();
        OtherProgram other;
        int ticks = 0;
        QTimer ticker;
        // Counts only while events are processed. A frozen wait would leave it near 0, while a
        // wait of about 900 ms leaves room for some 18 ticks, of which 5 are enough.
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        bool boxSeen = false;
        // The insert below does not return while it waits, so the lock can only be released, or
        // the wait cancelled, from a timer that the wait's own event loop serves.
        QTimer::singleShot(900, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("dlgDatabaseBusy") && w->isVisible()) {
                    boxSeen = true;
                    // Called by name, so the test needs no access to the box's class.
                    if (cancel)
                        QMetaObject::invokeMethod(w, "cancel");
                }
            if (!cancel)
                other.release();
        });
        QElapsedTimer took;
        took.start();
        const bool stored = InsertSQL("insert into tb_Payer(Name) values(?)", {QStringLiteral("mine")});
        // Well above the 900 ms after which the timer ends the wait, so a slow machine passes but
        // a wait that misses the release does not.
        QVERIFY(took.elapsed() < 5000);
        QVERIFY(boxSeen);
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks))); // the loop ran all along (every 50 ms)
        QCOMPARE(stored, !cancel);
        // After a cancel the other connection still holds its lock, so it is released here before
        // the table is counted.
        if (cancel) {
            QVERIFY(boxes.last().contains(QStringLiteral("数据库正被另一个程序使用")));
            other.release();
        }
        // Reads the table itself: the return value alone would not show that a cancelled insert
        // left nothing behind.
        QCOMPARE(ScalarText("select count(*) from tb_Payer where Name = 'mine'"), cancel ? "0" : "1");
        const auto boxGone = [] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::none_of(windows.cbegin(), windows.cend(), [](QWidget* w) {
                return w->objectName() == QLatin1String("dlgDatabaseBusy");
            });
        };
        // The box may stay up for a moment after the insert returns, so its disappearance is
        // polled instead of checked once.
        QTRY_VERIFY_WITH_TIMEOUT(boxGone(), 10000);
    }

    // A message right after a wait (修改成功, or the lock's failure) while the busy box is still up: the
    // box goes first, so that its timed close cannot take the message box with it.
    void messageRightAfterAWait() {
        TestAppFolder app;
        QVERIFY(TestConnection());
        InstallDatabaseBusyWait();
        OtherProgram other;
        // Late enough for the busy box to have appeared, so it is still up when the insert
        // succeeds.
        QTimer::singleShot(700, [&] { other.release(); });
        QVERIFY(InsertSQL("insert into tb_Payer(Name) values(?)", {QStringLiteral("mine")}));
        // A real message box is needed here, since the test is about two windows on screen at
        // once.
        InstallQtMessageService();
        bool shown = false;
        // ShowDone() blocks until its box is closed, so this timer both looks at the box and
        // closes it. If the box had been taken down before the 900 ms were over, shown would stay
        // false.
        QTimer::singleShot(900, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                shown = box->inherits("QMessageBox");
                box->close();
            }
        });
        ShowDone(QStringLiteral("修改成功"));
        // Taken out before the checks, so that a failing one cannot leave real message boxes to
        // block later tests.
        SetMessageService(nullptr);
        QVERIFY(shown);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(w->objectName() != QLatin1String("dlgDatabaseBusy"));
    }

    // A database locked while the login window opens (a rollback journal, where the lock keeps readers
    // out too): the users are read again when the lock has gone, so the right password logs in.
    void loginAfterALockReadsTheUsers() {
        TestAppFolder app;
        FakeMessages boxes;
        QVERIFY(TestConnection());
        // The application's own connection leaves WAL first, while nobody else has the file open,
        // and is then closed so that the login window has to connect afresh.
        Db::exec("pragma journal_mode=delete");
        CloseDatabase();
        SetBusyWait([](int) { return false; }); // the cashier gave up waiting
        OtherProgram other(QStringLiteral("delete"));
        // The constructor tries to read the users while the lock is held, and the list stays
        // empty.
        TfrmLogin login;
        QCOMPARE(login.cbbRealname->count(), 0);
        // The one queued answer declines the box that this first click brings up.
        boxes.answers = {false}; // 取消
        login.btnLogin->click();
        QVERIFY2(boxes.last().contains(QStringLiteral("数据库正被另一个程序使用")), qPrintable(boxes.last()));
        // A dialog that has not been ended also has result 0, so this only says that nobody was
        // logged in.
        QCOMPARE(login.result(), 0);
        other.release();
        login.cbbRealname->setEditText(PowerSuperAdmin);
        // The same window is used again: this click has to read the users anew, as the list was
        // empty until now.
        login.btnLogin->click();
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QCOMPARE(CurrentUser.Realname, PowerSuperAdmin);
    }

    // The window is only opened, not logged in to. A successful login writes LastLogin to
    // Config.ini, so the file must not exist yet at the end.
    void firstStart() {
        TestAppFolder app;
        FakeMessages boxes;
        TfrmLogin login;
        QCOMPARE(login.windowTitle(), QStringLiteral("Kelvane V2018.05.20"));
        QVERIFY(!login.developerMode());
        QVERIFY(!login.Image1->isHidden());
        // False means that the database file is encrypted.
        QCOMPARE(DBPwdEmpty, false);
        QCOMPARE(login.cbbRealname->currentText(), PowerSuperAdmin);
        QCOMPARE(login.cbbRealname->count(), 1);
        QCOMPARE(login.lblTips->text(), QStringLiteral("默认无需密码，直接点击登录按钮"));
        QVERIFY(login.btnLogin->isDefault());
        QCOMPARE(boxes.shown.size(), 0);
        QVERIFY(!QFile::exists(app.dataFile("Config.ini"))); // no keys at first start
    }

    // The word counts whole and in either case. "TAVUX" would pass a comparison of the beginning
    // only, and the empty row guards against a blank setting switching the mode on.
    void developerCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("on");
        QTest::newRow("exact") << "TAVU" << true;
        QTest::newRow("mixed case") << "tAvU" << true;
        QTest::newRow("longer") << "TAVUX" << false;
        QTest::newRow("empty") << "" << false;
    }
    void developerCode() {
        QFETCH(QString, code);
        QFETCH(bool, on);
        TestAppFolder app;
        QVERIFY(ConfigWriteString("Developer", code));
        TfrmLogin login;
        QCOMPARE(login.developerMode(), on);
        QCOMPARE(login.Image1->isHidden(), on);
        // The right-click menu exists in developer mode only.
        QCOMPARE(login.contextMenuPolicy() == Qt::CustomContextMenu, on);
    }

    void loginOutcomes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("power");
        // This user is not added by the test; it comes with the database.
        QTest::newRow("super administrator, empty password")
            << PowerSuperAdmin << "" << true << PowerSuperAdmin;
        // Both fields are trimmed before the check: " pw 1 " matches the hash of "pw 1", whose
        // inner blank stays. The apostrophe in the name would break a query that pasted it into
        // the SQL text.
        QTest::newRow("blanks around name and password") << "  O'Neil "
                                                         << " pw 1 " << true << PowerAdmin;
        QTest::newRow("wrong password") << "O'Neil"
                                        << "pw" << false << "";
        QTest::newRow("empty password only matches empty") << "O'Neil"
                                                           << "" << false << "";
        // The empty password is the right one for this account, so the status alone must refuse
        // it.
        QTest::newRow("inactive account") << "离职员工"
                                          << "" << false << "";
        QTest::newRow("unknown name typed by hand") << "nobody"
                                                    << "" << false << "";
    }
    void loginOutcomes() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        TestAppFolder app;
        FakeMessages boxes;
        // The users have to exist before the window is constructed, because that is when the list
        // is filled.
        addUser("O'Neil", HashPassword("pw 1"), PowerAdmin, StatusValid);
        addUser("离职员工", HashPassword(""), PowerUser, StatusInactive);
        TfrmLogin login;
        // Inactive accounts are not offered, which is why their name is typed in below.
        QCOMPARE(login.cbbRealname->findText("离职员工"), -1);
        login.show();
        login.cbbRealname->setEditText(name);
        login.edtPassword->setText(password);
        QTest::mouseClick(login.btnLogin, Qt::LeftButton);
        QCOMPARE(login.result() == QDialog::Accepted, accepted);
        if (accepted) {
            QCOMPARE(CurrentUser.Realname, name.trimmed());
            // QTEST compares with the data column of that name directly, so power needs no QFETCH;
            // the refused rows leave it empty.
            QTEST(CurrentUser.Power, "power");
            QCOMPARE(CurrentUser.Status, StatusValid);
            QVERIFY(!CurrentUser.Id.isEmpty());
            QVERIFY(CurrentUser.Password.isEmpty()); // never kept in memory
            // The file is read raw to check the line exactly: for "  O'Neil " the blanks on both
            // sides are kept.
            QFile config(app.dataFile("Config.ini"));
            QVERIFY(config.open(QIODevice::ReadOnly));
            QVERIFY(QString::fromUtf8(config.readAll()).contains("LastLogin=" + name + "\n")); // untrimmed
            QCOMPARE(boxes.shown.size(), 0);
        } else {
            QCOMPARE(boxes.lastKind(), QStringLiteral("tips"));
            QCOMPARE(boxes.last(), LoginFailed);
            QVERIFY(login.edtPassword->text().isEmpty());
            QVERIFY(login.isVisible());
            // The fallback comes back only if the key is absent, so a refused login must not have
            // stored the name.
            QCOMPARE(ConfigReadString("LastLogin", QStringLiteral("unchanged")), QStringLiteral("unchanged"));
        }
    }

    void lastLoginIsOffered() {
        TestAppFolder app;
        addUser("张三", HashPassword(""), PowerUser, StatusValid);
        QVERIFY(ConfigWriteString("LastLogin", "张三"));
        TfrmLogin login;
        QCOMPARE(login.cbbRealname->currentText(), QStringLiteral("张三"));
        // The added user and the built-in super administrator.
        QCOMPARE(login.cbbRealname->count(), 2);
    }

    // An encrypted database with the built-in key: unreadable settings must not turn into an empty key.
    void unreadableSettingsStillLetUsersIn() {
        TestAppFolder app;
        // Closed so that the window has to connect again, this time with settings it cannot read.
        CloseDatabase();
        // A directory in place of the file makes reading fail whatever the permissions, even for
        // root.
        QVERIFY(QDir().mkpath(app.dataFile("Config.ini")));
        ResetSettingsNotice();
        FakeMessages boxes;
        TfrmLogin login;
        QCOMPARE(login.cbbRealname->currentText(), PowerSuperAdmin);
        QCOMPARE(login.cbbRealname->count(), 1);
        login.show();
        QTest::mouseClick(login.btnLogin, Qt::LeftButton);
        QCOMPARE(login.result(), int(QDialog::Accepted));
        // Opening the window and logging in together bring up one notice, not one for each reading
        // of the settings.
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(boxes.last().contains(QStringLiteral("无法读取")));
        QDir().rmdir(app.dataFile("Config.ini"));
    }

    void gbkLastLoginFromTheEarlierProgram() {
        TestAppFolder app;
        addUser("张三", HashPassword(""), PowerUser, StatusValid);
        QFile config(app.dataFile("Config.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // The name is written in GBK bytes that are not valid UTF-8, so the reader has to
        // recognise the older encoding to arrive at the text compared below.
        config.write("[Main]\r\nLastLogin=\xD5\xC5\xC8\xFD\r\n");
        config.close();
        TfrmLogin login;
        QCOMPARE(login.cbbRealname->currentText(), QStringLiteral("张三"));
        login.show();
        QTest::mouseClick(login.btnLogin, Qt::LeftButton);
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QCOMPARE(CurrentUser.Realname, QStringLiteral("张三"));
    }

    void clearTextPasswordIsUpgradedAtLogin() {
        TestAppFolder app;
        FakeMessages boxes;
        // Stored without hashing, as clear text.
        addUser("老用户", "old", PowerUser, StatusValid);
        TfrmLogin login;
        login.cbbRealname->setEditText("老用户");
        login.edtPassword->setText("old");
        login.ActionLoginExecute();
        QCOMPARE(login.result(), int(QDialog::Accepted));
        // The login itself must have replaced the stored text: it now has the form of a hash and
        // still matches the same password.
        const QString stored = ScalarText("select Password from tb_User where Realname = ?", {"老用户"});
        QVERIFY(IsPasswordHash(stored));
        QVERIFY(VerifyPassword(stored, "old"));
    }

    // Each window has its own block, so it is gone before the next one opens. No user is added, so
    // the preselected administrator logs in with an empty password.
    void enterLogsInEscEnds() {
        TestAppFolder app;
        {
            TfrmLogin login;
            login.show();
            QTest::keyClick(login.edtPassword, Qt::Key_Return);
            QCOMPARE(login.result(), int(QDialog::Accepted));
        }
        {
            TfrmLogin login;
            login.show();
            // Enter must work from the name box as well, although an editable combo box handles
            // that key itself.
            QTest::keyClick(login.cbbRealname, Qt::Key_Return);
            QCOMPARE(login.result(), int(QDialog::Accepted));
        }
        {
            TfrmLogin login;
            login.show();
            QTest::keyClick(login.edtPassword, Qt::Key_Escape);
            QCOMPARE(login.result(), int(QDialog::Rejected));
            QVERIFY(!login.isVisible());
        }
        {
            TfrmLogin login;
            login.show();
            QTest::mouseClick(login.btnClose, Qt::LeftButton);
            QCOMPARE(login.result(), int(QDialog::Rejected));
        }
    }

    void databaseThatCannotBeOpened() {
        TestAppFolder app;
        // An open connection would go on using the removed file, so it is closed first. Data.dll
        // is the SQLite database, not a library.
        CloseDatabase();
        QVERIFY(QFile::remove(app.dataFile("Data.dll")));
        FakeMessages boxes;
        TfrmLogin login;
        QCOMPARE(login.cbbRealname->count(), 0);
        QCOMPARE(login.cbbRealname->currentText(), QString());
        QCOMPARE(boxes.count("error"), 1); // the failed user list
        QVERIFY(boxes.last().startsWith(QStringLiteral("【方法】GetQuery")));
        // Cleared so that the next count covers the login attempt alone, which has to report the
        // failure in its own words.
        boxes.clear();
        login.ActionLoginExecute();
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.last().startsWith(QStringLiteral("连接数据库失败\r\n\r\n")), qPrintable(boxes.last()));
        QVERIFY(boxes.last().contains(QStringLiteral("Data.dll"))); // and why
        QCOMPARE(boxes.lastKind(), QStringLiteral("error"));
        QVERIFY(login.result() != QDialog::Accepted);
    }

    // A server nobody answers on: named with its port and reason within the connection's timeout, 重试
    // tries again, 退出 ends before the login window; the local file needs no such check.
    void serverOutOfReachAtStart() {
        TestAppFolder app;
        FakeMessages boxes;
        // With the local file configured, the check passes without a box.
        QVERIFY(ReachServerAtStart());
        QCOMPARE(boxes.shown.size(), 0);
        CloseDatabase();
        // Port 1 on the local machine normally has no listener, so the connection is refused at
        // once and no outside network is needed.
        QVERIFY(WriteServerSettings(DbMode::Server,
                                    ServerSettings{QStringLiteral("127.0.0.1"), 1, QStringLiteral("kelvane"),
                                                   QStringLiteral("cashier"), QStringLiteral("disable")}));
        boxes.answers = {true}; // 重试 once, then 退出
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!ReachServerAtStart());
        QVERIFY(timer.elapsed() < 15000);
        // One box for the first attempt and one for the retry.
        QCOMPARE(boxes.count("error"), 2);
        QVERIFY2(boxes.last().startsWith(QStringLiteral("无法连接数据库服务器 127.0.0.1:1/kelvane：")),
                 qPrintable(boxes.last()));
        QVERIFY(boxes.last().contains(QStringLiteral("服务器没有在这个地址和端口上接受连接")));
        QCOMPARE(boxes.lastGiveUp, QStringLiteral("退出"));
        // Drops the state of the server connection before the folder with its settings goes away.
        CloseDatabase();
    }

    void encryptDecryptRoundTrip() {
        TestAppFolder app;
        FakeMessages boxes;
        QVERIFY(ConfigWriteString("Developer", "TAVU"));
        addUser("张三", HashPassword(""), PowerUser, StatusValid);
        TfrmLogin login;
        // The file starts out encrypted, so only decrypting is on offer.
        QVERIFY(!login.miEncryptSQLite->isEnabled());
        QVERIFY(login.miDecryptSQLite->isEnabled());

        login.miDecryptSQLite->trigger();
        QVERIFY(isPlainFile(app.dataFile("Data.dll")));
        // The flag changes in memory and in the settings together, as the next start knows it only
        // from the settings.
        QCOMPARE(DBPwdEmpty, true);
        QCOMPARE(ConfigReadBool("DBPwdEmpty", false), true);
        QVERIFY(login.miEncryptSQLite->isEnabled());
        QVERIFY(!login.miDecryptSQLite->isEnabled());

        login.miEncryptSQLite->trigger();
        QVERIFY(!isPlainFile(app.dataFile("Data.dll")));
        QCOMPARE(DBPwdEmpty, false);
        // Passes both when the key has been removed and when it holds a value without a 1, since
        // "absent" has none either.
        QVERIFY(!IniReadString("Main", "DBPwdEmpty", "absent", "Data\\Config.ini").contains('1'));
        QVERIFY(!login.miEncryptSQLite->isEnabled());

        // Decrypted once more so that the restart below meets a plain file.
        login.miDecryptSQLite->trigger();
        QCOMPARE(boxes.count("error"), 0);
        // Each re-keying is in the trail of the file it made, which still verifies.
        QCOMPARE(ColumnTexts("select Action from tb_Audit order by Id"),
                 (QStringList{AuditTrail::DecryptDatabase, AuditTrail::EncryptDatabase,
                              AuditTrail::DecryptDatabase}));
        // 0 means that no entry of the trail failed the check.
        QCOMPARE(AuditTrail::verify().value.firstBad, qint64(0));
        // The next start reads the flag from the settings and opens the plain file without a key.
        CloseDatabase();
        // Puts the variable back to its value in a new process, so only the settings can make it
        // true again.
        DBPwdEmpty = false;
        TfrmLogin next;
        QCOMPARE(DBPwdEmpty, true);
        // Listing both users proves that the plain file was really opened and read.
        QCOMPARE(next.cbbRealname->count(), 2);
        QVERIFY(next.miEncryptSQLite->isEnabled());
    }

    void encryptionRefusedWhenSettingsCannotBeWritten() {
        TestAppFolder app;
        FakeMessages boxes;
        QVERIFY(ConfigWriteString("Developer", "TAVU"));
        // The developer word is written before this, because afterwards nothing can be saved.
        QFile::setPermissions(app.dataFile("Config.ini"), QFile::ReadOwner);
        TfrmLogin login;
        login.miDecryptSQLite->trigger();
        QCOMPARE(boxes.lastKind(), QStringLiteral("error"));
        // File, flag and connection must all be as before: a decrypted file whose settings still
        // called it encrypted would be opened with a key at the next start.
        QVERIFY(!isPlainFile(app.dataFile("Data.dll")));
        QCOMPARE(DBPwdEmpty, false);
        QVERIFY(TestConnection());
        // Made writable again for whatever uses the file afterwards.
        QFile::setPermissions(app.dataFile("Config.ini"), QFile::ReadOwner | QFile::WriteOwner);
    }

    void desktopEntry() {
        TestAppFolder app;
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // The desktop folder need not exist where the tests run.
        QVERIFY(QDir().mkpath(desktop));
        // An entry left by an earlier run is removed, so the one read below was made by
        // constructing this window.
        QFile::remove(DesktopShortcutPath());
        TfrmLogin login;
        QCOMPARE(QFileInfo(DesktopShortcutPath()).fileName(), QStringLiteral("Kelvane V2018.desktop"));
        QFile f(DesktopShortcutPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nName=Kelvane V2018\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(text.contains("\nPath=" + QCoreApplication::applicationDirPath() + "\n"));

        const QString odd = DesktopEntryText("/opt/my \"app\"/$x/kel%vane");
        // Quotes and dollar signs are escaped twice, once for the quoted argument and once for the
        // desktop file's string value: " becomes \" and then \\", and $ ends as \\$. A percent
        // sign would start a field code, so it is doubled.
        QVERIFY(odd.contains("\nExec=\"/opt/my \\\\\"app\\\\\"/\\\\$x/kel%%vane\"\n"));
    }
};

// Provides a main() with a QApplication, which widgets need. The .moc include after it is required
// because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestLoginFrm)
#include "tst_loginfrm.moc"
