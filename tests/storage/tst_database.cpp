/*
 * Runs the storage functions against real SQLite files in throwaway folders and checks both what a
 * call returns and what it leaves on disk or shows in a message box. Tests that need a program
 * folder build a TestAppFolder first and then work on its Data.dll. The functions share state: the
 * open database, the DBPwdEmpty flag and the stored settings. A test therefore changes the flag or
 * key before the query that depends on it, and calls CloseDatabase where the next access has to
 * open the file anew. FakeMessages collects the boxes, so silence can be checked as well as
 * wording.
 */
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "storage/Migrations.h"
#include "storage/Passwords.h"
#include "storage/Schema.h"
#include "storage/Users.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Gives an empty array when the file cannot be opened. That also differs from PlainHeader, so a
// "not plain" check says something about encryption only where the file is known to exist.
QByteArray fileHeader(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(16) : QByteArray();
}
// An unencrypted SQLite file starts with these 16 bytes. The length is passed because the last
// byte is a NUL: built from the literal alone, the array would stop at 15 and never equal a header
// read from disk.
const QByteArray PlainHeader("SQLite format 3\0", 16);
} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table, and the slot of the same name then runs once per row. Each database test makes
// its own folder, so none depends on rows left by an earlier one.
class TestDatabase : public QObject {
    Q_OBJECT

private slots:
    // Checks the starting state that later tests count on: one user with Id 1, two tb_Translate
    // rows and one tb_ReceiptNO row. Changing what a new database holds shifts the ids and counts
    // expected further down.
    void newDatabaseHasTablesAndRows() {
        TestAppFolder app;
        QVERIFY(app.ok());
        QVERIFY(fileHeader(app.dataFile("Data.dll")) != PlainHeader);
        QVERIFY(QDir(app.dataFile("Template")).exists());
        QVERIFY(QDir(app.dataFile("Grid")).exists());

        // In LIKE a bare underscore matches any character. The escape clause makes it literal, so
        // a name such as "tbXAudit" would not slip into the list.
        const TQuery tables = Db::query("select name from sqlite_master where type='table' and name like "
                                        "'tb\\_%' escape '\\' order by name");
        QStringList names;
        for (const auto& r : tables.rows)
            names << r.value(0).toString();
        QCOMPARE(names, QStringList({"tb_Audit", "tb_Payee", "tb_Payer", "tb_Paytype", "tb_Reason1",
                                     "tb_Reason2", "tb_ReceiptMain", "tb_ReceiptNO", "tb_Remark",
                                     "tb_SigningKey", "tb_Translate", "tb_User"}));

        // Comparing with QString() accepts empty text as well as NULL, because Qt treats a null
        // and an empty string as equal.
        const TQuery no = Db::query("select * from tb_ReceiptNO");
        QCOMPARE(no.recordCount(), 1);
        QCOMPARE(no.text("PreCustom"), QString());
        QCOMPARE(no.value(0, "PreDate").toInt(), -1);
        QCOMPARE(no.text("BeginNum"), QStringLiteral("0001"));

        const TQuery t = Db::query("select * from tb_Translate order by Id");
        QCOMPARE(t.recordCount(), 2);
        QCOMPARE(t.columns.first(), QStringLiteral("Id"));
        for (const auto& [column, wording] : StandardTexts()) {
            QCOMPARE(t.text(0, column), wording);
            QCOMPARE(t.text(1, column), wording);
        }
        QVERIFY(!t.text(0, "BottomRemark").isEmpty());
        // Id is column 0, as checked above, so an index above 0 means that the column was found.
        QVERIFY(t.fieldIndex("Logo") > 0 && t.fieldIndex("QRCODE") > 0);

        const TQuery u = Db::query("select * from tb_User");
        QCOMPARE(u.recordCount(), 1);
        QCOMPARE(u.text("Realname"), PowerSuperAdmin);
        QCOMPARE(u.text("Power"), PowerSuperAdmin);
        QCOMPARE(u.text("Status"), StatusValid);
        // The first user has an empty password, yet what is stored is a hash of it and not empty
        // text. Both checks are needed, since an empty stored value would also verify against an
        // empty password.
        QVERIFY(IsPasswordHash(u.text("Password")));
        QVERIFY(VerifyPassword(u.text("Password"), QString()));

        // [RealName] and Realname are one column; the id counts from 1.
        QCOMPARE(ScalarText("select [RealName] from tb_User where Id = 1"), PowerSuperAdmin);

        QString error;
        // Laying out the same folder a second time must fail with a message that it already
        // exists, and must leave the first database in use: the single user row is still there
        // afterwards.
        QVERIFY(!LayOutDataFolder(app.path(), false, QString(), &error));
        QVERIFY(error.contains(QStringLiteral("已存在")));
        QCOMPARE(Db::query("select * from tb_User").recordCount(), 1);
    }

