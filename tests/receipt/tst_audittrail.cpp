// The audit trail, on both engines: every receipt action leaves its row, written with the change
// itself; the chain of seals finds rows changed, deleted or inserted outside the program.
#include "receipt/AuditTrail.h"
#include "receipt/BaseData.h"
#include "receipt/DatabaseFile.h"
#include "receipt/InterfaceTexts.h"
#include "receipt/PrintableReceipts.h"
#include "receipt/ProgramSettings.h"
#include "receipt/ReceiptImport.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptNoRule.h"
#include "receipt/ReceiptStore.h"
#include "receipt/UserAccounts.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "storage/Passwords.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <functional>

using Action = std::function<Outcome()>;
// QTest keeps table cells as QVariants, so the function type has to be known to Qt's meta-type
// system. The macro must stand outside any namespace and before the first addColumn or QFETCH that
// names Action.
Q_DECLARE_METATYPE(Action)

namespace {

// The moment the faked clock stands at; the rows written under it are expected to read 2024-05-01
// 09:30:00.
const QDateTime May1(QDate(2024, 5, 1), QTime(9, 30));

// A sample receipt with the number cleared, so the number that tests read from ReceiptNO after
// create() is one the store gave it. Id and ReceiptNO are meaningful after create() has succeeded,
// not before.
TReceiptMain receipt(const QString& payer, const QString& total) {
    TReceiptMain r = SampleReceipt(0, QStringLiteral("收款员甲"));
    r.ReceiptNO.clear();
    r.Payer = payer;
    r.Total = total;
    return r;
}

// Text that is empty or not a JSON object gives an empty object, whose missing fields read as
// empty strings. That is how an empty Before or After column compares equal to an empty
// expectation.
QJsonObject json(const QVariant& text) {
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

// Ordered by Id, so that index 0 is the oldest row and the sequence is the one the seals were
// chained in. The answer is a picture of the moment: call it again after further actions.
TQuery trail() {
    return Db::query(
        QStringLiteral("select Action, ReceiptId, ReceiptNO, Before, After, Detail, UserName, ActionTime "
                       "from tb_Audit order by Id"));
}

int trailRows() {
    return ScalarText("select count(*) from tb_Audit").toInt();
}

// The key is looked up when the function is called. Actions in the test tables can therefore name
// a user who is inserted only later, by seed().
qint64 userId(const QString& name) {
    return ScalarText("select Id from tb_User where Realname = ?", {name}).toLongLong();
}

qint64 payerId(const QString& name) {
    return ScalarText("select Id from tb_Payer where Name = ?", {name}).toLongLong();
}

// Hashing is slow on purpose: the seeded password is hashed once.
const QString& seededHash() {
    // The plain text behind this hash is what the "own password" rows type as the old password, so
    // the two must be changed together.
    static const QString hash = HashPassword(QStringLiteral("旧密码"));
    return hash;
}

// 张三 with a password, two payers, a logo and one receipt, whose key is answered.
qint64 seed() {
    // Payers, the user and the logo are put in with plain SQL, which bypasses the trail. The
    // receipt at the end goes through the store and writes the one trail row that later counts
    // start from.
    Db::exec("insert into tb_Payer (Name) values ('甲公司'), ('乙公司')");
    Db::exec("insert into tb_User (Realname, Password, Power, Status) values (?, ?, ?, ?)",
             {"张三", seededHash(), PowerAdmin, StatusValid});
    // The length is given because it matters: these 2 bytes are what the picture rows expect to
    // see as "2 字节" in Before.
    Db::exec("update tb_Translate set Logo = ?", {QByteArray("\xFF\xD8", 2)});
    TReceiptMain r = receipt(QStringLiteral("甲公司"), QStringLiteral("10.00"));
    // 0 stands for a receipt that could not be created; callers check for a key above 0 before
    // they go on.
    return ReceiptStore::create(r).isDone() ? RecordKey(r.Id) : 0;
}

// What the administrative actions change, and whether the file is encrypted: equal before and after an
// action that failed.
QString state() {
    // Collects everything into one text, so that a single comparison covers users, payers, texts,
    // the number rule, the logo, the settings file and the file's encryption. An administrative
    // action that changes something else needs its own part here, or a half-done change would pass
    // unnoticed.
    QStringList parts;
    // The order by Id keeps the text the same between two calls. PreCustom goes through coalesce
    // because joining a null with || makes the whole row null, which would hide a change to the
    // other two columns.
    for (const char* sql :
         {"select Realname || ':' || Power || ':' || Status || ':' || Password from tb_User order by Id",
          "select Name from tb_Payer order by Id",
          "select Payer || '|' || Paytype from tb_Translate order by Id",
          "select coalesce(PreCustom, '') || '|' || PreDate || '|' || BeginNum from tb_ReceiptNO"})
        parts << ColumnTexts(QString::fromLatin1(sql)).join(u',');
    // The logo counts by its size alone: replacing it with other bytes of the same length would
    // not show. The test pictures have 2 and 6 bytes, so they do differ.
    parts << QString::number(InterfaceTexts::picture("Logo").value.size());
    QFile config(AppPaths::configFile()), file(AppPaths::databaseFile());
    parts << QString::fromUtf8(config.open(QIODevice::ReadOnly) ? config.readAll() : QByteArray());
    // An unencrypted SQLite file begins with these 15 characters and a zero byte. A file that
    // cannot be opened reads as "encrypted" too, which does no harm to a comparison of before with
    // after.
    parts << (file.open(QIODevice::ReadOnly) && file.read(15) == "SQLite format 3" ? "plain" : "encrypted");
    return parts.join(u'\n');
}

// The password the settings window saves: on the server run the real one, or the test would lose its
// own connection.
QString serverPassword() {
    return TestingOnServer() ? TestServer().password : QStringLiteral("服务器秘密");
}

// The 数据库设置 window's save with one field other than before; in a file folder the server is filled
// in first, as a password needs one.
Outcome saveDatabaseSettings(const QString& password) {
    // Starting from the current settings keeps the server run on its own host, database and user,
    // so the connection in use still works after the save.
    ServerSettings s = CurrentServerSettings();
    if (!TestingOnServer())
        s = ServerSettings{QStringLiteral("db"), 5432, QStringLiteral("收据"), QStringLiteral("cashier")};
    // The "database settings" row looks for this value in After and for DBSSLMode followed by 密码
    // in Detail; a different field here means a different expectation there.
    s.sslMode = QStringLiteral("allow");
    return ProgramSettings::saveDatabase(CurrentDbMode(), s, password);
}

// The developer menu's re-keying, the settings' flag following the file as the login window makes it.
Outcome rekey(bool encrypt) {
    // The order matters: the file is re-keyed first, and an exception from that step leaves the
    // lambda before the flag is written. The settings file, which state() reads, then still agrees
    // with the file's encryption. DBPwdEmpty is true for a decrypted file, and the stored flag and
    // the one in memory are set to the same value.
    return Attempt([encrypt] {
        encrypt ? DatabaseFile::encrypt() : DatabaseFile::decrypt();
        ConfigWriteBool("DBPwdEmpty", !encrypt);
        DBPwdEmpty = !encrypt;
        return Outcome::done();
    });
}

} // namespace

// Each test that touches the database opens its own TestAppFolder, so the trail starts empty and
// its Ids count up from 1; many expectations rest on that. The tests act through the program's own
// functions, read the rows back with trail(), and then have AuditTrail::verify() walk the chain,
// where firstBad 0 means that every seal matched. Plain SQL is used to prepare data or to alter
// rows behind the program's back. The table of administrative actions serves two tests: one where
// the trail accepts the row and one where it refuses it.
class TestAuditTrail : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // QTest calls init() before every test function and again for every data row. Each
        // therefore starts as the super administrator, even after a test that lowered
        // CurrentUser.Power stopped halfway. The name 收款员甲 is the one expected in UserName.
        CurrentUser =
            TUser{QStringLiteral("1"), QStringLiteral("收款员甲"), QString(), PowerSuperAdmin, StatusValid};
    }

    // Each action in turn: the row it writes names the action, the receipt, who and when, and holds the
    // receipt as it was before and after.
    void eachActionLeavesItsRow() {
        TestAppFolder app;
        FakeClock clock(May1);
        TReceiptMain a = receipt(QStringLiteral("甲公司"), QStringLiteral("1234.56"));
        TReceiptMain b = receipt(QStringLiteral("乙学校"), QStringLiteral("0.01"));
        QVERIFY(ReceiptStore::create(a).isDone());
        QVERIFY(ReceiptStore::create(b).isDone());
        // The keys are read after create(), which fills in Id.
        const qint64 ka = RecordKey(a.Id), kb = RecordKey(b.Id);
        // Copied from the stored receipt, so it has the same Id and number, and the total, one fen
        // higher, is the sole difference.
        TReceiptMain changed = a;
        changed.Total = QStringLiteral("1234.57");
        QVERIFY(ReceiptStore::change(changed, ka).isDone());
        QVERIFY(ReceiptStore::setStatus(ka, false).isDone());
        QVERIFY(ReceiptStore::setStatus(ka, true).isDone());
        // Printing two receipts leaves one row about no single receipt: ReceiptId is 0 and both
        // keys stand in Detail.
        QVERIFY(PrintableReceipts::count({ka, kb}).isDone());
        QVERIFY(ReceiptStore::remove(kb).isDone());
        // The second receipt is already gone, so one receipt is left to delete and the row of this
        // action names the first one's key.
        QVERIFY(ReceiptStore::removeAll().isDone());
        // Nothing done, nothing written.
        QVERIFY(ReceiptStore::remove(kb).isNothingToDo());
        // Removing a receipt that is gone is answered as nothing to do, while changing it is
        // refused; after either the count below must still be 8.
        QVERIFY(ReceiptStore::change(changed, kb).isRefused());

        const TQuery t = trail();
        // An empty member means that the field is missing on that side: a new receipt has no
        // Before, a deleted one no After, and a print row neither.
        struct Expected {
            QString action;
            qint64 key;
            QString beforeTotal, afterTotal, beforeStatus, afterStatus;
        };
        // One entry for each row, in the order of the calls above. Voiding and restoring leave the
        // total at 1234.57 and flip the status alone, which shows that Before is read ahead of the
        // change and After behind it.
        const QList<Expected> expected{
            {AuditTrail::NewReceipt, ka, {}, "1234.56", {}, StatusValid},
            {AuditTrail::NewReceipt, kb, {}, "0.01", {}, StatusValid},
            {AuditTrail::ChangeReceipt, ka, "1234.56", "1234.57", StatusValid, StatusValid},
            {AuditTrail::VoidReceipt, ka, "1234.57", "1234.57", StatusValid, StatusVoid},
            {AuditTrail::RestoreReceipt, ka, "1234.57", "1234.57", StatusVoid, StatusValid},
            {AuditTrail::PrintReceipts, 0, {}, {}, {}, {}},
            {AuditTrail::DeleteReceipt, kb, "0.01", {}, StatusValid, {}},
            {AuditTrail::DeleteAllReceipts, ka, "1234.57", {}, StatusValid, {}},
        };
        QCOMPARE(t.recordCount(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const Expected& e = expected[i];
            // QVERIFY2 is used with this label because a plain failure inside the loop would not
            // tell which of the rows was wrong.
            const QString at = QStringLiteral("row %1 (%2)").arg(i + 1).arg(e.action);
            QVERIFY2(t.value(i, "Action").toString() == e.action, qPrintable(at));
            QVERIFY2(t.value(i, "ReceiptId").toLongLong() == e.key, qPrintable(at));
            QVERIFY2(json(t.value(i, "Before")).value("Total").toString() == e.beforeTotal, qPrintable(at));
            QVERIFY2(json(t.value(i, "After")).value("Total").toString() == e.afterTotal, qPrintable(at));
            QVERIFY2(json(t.value(i, "Before")).value("Status").toString() == e.beforeStatus, qPrintable(at));
            QVERIFY2(json(t.value(i, "After")).value("Status").toString() == e.afterStatus, qPrintable(at));
            QVERIFY2(t.value(i, "UserName").toString() == QStringLiteral("收款员甲"), qPrintable(at));
            QVERIFY2(t.value(i, "ActionTime").toString() == QStringLiteral("2024-05-01 09:30:00"),
                     qPrintable(at));
            if (e.key != 0 && e.action != AuditTrail::NewReceipt)
                QVERIFY2(!t.value(i, "ReceiptNO").toString().isEmpty(), qPrintable(at));
        }
        // A deleted receipt is kept whole, every column, with its number.
        const QJsonObject kept = json(t.value(7, "Before"));
        // Index 7 is the eighth row, written by removeAll(). Index 5, read further down, is the
        // print row, whose Detail lists the two keys with a comma between them.
        QCOMPARE(kept.value("Payer").toString(), QStringLiteral("甲公司"));
        QCOMPARE(kept.value("ReceiptNO").toString(), a.ReceiptNO);
        QVERIFY(kept.contains("TotalBig"));
        QVERIFY(t.value(5, "Detail").toString().contains(QStringLiteral("%1,%2").arg(ka).arg(kb)));

        const Read<AuditTrail::Check> check = AuditTrail::verify();
        QVERIFY(check.ok());
        QCOMPARE(check.value.rows, qint64(8));
        QCOMPARE(check.value.firstBad, qint64(0));
    }

    // Each administrative action against a seeded folder (张三 with a password, two payers, a logo, a
    // receipt): the rows it writes, named by action, by the logged-in user, about no one receipt unless it
    // exported one, with the before / after / detail it holds (a part of each; "" when it must be empty).
    // Nothing done, nothing written.
    void adminActionsLeaveTheirRows_data() {
        // The lambdas are only stored here. The test function runs them later, after it has opened
        // its folder and called seed(), so whatever depends on the database must stay inside the
        // lambda.
        QTest::addColumn<Action>("action");
        // An empty text has a meaning of its own: the action must end without being done and write
        // no row.
        QTest::addColumn<QString>("actions"); // the actions of the rows written, in order, "|" between
        QTest::addColumn<QString>("before");  // of the first row written
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("detail");
        // The start of Detail for changes to the payer table, shared by the payer rows below.
        const QString payers = QStringLiteral("交款单位（tb_Payer）：");
        using namespace AuditTrail;

        // The flag for the date prefix is stored as the text -1 when it is true, and the start
        // number stays text, so that 0042 keeps its zeros.
        QTest::newRow("number rule") << Action([] {
            return SaveReceiptNoRule({"SJ-", true, "0042"});
        }) << ChangeNumberRule << "\"PreCustom\":\"\""
                                     << "\"PreCustom\":\"SJ-\",\"PreDate\":\"-1\",\"BeginNum\":\"0042\""
                                     << "";
        // Saving the rule just as it was read is no change, so the action must come back without
        // being done and leave no trace.
        QTest::newRow("number rule unchanged")
            << Action([] { return SaveReceiptNoRule(ReadReceiptNoRule().value); }) << ""
            << ""
            << ""
            << "";
        QTest::newRow("user added") << Action([] {
            return UserAccounts::add({"李四", "新密码", "新密码", PowerUser, StatusValid});
        }) << AddUser << ""
                                    << "\"Realname\":\"李四\""
                                    << "";
        // The name is already taken by the seeded user. The test lets an action be refused or find
        // nothing to do, but not fail.
        QTest::newRow("user refused") << Action([] {
            return UserAccounts::add({"张三", "新密码", "新密码", PowerUser, StatusValid});
        }) << ""
                                      << ""
                                      << ""
                                      << "";
        // Two empty password fields leave the password alone, so the rename, the lower power and
        // the new status make one ChangeUser row and no ChangePassword row.
        QTest::newRow("user changed") << Action([] {
            return UserAccounts::change(userId("张三"), {"张四", "", "", PowerUser, StatusInactive});
        }) << ChangeUser << "\"Realname\":\"张三\""
                                      << "\"Status\":\"" + StatusInactive + "\""
                                      << "";
        // One call, two rows: the user row comes first and the password row second. Before and
        // After are looked up in the first, where the power falls from administrator to user.
        QTest::newRow("user changed with a password") << Action([] {
            return UserAccounts::change(userId("张三"), {"张三", "新密码", "新密码", PowerUser, StatusValid});
        }) << ChangeUser + "|" + ChangePassword << "\"Power\":\"" + PowerAdmin + "\""
                                                      << "\"Power\":\"" + PowerUser + "\""
                                                      << "";
        // Name, power and status are as seeded, so the password is all that changes and no
        // ChangeUser row appears. Before and After must be empty; Detail names the user, and the
        // expected part stops ahead of the key, which is known only when the test runs.
        QTest::newRow("password set by the administrator") << Action([] {
            return UserAccounts::change(userId("张三"),
                                        {"张三", "新密码", "新密码", PowerAdmin, StatusValid});
        }) << ChangePassword << ""
                                                           << ""
                                                           << "用户“张三”（ID ";
        QTest::newRow("user unchanged") << Action([] {
            return UserAccounts::change(userId("张三"), {"张三", "", "", PowerAdmin, StatusValid});
        }) << ""
                                        << ""
                                        << ""
                                        << "";
        QTest::newRow("user removed") << Action([] { return UserAccounts::remove(userId("张三")); })
                                      << RemoveUser << "\"Realname\":\"张三\""
                                      << ""
                                      << "";
        // The lookup goes by Realname, so this relies on the super administrator's account being
        // named with the same text as the power.
        QTest::newRow("super administrator kept")
            << Action([] { return UserAccounts::remove(userId(PowerSuperAdmin)); }) << ""
            << ""
            << ""
            << "";
        QTest::newRow("own password") << Action([] {
            return UserAccounts::changeOwnPassword(userId("张三"), "旧密码", "新密码", "新密码");
        }) << ChangePassword << ""
                                      << ""
                                      << "用户“张三”（ID ";
        // The stored password is 旧密码, so the first argument does not match it. The two new ones
        // agree with each other, which leaves the old one as the reason.
        QTest::newRow("own password, wrong old one") << Action([] {
            return UserAccounts::changeOwnPassword(userId("张三"), "新密码", "新密码", "新密码");
        }) << ""
                                                     << ""
                                                     << ""
                                                     << "";
        QTest::newRow("payer added") << Action([] { return BaseData::add("tb_Payer", "丙公司"); })
                                     << ChangeBaseData << ""
                                     << "\"Name\":\"丙公司\"" << payers + "增加“丙公司”";
        QTest::newRow("payer renamed")
            << Action([] { return BaseData::rename("tb_Payer", payerId("甲公司"), "丁公司"); })
            << ChangeBaseData << "\"Name\":\"甲公司\""
            << "\"Name\":\"丁公司\"" << payers + "“甲公司”改为“丁公司”";
        QTest::newRow("payer removed")
            << Action([] { return BaseData::remove("tb_Payer", payerId("甲公司")); }) << ChangeBaseData
            << "\"Name\":\"甲公司\""
            << "" << payers + "删除“甲公司”";
        // Both seeded payers go in one row, hence 2 in Detail. The expected part of Before ends
        // with }] and so pins 乙公司 as the last entry of a list.
        QTest::newRow("payers all removed") << Action([] { return BaseData::removeAll("tb_Payer"); })
                                            << ChangeBaseData << "\"Name\":\"乙公司\"}]"
                                            << "" << payers + "全部删除，共 2 条";
        // 999 is the key of no seeded payer.
        QTest::newRow("payer gone already") << Action([] { return BaseData::remove("tb_Payer", 999); }) << ""
                                            << ""
                                            << ""
                                            << "";
        QTest::newRow("text") << Action([] { return InterfaceTexts::storeWanted("Payer", "缴款单位"); })
                              << ChangeTexts << "{\"Payer\":\"交款单位\"}"
                              << "{\"Payer\":\"缴款单位\"}"
                              << "界面文字：Payer";
        // Paytype is handed its present value, read when the action runs. The expected texts
        // include both braces, so they match only if Payer stands alone in Before and After and
        // the unchanged text is left out.
        QTest::newRow("texts, one of them unchanged") << Action([] {
            const QString paytype = ScalarText("select Paytype from tb_Translate where Id = 2");
            return InterfaceTexts::storeWanted({{"Payer", "缴款单位"}, {"Paytype", paytype}}).outcome;
        }) << ChangeTexts << "{\"Payer\":\"交款单位\"}"
                                                      << "{\"Payer\":\"缴款单位\"}"
                                                      << "界面文字：Payer";
        QTest::newRow("text unchanged")
            << Action([] { return InterfaceTexts::storeWanted("Payer", "交款单位"); }) << ""
            << ""
            << ""
            << "";
        // The picture has 6 bytes: two from the escapes and four letters. The second escape ends
        // at the j because that is no hex digit; a letter from a to f there would be taken into
        // it. The trail holds the size, not the bytes.
        QTest::newRow("picture set") << Action([] {
            return InterfaceTexts::storePicture("QRCode", "\xFF\xD8jpeg");
        }) << ChangePicture << ""
                                     << "{\"QRCode\":\"6 字节\"}"
                                     << "图片 QRCode：已设置，6 字节";
        QTest::newRow("picture replaced")
            << Action([] { return InterfaceTexts::storePicture("Logo", "\xFF\xD8jpeg"); }) << ChangePicture
            << "{\"Logo\":\"2 字节\"}"
            << "{\"Logo\":\"6 字节\"}"
            << "图片 Logo：已设置，6 字节";
        QTest::newRow("picture removed") << Action([] { return InterfaceTexts::removePicture("Logo"); })
                                         << ChangePicture << "{\"Logo\":\"2 字节\"}"
                                         << ""
                                         << "图片 Logo：已删除";
        QTest::newRow("no picture to remove")
            << Action([] { return InterfaceTexts::removePicture("QRCode"); }) << ""
            << ""
            << ""
            << "";
        // Before and After hold the stored numbers while Detail shows the names, counted from 0:
        // number 0 is 简体金额 and number 2 is 繁体金额.
        QTest::newRow("setting") << Action([] {
            return ProgramSettings::change(
                {"CNType", "2", "0", "大写样式", {"简体金额", "简体整数", "繁体金额"}});
        }) << ChangeSettings << "{\"CNType\":\"0\"}"
                                 << "{\"CNType\":\"2\"}"
                                 << "大写样式：简体金额 → 繁体金额";
        QTest::newRow("setting unchanged") << Action([] {
            return ProgramSettings::change({"CNType", "0", "0", "大写样式", {}});
        }) << ""
                                           << ""
                                           << ""
                                           << "";
        QTest::newRow("database settings") << Action([] { return saveDatabaseSettings(serverPassword()); })
                                           << ChangeSettings << "\"DBSSLMode\":"
                                           << "\"DBSSLMode\":\"allow\""
                                           << "DBSSLMode、密码";
        // The mode and the settings are those in force and no password is given, so there is
        // nothing to save.
        QTest::newRow("database settings unchanged") << Action([] {
            return ProgramSettings::saveDatabase(CurrentDbMode(), CurrentServerSettings(), {});
        }) << ""
                                                     << ""
                                                     << ""
                                                     << "";
        // The seeded receipt is the only one, so the newest key is the key the test expects in
        // ReceiptId. Export rows are the ones in this table that name a receipt.
        QTest::newRow("pdf") << Action([] {
            return PrintableReceipts::exported({ReceiptStore::newestKey().value}, "导出/收据.pdf");
        }) << ExportPdf << ""
                             << ""
                             << "导出 1 张（收据 Id：";
        QTest::newRow("pdf of no receipt")
            << Action([] { return PrintableReceipts::exported({}, "导出/收据.pdf"); }) << ""
            << ""
            << ""
            << "";
        QTest::newRow("template") << Action([] { return PrintableReceipts::templateSaved("模板/收据.fr3"); })
                                  << SaveTemplate << ""
                                  << ""
                                  << "收据.fr3";
        // These rows re-key the data file, so they are offered only when the tests run on a file
        // and not on a server.
        if (!TestingOnServer()) {
            QTest::newRow("database decrypted")
                << Action([] { return rekey(false); }) << DecryptDatabase << ""
                << ""
                << "开发者菜单：数据库文件 Data.dll 已解密";
            QTest::newRow("database decrypted and encrypted again") << Action([] {
                // A failed decryption is handed back at once, so the file is not re-keyed a second
                // time and the message seen by the test is that of the first step.
                const Outcome decrypted = rekey(false);
                return decrypted.ok() ? rekey(true) : decrypted;
            }) << DecryptDatabase + "|" + EncryptDatabase << ""
                                                                    << ""
                                                                    << "已解密";
        }
    }
    void adminActionsLeaveTheirRows() {
        QFETCH(Action, action);
        QFETCH(QString, actions);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, detail);
        TestAppFolder app;
        FakeMessages boxes;
        const qint64 key = seed();
        QVERIFY(key > 0);
        // The number of rows that seeding left is also the index of the first row the action
        // writes: with one seeded row, index 1 is the second row of the trail.
        const int already = trailRows();

        const Outcome outcome = action();
        QVERIFY2(!outcome.isFailed(), qPrintable(outcome.message));
        // Being done and leaving a row must go together: an action that says it was done without
        // an expected row fails here, and so does the reverse.
        QCOMPARE(outcome.isDone(), !actions.isEmpty());
        const TQuery t = trail();
        QStringList written;
        for (int i = already; i < t.recordCount(); ++i) {
            written << t.text(i, "Action");
            QCOMPARE(t.text(i, "UserName"), QStringLiteral("收款员甲"));
            QCOMPARE(t.value(i, "ReceiptId").toLongLong(),
                     t.text(i, "Action") == AuditTrail::ExportPdf ? key : qint64(0));
        }
        QCOMPARE(written.join(u'|'), actions);
        if (!actions.isEmpty()) {
            // An empty expectation demands an empty column; otherwise the part has to occur
            // somewhere in it. Of an action that writes two rows only the first is examined here.
            for (const auto& [field, part] :
                 {std::pair{"Before", before}, {"After", after}, {"Detail", detail}})
                QVERIFY2(part.isEmpty() ? t.text(already, field).isEmpty()
                                        : t.text(already, field).contains(part),
                         qPrintable(QStringLiteral("%1: %2").arg(field, t.text(already, field))));
        }
        const Read<AuditTrail::Check> check = AuditTrail::verify();
        QVERIFY(check.ok());
        QCOMPARE(check.value.firstBad, qint64(0));
        QCOMPARE(check.value.rows, qint64(t.recordCount()));
        // FakeMessages collects the message boxes. The actions have to report through their
        // Outcome, so none may have been shown.
        QCOMPARE(boxes.shown.size(), 0);
    }

    // The trail is written in the action's own transaction: a trail that refuses the row fails the action,
    // which then changed nothing, not even the settings file or the database file's key.
    void refusedTrailFailsTheAction_data() { adminActionsLeaveTheirRows_data(); }
    // Runs the same table as the test above. Rows that expect no trail entry are skipped, because
    // without an insert there is nothing for the trail to refuse.
    void refusedTrailFailsTheAction() {
        QFETCH(Action, action);
        QFETCH(QString, actions);
        if (actions.isEmpty())
            QSKIP("writes no row");
        TestAppFolder app;
        FakeMessages boxes;
        QVERIFY(seed() > 0);
        // This has to come after seed(), since creating the seeded receipt writes to the trail
        // itself.
        RefuseWrites("tb_Audit", "insert", "操作日志拒绝写入");
        // Taken right before the action, so that the comparison afterwards covers what the action
        // did and nothing of the seeding.
        const QString stored = state();

        const Outcome outcome = action();
        QVERIFY2(outcome.isFailed(), qPrintable(outcome.message));
        // The reason given by the database must come through in the message, which also shows that
        // the action failed because of the trail and not for something else.
        QVERIFY2(outcome.message.contains(QStringLiteral("操作日志拒绝写入")), qPrintable(outcome.message));
        QCOMPARE(state(), stored);
        // The one row is that of the seeded receipt. For the action that decrypts and encrypts
        // again, it also shows that neither step got its row in.
        QCOMPARE(trailRows(), 1);
        // A re-keying that failed may leave no file with this ending beside the database.
        QVERIFY(!QFile::exists(AppPaths::databaseFile() + ".rekey"));
    }

    // After user, password and settings actions no column of any row holds a password or its hash, in
    // a trail whose chain still holds.
    void passwordsNeverReachTheTrail() {
        TestAppFolder app;
        FakeMessages boxes;
        QVERIFY(UserAccounts::add({"李四", "甲密码一", "甲密码一", PowerAdmin, StatusValid}).isDone());
        const qint64 id = userId("李四");
        QStringList secrets{"甲密码一", "乙密码二", "丙密码三", serverPassword()};
        // Reads the hash stored at the moment of the call. It is called after each change of
        // password because the next change overwrites the hash; the user's key stays the same
        // throughout.
        const auto hash = [id] { return ScalarText("select Password from tb_User where Id = ?", {id}); };
        secrets << hash();
        // The power changes along with the password, so this call writes two rows. With one each
        // for adding, the own password, the settings and the removal, that makes the 6 expected
        // below.
        QVERIFY(UserAccounts::change(id, {"李四", "乙密码二", "乙密码二", PowerUser, StatusValid}).isDone());
        secrets << hash();
        QVERIFY(UserAccounts::changeOwnPassword(id, "乙密码二", "丙密码三", "丙密码三").isDone());
        secrets << hash();
        QVERIFY(saveDatabaseSettings(serverPassword()).isDone());
        QVERIFY(UserAccounts::remove(id).isDone());

        // All columns are selected, so a column added to the table later is searched as well
        // without a change here.
        const TQuery rows = Db::query("select * from tb_Audit order by Id");
        QCOMPARE(rows.recordCount(), 6);
        for (const QVariantList& row : rows.rows)
            for (const QVariant& field : row)
                for (const QString& secret : std::as_const(secrets))
                    QVERIFY2(!field.toString().contains(secret),
                             qPrintable(QStringLiteral("%1 in %2").arg(secret, field.toString())));
        // Shows that the row really describes the user. Without it, an empty After would pass the
        // search for passwords just as well.
        QVERIFY(rows.text(0, "After").contains("\"Realname\":\"李四\""));
        QVERIFY(!rows.text(0, "After").contains("Password", Qt::CaseInsensitive));
        const Read<AuditTrail::Check> check = AuditTrail::verify();
        QCOMPARE(check.value.rows, qint64(6));
        QCOMPARE(check.value.firstBad, qint64(0));
    }

    // Every kind of action one after another in one trail: each row seals onto the one before, whatever
    // wrote it, and the whole chain verifies.
    void chainHoldsAcrossEveryKindOfAction() {
        TestAppFolder app;
        FakeMessages boxes;
        const qint64 key = seed();
        QVERIFY(key > 0);
        // The order counts: 李四 is added, then renamed to 李五, then removed under the new name, and
        // the remark is added before all remarks are deleted. Each action must really change
        // something, as one that finds nothing to do would fail the check below and upset the row
        // count.
        const QList<Action> actions{
            [] {
                return SaveReceiptNoRule({"SJ-", true, "0042"});
            },
            [] {
                return UserAccounts::add({"李四", "新密码", "新密码", PowerUser, StatusValid});
            },
            [] {
                return UserAccounts::change(userId("李四"),
                                            {"李五", "另一个", "另一个", PowerAdmin, StatusValid});
            },
            [] { return UserAccounts::changeOwnPassword(userId("张三"), "旧密码", "新密码", "新密码"); },
            [] { return UserAccounts::remove(userId("李五")); },
            [] { return BaseData::add("tb_Remark", "押金"); },
            [] { return BaseData::rename("tb_Payer", payerId("甲公司"), "丁公司"); },
            [] { return BaseData::remove("tb_Payer", payerId("乙公司")); },
            [] { return BaseData::removeAll("tb_Remark"); },
            [] { return InterfaceTexts::storeWanted("Payer", "缴款单位"); },
            [] { return InterfaceTexts::storePicture("QRCode", "\xFF\xD8jpeg"); },
            [] { return InterfaceTexts::removePicture("Logo"); },
            [] {
                return ProgramSettings::change({"CNType", "1", "0", "大写样式", {}});
            },
            [] { return saveDatabaseSettings(serverPassword()); },
            [key] { return PrintableReceipts::exported({key}, "收据.pdf"); },
            [key] { return PrintableReceipts::count({key}); },
            [] { return PrintableReceipts::templateSaved("收据.fr3"); },
            [key] { return ReceiptStore::setStatus(key, false); },
        };
        for (const Action& action : actions)
            QVERIFY(action().isDone());
        // 1 receipt, the actions, the password that went with the change of 李四
        qint64 rows = 1 + actions.size() + 1;
        // The 18 actions give 1 + 18 + 1 = 20 rows on a server. On a file, decrypting, encrypting
        // and restoring the receipt voided by the last action bring it to 23, the last of them
        // written after the file has changed its key twice.
        if (!TestingOnServer()) {
            QVERIFY(rekey(false).isDone());
            QVERIFY(rekey(true).isDone());
            QVERIFY(ReceiptStore::setStatus(key, true).isDone());
            rows += 3;
        }
        const Read<AuditTrail::Check> check = AuditTrail::verify();
        QVERIFY(check.ok());
        QCOMPARE(check.value.rows, rows);
        QCOMPARE(check.value.firstBad, qint64(0));
        QCOMPARE(boxes.shown.size(), 0);
    }

    // An import is one row: the workbook's name and what came of its rows; an import that stored
    // nothing writes none.
    void importIsOneRow() {
        TestAppFolder app;
        // Builds a row with the number, the date and the amount filled in and the other cells
        // empty. The first argument is the row's position in the workbook.
        auto row = [](int n, const QString& number) {
            QStringList cells(ImportColumnCount);
            cells[ImportNumber] = number;
            cells[ImportDate] = QStringLiteral("2024-05-01");
            cells[ImportAmount] = QStringLiteral("10");
            return ImportRow{n, cells};
        };
        // N1 comes twice, so of 3 rows 2 are stored, 1 is a duplicate and none is faulty, which
        // are the four figures in Detail.
        const ImportResult r = ImportReceipts({row(2, "N1"), row(3, "N2"), row(4, "N1")}, 0,
                                              QStringLiteral("收款员甲"), {}, QStringLiteral("五月收据.xls"));
        QCOMPARE(r.stored, 2);
        const TQuery t = trail();
        QCOMPARE(t.recordCount(), 1);
        QCOMPARE(t.value(0, "Action").toString(), AuditTrail::ImportReceipts);
        QCOMPARE(t.value(0, "Detail").toString(),
                 QStringLiteral("工作簿 五月收据.xls：共 3 行，导入 2 张，重复 1，有误 0"));
        // N1 is in the database by now, so the second import stores nothing and the trail stays at
        // one row.
        QCOMPARE(ImportReceipts({row(2, "N1")}, 0, QStringLiteral("收款员甲")).stored, 0);
        QCOMPARE(trail().recordCount(), 1);
        QVERIFY(AuditTrail::verify().value.firstBad == 0);
    }

    // A deleted receipt comes back from its trail row, whole, with its key and number; only for the
    // super administrator, only from a deletion, never over a number another receipt has taken.
    void deletedReceiptRestored() {
        TestAppFolder app;
        TReceiptMain a = receipt(QStringLiteral("甲公司"), QStringLiteral("99999999.99"));
        TReceiptMain b = receipt(QStringLiteral("乙学校"), QStringLiteral("5.00"));
        QVERIFY(ReceiptStore::create(a).isDone());
        QVERIFY(ReceiptStore::create(b).isDone());
        const qint64 ka = RecordKey(a.Id), kb = RecordKey(b.Id);
        // The whole row as text, taken before the deletion, to be compared with the receipt that
        // comes back.
        const QString wholeA = AuditTrail::receiptJson(ka);
        QVERIFY(ReceiptStore::remove(ka).isDone());
        QVERIFY(ReceiptStore::remove(kb).isDone());
        // A receipt that has been restored can be deleted again and then has several such rows;
        // max picks the latest.
        const auto auditOf = [](qint64 key) {
            return ScalarText("select max(Id) from tb_Audit where ReceiptId = ? and Action = ?",
                              {key, AuditTrail::DeleteReceipt})
                .toLongLong();
        };
        // Outside text in the kept row names no column of its own.
        Db::exec("update tb_Audit set Before = replace(Before, '{', '{\"Payer) values (1); drop table "
                 "tb_User; --\":\"x\",') "
                 "where Id = ?",
                 {auditOf(ka)});

        // The power alone is lowered. The row asked for is the same one that is restored further
        // down, so the refusal can only be due to the user.
        CurrentUser.Power = PowerAdmin;
        QVERIFY(ReceiptStore::restoreDeleted(auditOf(ka)).isRefused());
        CurrentUser.Power = PowerSuperAdmin;
        // Row 1 of the trail is the creation of the first receipt.
        QVERIFY(ReceiptStore::restoreDeleted(1).isRefused()); // a new receipt, not a deletion
        qint64 key = 0;
        QVERIFY(ReceiptStore::restoreDeleted(auditOf(ka), &key).isDone());
        QCOMPARE(key, ka);
        QCOMPARE(AuditTrail::receiptJson(ka), wholeA);
        // The field name added to the kept row contains a statement that drops this table. The
        // table still exists with its one user, so the name was not run as SQL.
        QCOMPARE(ScalarText("select count(*) from tb_User").toInt(), 1);
        QVERIFY(ReceiptStore::restoreDeleted(auditOf(ka)).isRefused()); // its number is in use again

        TReceiptMain c = receipt(QStringLiteral("丙"), QStringLiteral("1.00"));
        QVERIFY(ReceiptStore::create(c).isDone());
        // Gives the new receipt the number of the deleted second one. It is done with plain SQL,
        // so it adds no trail row.
        Db::exec("update tb_ReceiptMain set ReceiptNO = ? where Id = ?", {b.ReceiptNO, RecordKey(c.Id)});
        const Outcome taken = ReceiptStore::restoreDeleted(auditOf(kb));
        QVERIFY(taken.isRefused());
        QVERIFY(taken.message.contains(b.ReceiptNO));
        // The refused restores wrote nothing, so the last row is the creation of the third receipt
        // and the restoration stands just before it.
        QCOMPARE(trail().value(trail().recordCount() - 2, "Action").toString(), AuditTrail::RestoreDeleted);
        QVERIFY(AuditTrail::verify().value.firstBad > 0); // the row edited above is found
    }

    // The kept row is JSON whatever the receipt holds: quotes, backslashes, line breaks, control
    // characters and Chinese come back exactly, in the table's column order.
    void keptRowIsExactJson() {
        TestAppFolder app;
        // The quote, the backslash, the line break, the tab and the control character all have to
        // be escaped in JSON; left as they are, they would break the text or be refused by the
        // parser.
        const QString payer = QStringLiteral("甲\"公司\\ 二部\n\t\x01末");
        TReceiptMain a = receipt(payer, QStringLiteral("0.01"));
        QVERIFY(ReceiptStore::create(a).isDone());
        const QString kept = AuditTrail::receiptJson(RecordKey(a.Id));
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(kept.toUtf8(), &error).object();
        // Checked first, because a text that does not parse gives an empty object and the
        // comparisons below would then fail without telling why.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value("Payer").toString(), payer);
        QCOMPARE(o.value("Total").toString(), QStringLiteral("0.01"));
        // The column order is tested on the raw text, since QJsonObject sorts its keys and loses
        // it.
        QVERIFY(kept.startsWith(QStringLiteral("{\"Id\":")));
    }

    // A change that fails leaves no row: the trail is written in the change's own transaction.
    void failedChangeLeavesNoRow() {
        TestAppFolder app;
        TReceiptMain a = receipt(QStringLiteral("甲公司"), QStringLiteral("10.00"));
        QVERIFY(ReceiptStore::create(a).isDone());
        Db::exec("drop table tb_Payer"); // the next create fails after its receipt row was written
        TReceiptMain b = receipt(QStringLiteral("新单位"), QStringLiteral("20.00"));
        QVERIFY(ReceiptStore::create(b).isFailed());
        // Both counts show the first receipt alone: the second one's row, already written when the
        // failure came, was taken back together with its trail entry.
        QCOMPARE(ScalarText("select count(*) from tb_Audit").toInt(), 1);
        QCOMPARE(ScalarText("select count(*) from tb_ReceiptMain").toInt(), 1);
        QCOMPARE(AuditTrail::rememberedHead().id, qint64(1)); // the head never runs ahead of the trail
    }

    // Rows changed, deleted, inserted or put in another order outside the program: the first row
    // whose seal no longer matches is named; the program's own rows always match.
    void tamperingIsFound_data() {
        // SQL run directly on the trail after four receipts were created, whose rows have the Ids
        // 1 to 4.
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<qint64>("firstBad");
        QTest::addColumn<qint64>("headMissing"); // the newest row this desk sealed, when gone
        QTest::newRow("untouched") << QString() << qint64(0) << qint64(0);
        // No chain can tell that its end was cut off: the head kept beside the database can.
        QTest::newRow("last row deleted") << "delete from tb_Audit where Id = 4" << qint64(0) << qint64(4);
        // An empty trail has no row with a wrong seal, so firstBad stays 0 and only the remembered
        // head, row 4, gives the deletion away.
        QTest::newRow("every row deleted") << "delete from tb_Audit" << qint64(0) << qint64(4);
        // Found in both ways: the seal no longer fits the row's content, and the remembered head
        // is not there any more with the seal it had.
        QTest::newRow("last row resealed")
            << "update tb_Audit set Hash = '00' where Id = 4" << qint64(4) << qint64(4);
        // Row 3 belongs to the receipt over 30.00. The row itself is named, not the one after it.
        QTest::newRow("amount edited")
            << "update tb_Audit set After = replace(After, '30.00', '80.00') where Id = 3" << qint64(3)
            << qint64(0);
        QTest::newRow("user edited") << "update tb_Audit set UserName = '别人' where Id = 2" << qint64(2)
                                     << qint64(0);
        // Row 3 is named, not the missing row 2: it was sealed onto row 2 and now follows row 1.
        QTest::newRow("row deleted") << "delete from tb_Audit where Id = 2" << qint64(3) << qint64(0);
        // The copy has the seal of row 4 but comes after it, so the seal does not fit its place.
        // Row 4 is untouched, so the head is still found.
        QTest::newRow("row inserted")
            << "insert into tb_Audit (Id, Action, Hash) select 5, Action, Hash from tb_Audit where Id = 4"
            << qint64(5) << qint64(0);
        QTest::newRow("rows swapped") << "update tb_Audit set Id = case Id when 2 then 3 when 3 then 2 end "
                                         "where Id in (2, 3)"
                                      << qint64(2) << qint64(0);
    }
    void tamperingIsFound() {
        QFETCH(QString, tamper);
        QFETCH(qint64, firstBad);
        QFETCH(qint64, headMissing);
        TestAppFolder app;
        // One receipt for each amount, so that the row with Id 3 is the one holding 30.00.
        for (const char* total : {"10.00", "20.00", "30.00", "40.00"}) {
            TReceiptMain r = receipt(QStringLiteral("甲公司"), QString::fromLatin1(total));
            QVERIFY(ReceiptStore::create(r).isDone());
        }
        if (!tamper.isEmpty()) {
            // Ids are unique, so exchanging 2 and 3 directly could collide partway through the
            // update. The rows are moved to 102 and 103 first and brought back crosswise, 102 to 3
            // and 103 to 2.
            if (tamper.contains("set Id = case"))
                Db::exec("update tb_Audit set Id = Id + 100 where Id in (2, 3)"); // no clash on the way
            Db::exec(
                tamper.contains("set Id = case")
                    ? QStringLiteral("update tb_Audit set Id = case Id when 102 then 3 when 103 then 2 end "
                                     "where Id in (102, 103)")
                    : tamper);
        }
        const Read<AuditTrail::Check> check = AuditTrail::verify();
        QVERIFY(check.ok());
        QCOMPARE(check.value.firstBad, firstBad);
        QCOMPARE(check.value.headMissing, headMissing);
        // A broken seal is named ahead of a missing head; when neither is found, the text must say
        // that the trail is complete.
        const qint64 named = firstBad ? firstBad : headMissing;
        QVERIFY(check.value.text.contains(named ? QStringLiteral("第 %1 条").arg(named)
                                                : QStringLiteral("操作日志完整")));
    }

    // Before and after side by side: every field either side holds, the asked order first, and
    // exactly the fields that differ or exist on one side only marked.
    void compareMarksChanges_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("expected"); // name:before:after, a trailing * when marked
        QTest::newRow("one amount changed") << R"({"Payer":"甲","Total":"100.00"})"
                                            << R"({"Payer":"甲","Total":"100.01"})" << QStringList()
                                            << QStringList{"Payer:甲:甲", "Total:100.00:100.01*"};
        // The asked name "total" finds the field "Total", so case does not matter there. The field
        // that was not asked for, a, follows the asked ones although it sorts before b.
        QTest::newRow("asked order first, others by name")
            << R"({"b":"1","Total":"5","a":"2"})"
            << R"({"b":"1","Total":"5","a":"2"})" << QStringList{"total", "b"}
            << QStringList{"Total:5:5", "b:1:1", "a:2:2"};
        // Both values read as empty, yet the field is marked because it exists on one side only.
        QTest::newRow("a receipt that came")
            << QString() << R"({"Payer":""})" << QStringList() << QStringList{"Payer::*"};
        QTest::newRow("a field that went")
            << R"({"Remark":"","x":"1"})"
            << R"({"x":"1"})" << QStringList() << QStringList{"Remark::*", "x:1:1"};
        // A JSON null reads as an empty text and both sides hold the field, so nothing is marked.
        QTest::newRow("null and empty differ only in presence")
            << R"({"VoidDate":null})"
            << R"({"VoidDate":""})" << QStringList() << QStringList{"VoidDate::"};
        // An array and a text that does not parse both count as having no fields, so the
        // comparison is empty and raises no error.
        QTest::newRow("not an object") << "[1,2]"
                                       << "garbage{" << QStringList() << QStringList();
    }
    void compareMarksChanges() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, order);
        QStringList got;
        for (const AuditTrail::Field& f : AuditTrail::Compare(before, after, order))
            got << f.name + ':' + f.before + ':' + f.after + (f.changed ? "*" : "");
        QTEST(got, "expected");
    }

    // The seal depends on every field and on where each ends.
    void sealCoversFieldBoundaries() {
        QCOMPARE(AuditTrail::seal({}, {"ab", "c"}), AuditTrail::seal({}, {"ab", "c"}));
        // Simply joined, both lists would read "abc"; the seals differ because the end of each
        // field goes into them. Otherwise text could move from one column to the next without
        // being noticed.
        QVERIFY(AuditTrail::seal({}, {"ab", "c"}) != AuditTrail::seal({}, {"a", "bc"}));
        // The first argument is the seal of the row before. Its effect on the result is what links
        // the rows into a chain.
        QVERIFY(AuditTrail::seal("x", {"ab"}) != AuditTrail::seal("y", {"ab"}));
        // The length is the same 64 characters even with no earlier seal and no fields at all.
        QCOMPARE(AuditTrail::seal({}, {}).size(), 64);
    }
};

// The class is defined in this source file, so the generated moc code has to be included below it,
// where the class is complete.
QTEST_MAIN(TestAuditTrail)
#include "tst_audittrail.moc"