    void initdbTool() {
        QTemporaryDir dir;
        // Runs the command line tool and returns its exit code, or -1 if it crashed, a value no
        // check here expects. Merged channels put error text and usage help into the same output
        // string as the normal report.
        auto run = [&](const QStringList& args, QString* output) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral(KELVANE_INITDB), args);
            p.waitForFinished(60000);
            *output = QString::fromUtf8(p.readAll());
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        QString out;
        QCOMPARE(run({dir.path()}, &out), 0);
        const QString file = dir.filePath("Data/Data.dll");
        QVERIFY(QFile::exists(file));
        QVERIFY(fileHeader(file) != PlainHeader);
        QVERIFY(QDir(dir.filePath("Data/Template")).exists() && QDir(dir.filePath("Data/Grid")).exists());
        // The first file is encrypted and the second run asks for a plain one, so an overwrite
        // would show up as a changed header. Comparing with the saved bytes also catches a new
        // encrypted file.
        const QByteArray before = fileHeader(file);
        QCOMPARE(run({dir.path(), "--plain"}, &out), 1); // never over an existing database
        QVERIFY(out.contains(QStringLiteral("已存在")));
        QCOMPARE(fileHeader(file), before);

        QTemporaryDir plain;
        // Here the option comes before the folder and above it came after, so both orders have to
        // be accepted.
        QCOMPARE(run({"--plain", plain.path()}, &out), 0);
        QCOMPARE(fileHeader(plain.filePath("Data/Data.dll")), PlainHeader);
        // Exit codes: 0 for a database made, 1 for a refused target, 2 for a call without a
        // folder, which prints the usage text.
        QCOMPARE(run({}, &out), 2);
        QVERIFY(out.contains(QStringLiteral("用法")));
    }

    void plainDatabase() {
        TestAppFolder app(true);
        QCOMPARE(fileHeader(app.dataFile("Data.dll")), PlainHeader);
        // The fallback passed is false, so reading true proves that the layout step wrote the
        // setting and that this is not just the default.
        QCOMPARE(ConfigReadBool("DBPwdEmpty", false), true);
        QVERIFY(TestConnection());
    }

    void wrongKeyOrWrongFlagFailsToOpen_data() {
        QTest::addColumn<bool>("plainFile");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<QString>("key");
        QTest::newRow("wrong key") << false << false << "not the key";
    }
    void wrongKeyOrWrongFlagFailsToOpen() {
        QFETCH(bool, plainFile);
        QFETCH(bool, flag);
        QFETCH(QString, key);
        TestAppFolder app(plainFile);
        FakeMessages boxes;
        // The flag says whether the file is taken to be plain. In the one row here it is false and
        // the file is encrypted, so the two agree and the wrong key alone makes the opening fail.
        DBPwdEmpty = flag;
        if (!key.isEmpty())
            QVERIFY(ConfigWriteString("DBKey", key));
        QVERIFY(!TestConnection());
        QCOMPARE(boxes.shown.size(), 0); // the connection test shows nothing

        // Unlike TestConnection, GetQuery reports the failure itself: one error box, and a query
        // object left inactive and without rows.
        TQuery q;
        QVERIFY(!GetQuery(q, "select * from tb_User"));
        QVERIFY(!q.active && q.isEmpty());
        QCOMPARE(boxes.count("error"), 1);
        QVERIFY(boxes.last().startsWith(QStringLiteral("【方法】GetQuery\r\n\r\n【详情】\r\n")));
        QVERIFY(boxes.last().contains("not a database"));
        // The box shows the engine's message, but must not repeat the key that was tried.
        QVERIFY(!boxes.last().contains("qzv") && !boxes.last().contains(key.isEmpty() ? "qzv" : key));
    }

    void failingStatementsShowEngineMessage() {
        TestAppFolder app;
        FakeMessages boxes;
        // UpdateSQL returns false in two different cases. An engine error also shows a box, headed
        // ExecSQL and not UpdateSQL; a statement that ran but changed no row shows nothing, so
        // callers have to deal with that case themselves.
        QVERIFY(!UpdateSQL("update tb_Nope set Name = ?", {"x"}));
        QCOMPARE(boxes.last(), QStringLiteral("【方法】ExecSQL\r\n\r\n【详情】\r\nno such table: tb_Nope"));
        QCOMPARE(boxes.lastKind(), QStringLiteral("error"));

        boxes.clear();
        QVERIFY(!UpdateSQL("update tb_Payer set Name = ? where Id = ?", {"x", 99}));
        QCOMPARE(boxes.shown.size(), 0); // no row changed: false, silently

        // 0 stands for failure here: the ids given in these tests start at 1, so it cannot be
        // mistaken for a new row.
        QCOMPARE(InsertSQLReturnId("insert into tb_Nope(Name) values(?)", {"x"}), 0);
        QCOMPARE(boxes.count("error"), 1);
        QVERIFY(boxes.last().startsWith(QStringLiteral("【方法】ExecSQL")));

        // Only one statement per call: a second one is never run.
        QVERIFY(!ExecSQL("delete from tb_User; delete from tb_ReceiptNO"));
        // The user row is still there, so the first delete had no effect either: the text is
        // refused as a whole and not run up to the semicolon.
        QCOMPARE(ScalarText("select count(*) from tb_User"), QStringLiteral("1"));
    }

    void valuesAreBoundNeverSpliced() {
        TestAppFolder app;
        FakeMessages boxes;
        const QString oneil = QStringLiteral("O'Neil");
        QVERIFY(!Exists("tb_Payer", "Name", oneil));
        // Expecting ids 1 and 2 shows that both texts went in as one plain value each, quotes
        // included.
        QCOMPARE(InsertSQLReturnId("insert into tb_Payer(Name) values(?)", {oneil}), 1);
        QCOMPARE(InsertSQLReturnId("insert into tb_Payer(Name) values(?)", {QStringLiteral("x' or '1'='1")}),
                 2);
        QVERIFY(Exists("tb_Payer", "Name", oneil));
        QVERIFY(!Exists("tb_Payer", "Name", QStringLiteral("O'Neil "))); // not trimmed
        // Spliced into the statement, this text would give Name = '' or '1'='1', which is true for
        // each row. Bound as a value it is just a name nobody has.
        QVERIFY(!Exists("tb_Payer", "Name", QStringLiteral("' or '1'='1")));
        QVERIFY(Exists("select * from tb_Payer where Name = ?", {oneil}));
        QCOMPARE(boxes.shown.size(), 0);

        // names come only from our own constants
        QVERIFY(Exists("tb_Payer where 1=1 --", "Name", "x"));
        // For a table name it refuses, Exists returns true and shows an error box. A caller must
        // not take true as proof that a row was found.
        QCOMPARE(boxes.count("error"), 1);
        QVERIFY(boxes.last().startsWith(QStringLiteral("【方法】Exists")));
    }

    // The names spliced into statements: a closing line break is as foreign as any other character.
    void identifiers_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("field") << QStringLiteral("ReceiptNO") << true;
        QTest::newRow("underscore and digit") << QStringLiteral("_x1") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("leading digit") << QStringLiteral("1Id") << false;
        // A regular expression ending in $ would let this one through, because $ also matches just
        // before a final line break.
        QTest::newRow("closing line break") << QStringLiteral("Id\n") << false;
        QTest::newRow("space") << QStringLiteral("Id ") << false;
        QTest::newRow("statement") << QStringLiteral("tb_Payer where 1=1 --") << false;
        // Unicode counts these characters as letters, so a check built on QChar::isLetter would
        // accept them. Only ASCII names pass.
        QTest::newRow("not ASCII") << QStringLiteral("金额") << false;
    }
    void identifiers() {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(Db::isIdentifier(name), plain);
    }

    void blobsAreBoundAsBytes() {
        TestAppFolder app;
        FakeMessages boxes;
        // The length is given because the data holds NUL bytes; without it the array would end
        // after the first two. The quote and the NULs would break a value pasted into SQL text or
        // handled as a C string.
        const QByteArray bytes("\xFF\xD8\x00\x01'\x00jpeg", 10);
        // A blank parameter name and an empty picture are both refused with false and no box, and
        // Logo stays NULL in both rows.
        QVERIFY(!UpdateBlob("update tb_Translate set Logo=:Logo", " ", bytes));
        QVERIFY(!UpdateBlob("update tb_Translate set Logo=:Logo", "Logo", QByteArray()));
        QCOMPARE(ScalarText("select count(*) from tb_Translate where Logo is not null"), QStringLiteral("0"));
        // The parameter name is trimmed, so " Logo " fills :Logo. With no where clause the
        // statement writes to both rows, which is why both are compared below.
        QVERIFY(UpdateBlob("update tb_Translate set Logo=:Logo", " Logo ", bytes));
        const TQuery q = Db::query("select Logo, QRCode from tb_Translate");
        QCOMPARE(q.recordCount(), 2);
        QCOMPARE(q.value(0, "Logo").toByteArray(), bytes);
        QCOMPARE(q.value(1, "Logo").toByteArray(), bytes);
        QVERIFY(q.value(0, "QRCode").isNull());
        QCOMPARE(boxes.shown.size(), 0);
    }

    void transactionRollsBackUnlessCommitted() {
        TestAppFolder app;
        {
            // The braces matter: the rollback happens when t goes out of scope, so the count has
            // to be read after the closing brace.
            Db::Transaction t;
            QVERIFY(t.active());
            QVERIFY(InsertSQL("insert into tb_Payer(Name) values(?)", {"a"}));
        }
        QCOMPARE(ScalarText("select count(*) from tb_Payer"), QStringLiteral("0"));
        {
            Db::Transaction t;
            QVERIFY(InsertSQL("insert into tb_Payer(Name) values(?)", {"b"}));
            // After commit the transaction is no longer active, so the end of the scope has
            // nothing left to undo.
            t.commit();
            QVERIFY(!t.active());
        }
        QCOMPARE(ScalarText("select count(*) from tb_Payer"), QStringLiteral("1"));
    }

    // A file written before the tables carried a version is brought forward and keeps its rows; a file
    // of a newer program is refused with a message that says so and is not touched at all.
    void schemaVersion_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("opens");
        // SQLite reports user_version 0 for a file in which it was never set, so 0 stands for the
        // files without a version.
        QTest::newRow("written before versions") << 0 << true;
        QTest::newRow("current") << int(SchemaVersion) << true;
        QTest::newRow("newer program") << int(SchemaVersion) + 1 << false;
    }
    void schemaVersion() {
        QFETCH(int, stored);
        QFETCH(bool, opens);
        TestAppFolder app;
        QCOMPARE(ScalarText("pragma user_version"), QString::number(SchemaVersion));
        QVERIFY(InsertSQL("insert into tb_Payer(Name) values(?)", {QStringLiteral("甲单位")}));
        Db::exec("pragma user_version = " + QString::number(stored));
        // The version is checked on opening. Without closing first, TestConnection could go on
        // with the open database, and the bytes read below might not be the finished file.
        CloseDatabase();
        const QString file = app.dataFile("Data.dll");
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();

        QString error;
        QCOMPARE(TestConnection(&error), opens);
        if (opens) {
            QCOMPARE(ScalarText("pragma user_version"), QString::number(SchemaVersion));
            QCOMPARE(ScalarText("select Name from tb_Payer"), QStringLiteral("甲单位"));
            return;
        }
        QVERIFY2(error.contains(QStringLiteral("较新版本的程序")), qPrintable(error));
        CloseDatabase();
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The whole file is compared, so even a changed header field or a version written back
        // would be noticed.
        QVERIFY(f.readAll() == before);
    }

    // A re-key killed after the new file took the old one's place but before the plain flag was
    // written: the next start opens the database, corrects the settings and says so; the unfinished copy
    // of a re-key killed earlier is cleaned away.
    void interruptedRekeyStillOpens_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("encrypt") << true;
        QTest::newRow("decrypt") << false;
    }
    void interruptedRekeyStillOpens() {
        QFETCH(bool, encrypt);
        // The folder starts in the opposite state: plain when the test encrypts, encrypted when it
        // decrypts. DBPwdEmpty is then set to match, because it has to describe the file as it is
        // before the re-key.
        TestAppFolder app(encrypt);
        FakeMessages boxes;
        const QString file = app.dataFile("Data.dll");
        DBPwdEmpty = encrypt;
        QVERIFY(InsertSQL("insert into tb_Payer(Name) values(?)", {QStringLiteral("kept")}));
        if (encrypt)
            EncryptSQLite();
        else
            DecryptSQLite();
        // killed here: the settings still describe the old file
        CloseDatabase();
        // Stands in for what an earlier killed re-key leaves beside the database: the half-written
        // copy and its journal.
        for (const char* junk : {".rekey", ".rekey-journal"}) {
            QFile f(file + QLatin1String(junk));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        // Reloads the flag from the settings as a new start would. For "encrypt" it reads true
        // (plain) although the file is now encrypted, so the next query meets the mismatch.
        DBPwdEmpty = ConfigReadBool("DBPwdEmpty", false);
        QCOMPARE(DBPwdEmpty, encrypt);
        boxes.clear();
        // This query does the repair as a side effect of opening: it finds the real state of the
        // file, then turns round both the flag in memory and the stored setting, and shows one
        // tip.
        QCOMPARE(ScalarText("select Name from tb_Payer"), QStringLiteral("kept"));
        QCOMPARE(DBPwdEmpty, !encrypt);
        QCOMPARE(ConfigReadBool("DBPwdEmpty", false), !encrypt);
        QCOMPARE(boxes.count("tips"), 1);
        QVERIFY(boxes.last().contains(QStringLiteral("已按数据库文件更正设置")));
        QVERIFY(!QFile::exists(file + ".rekey") && !QFile::exists(file + ".rekey-journal"));
        // and the next start finds nothing to correct
        CloseDatabase();
        DBPwdEmpty = ConfigReadBool("DBPwdEmpty", false);
        QCOMPARE(ScalarText("select count(*) from tb_Payer"), QStringLiteral("1"));
        // Still one tip in total, so the corrected setting was really stored and the second
        // opening had nothing to report.
        QCOMPARE(boxes.count("tips"), 1);
    }

    void decryptThenEncryptRoundTrip() {
        TestAppFolder app;
        const QString file = app.dataFile("Data.dll");
        QVERIFY(InsertSQL("insert into tb_Payer(Name) values(?)", {QStringLiteral("甲单位")}));

        DBPwdEmpty = false;
        DecryptSQLite();
        QCOMPARE(fileHeader(file), PlainHeader);
        // The re-key changes the file but leaves the flag to its caller. It has to be set between
        // the re-key and the next query, or the opening would treat the file as the wrong kind.
        DBPwdEmpty = true;
        QCOMPARE(ScalarText("select Name from tb_Payer"), QStringLiteral("甲单位"));

        EncryptSQLite();
        QVERIFY(fileHeader(file) != PlainHeader);
        DBPwdEmpty = false;
        QCOMPARE(ScalarText("select Name from tb_Payer"), QStringLiteral("甲单位"));
        QVERIFY(!QFile::exists(file + ".rekey"));
    }

    void failedRekeyLeavesFileAsItWas() {
        TestAppFolder app;
        const QString file = app.dataFile("Data.dll");
        QVERIFY(InsertSQL("insert into tb_Payer(Name) values(?)", {"kept"}));
        // Closing first makes sure the bytes saved here are the complete file and not one still
        // being written to.
        CloseDatabase();
        const QByteArray before = [&] {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // The export target cannot be made: a folder stands in its place.
        QVERIFY(QDir().mkpath(file + ".rekey/x"));
        DBPwdEmpty = false;
        QVERIFY_THROWS_EXCEPTION(DbError, DecryptSQLite());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // DBPwdEmpty is still false, which fits the untouched encrypted file, so the old row can
        // be read at once.
        QCOMPARE(ScalarText("select Name from tb_Payer"), QStringLiteral("kept"));
    }

    void passwords() {
        const QString h = HashPassword(QStringLiteral("秘密 pw"));
        QVERIFY(IsPasswordHash(h));
        QVERIFY(h != HashPassword(QStringLiteral("秘密 pw"))); // salted
        QVERIFY(VerifyPassword(h, QStringLiteral("秘密 pw")));
        QVERIFY(!VerifyPassword(h, QStringLiteral("秘密")));
        // A stored value that is not a hash is compared as clear text, and in full: "plai" does
        // not pass for "plain". An empty stored value accepts an empty password but not "x".
        QVERIFY(VerifyPassword(QStringLiteral("plain"), QStringLiteral("plain")));
        QVERIFY(!VerifyPassword(QStringLiteral("plain"), QStringLiteral("plai")));
        QVERIFY(VerifyPassword(QString(), QString()));
        QVERIFY(!VerifyPassword(QString(), QStringLiteral("x")));
    }

    void authenticateUpgradesClearTextAndSkipsInactive() {
        TestAppFolder app;
        FakeMessages boxes;
        // The new database already has user 1, so O'Neil gets Id 2 and the inactive user Id 3. The
        // password goes in as clear text, as an old database would hold it.
        QVERIFY(InsertSQL("insert into tb_User(Realname, Password, Power, Status) values(?,?,?,?)",
                          {QStringLiteral("O'Neil"), QStringLiteral("old pw"), PowerUser, StatusValid}));
        QVERIFY(InsertSQL("insert into tb_User(Realname, Password, Power, Status) values(?,?,?,?)",
                          {QStringLiteral("离职"), QString(), PowerAdmin, StatusInactive}));
        TUser u;
        QVERIFY(!AuthenticateUser(QStringLiteral("O'Neil"), QStringLiteral("wrong"), &u));
        // A failed attempt must not touch the stored password; the change to a hash happens on a
        // successful login.
        QCOMPARE(ScalarText("select Password from tb_User where Id = 2"), QStringLiteral("old pw"));
        QVERIFY(AuthenticateUser(QStringLiteral("O'Neil"), QStringLiteral("old pw"), &u));
        QCOMPARE(u.Id, QStringLiteral("2"));
        QCOMPARE(u.Power, PowerUser);
        // The caller gets the user's id and rights, but the password field comes back empty.
        QVERIFY(u.Password.isEmpty());
        const QString stored = ScalarText("select Password from tb_User where Id = 2");
        QVERIFY(IsPasswordHash(stored));
        // Logging in again with the same password shows that the new hash belongs to it and that
        // the upgrade locked nobody out.
        QVERIFY(AuthenticateUser(QStringLiteral("O'Neil"), QStringLiteral("old pw"), &u));

        // The empty password would match the empty stored one, so it is the status alone that
        // keeps this user out.
        QVERIFY(!AuthenticateUser(QStringLiteral("离职"), QString(), &u));
        QCOMPARE(ActiveUserNames(), QStringList({PowerSuperAdmin, QStringLiteral("O'Neil")}));
        QCOMPARE(boxes.shown.size(), 0);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The .moc file is included
// below because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
