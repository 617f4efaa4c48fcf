/*
 * Runs the administration services for base data lists, user accounts, interface texts, pictures
 * and the receipt number rule against a real test database. The table in outcomes_data() pairs a
 * service call with the expected kind of outcome, its message and a probe that reads the affected
 * table back as one string. outcomes() seeds a new database per row, holds it from elsewhere if
 * the row asks for that, makes the call, releases the hold and only then probes. Calls and probes
 * run after the seeding, which is why lookups of ids sit inside the lambdas. reads() covers the
 * reading functions separately, with data of its own.
 */
#include "receipt/BaseData.h"
#include "receipt/InterfaceTexts.h"
#include "receipt/ReceiptNoRule.h"
#include "receipt/UserAccounts.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "storage/Passwords.h"
#include "storage/Schema.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <functional>
#include <optional>

using Call = std::function<Outcome()>;
using Probe = std::function<QString()>;
// Qt Test accepts a type as a data column only if it is declared to the metatype system. The macro
// specialises a global template, so both declarations have to stay outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Probe)

namespace {

const QString Payer = QStringLiteral("tb_Payer");
// Compared as a part of the message, since a failure may carry further text around it.
const QString LockHint = QStringLiteral("数据库正被另一个程序使用");

// toLongLong() turns text that is no number into 0, so a lookup without a usable result does not
// stop the test here; the call that receives the key has to show it.
qint64 key(const QString& sql, const QVariantList& params = {}) {
    return ScalarText(sql, params).toLongLong();
}
// Has to be called inside a row's lambda: while the data table is being built, outcomes() has not
// yet inserted the payers of that row.
qint64 payer(const QString& name) {
    return key("select ID from tb_Payer where Name = ?", {name});
}
qint64 user(const QString& name) {
    return key("select ID from tb_User where Realname = ?", {name});
}

// Sorted by name, so the result does not depend on the order of insertion: 甲公司 and 乙公司, inserted
// in that order, read "乙公司|甲公司". An empty table gives an empty string.
QString payers() {
    return ColumnTexts("select Name from tb_Payer order by Name").join(u'|');
}

// Hashing is slow on purpose: the one seeded password is hashed once.
const QString& seededHash() {
    // The function-local static keeps one text for the whole run. outcomes() stores it and users()
    // compares with it, so both must get the very same string.
    static const QString hash = HashPassword(QStringLiteral("pw"));
    return hash;
}

// Each account as "name:role:status:password", the password being whichever of a few known ones the
// stored hash verifies.
QString users() {
    QStringList out;
    const TQuery q = Db::query("select Realname, Power, Status, Password from tb_User order by Realname");
    for (int r = 0; r < q.recordCount(); ++r) {
        const QString stored = q.text(r, "Password");
        // Stays "?" when none of the known passwords fits, so an unexpected password shows up in
        // the comparison instead of passing for an empty one.
        QString password = QStringLiteral("?");
        // Equal text settles "pw" without a slow verification. It also makes "pw" mean that the
        // seeded hash is untouched: "pw" is not among the passwords tried below, so a different
        // hash of it would read "?".
        if (stored == seededHash())
            password = QStringLiteral("pw");
        else
            for (const QString& known : {QString(), QStringLiteral("neu")})
                if (IsPasswordHash(stored) && VerifyPassword(stored, known)) {
                    password = known;
                    break;
                }
        out << QStringList{q.text(r, "Realname"), q.text(r, "Power"), q.text(r, "Status"), password}.join(
            u':');
    }
    return out.join(u'|');
}

// Ordered by Id, so the second part is the wording of row 2, the one storeWanted() changes.
QString payerTexts() {
    return ColumnTexts("select Payer from tb_Translate order by Id").join(u'|');
}

// The logo of every row: its size in bytes, or "-" when none.
QString logos() {
    QStringList sizes;
    // With two rows, "-|-" means no picture in either and "6|6" a picture of six bytes in both.
    for (const QVariantList& row : Db::query("select Logo from tb_Translate order by Id").rows)
        sizes << (row.value(0).isNull() ? QStringLiteral("-")
                                        : QString::number(row.value(0).toByteArray().size()));
    return sizes.join(u'|');
}

// The || operator yields null as soon as one column is null, so an empty prefix must be stored as
// empty text for the rest to be seen. The flag appears as the number in the table: -1 for true and
// 0 for false as the service writes it.
QString rule() {
    return ScalarText("select PreCustom || '|' || PreDate || '|' || BeginNum from tb_ReceiptNO");
}

// Fills in the password and its repetition with the same text. A row about differing passwords has
// to build the Request itself.
UserAccounts::Request request(const QString& name, const QString& password, const QString& power,
                              const QString& status = StatusValid) {
    return {name, password, password, power, status};
}

} // namespace

// Holds no state between tests: outcomes() and reads() create their own database folder and
// message recorder as local objects, which end with the row.
class TestAdminServices : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls a slot of this name after each row, failed ones included, so a wait set during
    // one row does not carry over to the next.
    void cleanup() { SetBusyWait({}); }

    // Every change the administration windows make, in the states a cashier meets: it can be made, it
    // changes nothing, the rules refuse it (in the window's own words, or without words when what it
    // changes is gone), and another program holds the database. The services show nothing.
    void outcomes_data() {
        // Rows stream their values in the order of these columns, and the types must match
        // exactly. That is why lambdas are wrapped in Call and functions in Probe, while plain
        // literals are accepted for the QString columns.
        QTest::addColumn<Call>("call");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message"); // a refusal's exact words; part of a failure's message
        QTest::addColumn<Probe>("probe");
        QTest::addColumn<QString>("after");
        // The column holds int, so the enumerators are converted once here.
        const int done = int(Outcome::Kind::Done), nothing = int(Outcome::Kind::NothingToDo),
                  refused = int(Outcome::Kind::Refused), failed = int(Outcome::Kind::Failed);
        // What payers() returns right after the seeding; rows that must leave the list alone
        // expect it again.
        const QString seeded = QStringLiteral("乙公司|甲公司");

        // The spaces around the name are dropped before it is stored.
        QTest::newRow("base data: add") << Call([] { return BaseData::add(Payer, " 丙公司 "); }) << false
                                        << done << "" << Probe(payers) << "丙公司|乙公司|甲公司";
        QTest::newRow("base data: add a blank name")
            << Call([] { return BaseData::add(Payer, "  "); }) << false << refused << "请填写名称"
            << Probe(payers) << seeded;
        // The name is trimmed before the search for duplicates; otherwise the leading space would
        // let a second 甲公司 in.
        QTest::newRow("base data: add a taken name")
            << Call([] { return BaseData::add(Payer, " 甲公司"); }) << false << refused << "名称已存在 甲公司"
            << Probe(payers) << seeded;
        QTest::newRow("base data: add, locked") << Call([] { return BaseData::add(Payer, "丙公司"); }) << true
                                                << failed << LockHint << Probe(payers) << seeded;
        // tb_User exists, but is not one of the tables BaseData works on. This is a failure and
        // not a refusal, though the database is free.
        QTest::newRow("base data: a table that is no list")
            << Call([] { return BaseData::add("tb_User", "丙公司"); }) << false << failed
            << "无效的表名或字段名" << Probe(payers) << seeded;
        QTest::newRow("base data: rename")
            << Call([] { return BaseData::rename(Payer, payer("甲公司"), "丁公司"); }) << false << done << ""
            << Probe(payers) << "丁公司|乙公司";
        // After trimming, the name equals the entry's own. That must count as no change and not as
        // a clash with an existing name.
        QTest::newRow("base data: rename to the same name")
            << Call([] { return BaseData::rename(Payer, payer("甲公司"), " 甲公司 "); }) << false << nothing
            << "" << Probe(payers) << seeded;
        QTest::newRow("base data: rename onto another name")
            << Call([] { return BaseData::rename(Payer, payer("甲公司"), "乙公司"); }) << false << refused
            << "名称已存在 乙公司" << Probe(payers) << seeded;
        // 999 is an id that none of the seeded entries has. Renaming a missing entry is refused
        // without words, whereas removing one, further down, is NothingToDo because the wanted
        // state already holds.
        QTest::newRow("base data: rename a gone entry")
            << Call([] { return BaseData::rename(Payer, 999, "丁公司"); }) << false << refused << ""
            << Probe(payers) << seeded;
        QTest::newRow("base data: remove") << Call([] { return BaseData::remove(Payer, payer("甲公司")); })
                                           << false << done << "" << Probe(payers) << "乙公司";
        QTest::newRow("base data: remove a gone entry") << Call([] { return BaseData::remove(Payer, 999); })
                                                        << false << nothing << "" << Probe(payers) << seeded;
        QTest::newRow("base data: remove all")
            << Call([] { return BaseData::removeAll(Payer); }) << false << done << "" << Probe(payers) << "";
        // The list is emptied inside the call because outcomes() seeds it just before. Deleting
        // directly through Db::exec also leaves the audit trail empty, which a NothingToDo row
        // requires.
        QTest::newRow("base data: remove all of an empty list") << Call([] {
            Db::exec("delete from tb_Payer");
            return BaseData::removeAll(Payer);
        }) << false << nothing << "" << Probe(payers) << "";
        QTest::newRow("base data: remove all, locked")
            << Call([] { return BaseData::removeAll(Payer); }) << true << failed << LockHint << Probe(payers)
            << seeded;

        // The state of tb_User after the seeding: 张三 is inserted by outcomes(), while the super
        // administrator with an empty password comes with the new database.
        const QString accounts = QStringLiteral("张三:管理员:有效:pw|超级管理员:超级管理员:有效:");
        // The role asked for is replaced by 普通用户 and the account is still created. Spaces around
        // name and password do not count.
        QTest::newRow("users: add; never as super administrator")
            << Call([] { return UserAccounts::add(request(" 李四 ", " neu ", PowerSuperAdmin)); }) << false
            << done << "" << Probe(users)
            << "张三:管理员:有效:pw|李四:普通用户:有效:neu|超级管理员:超级管理员:有效:";
        QTest::newRow("users: add a blank name")
            << Call([] { return UserAccounts::add(request(" ", "neu", PowerUser)); }) << false << refused
            << "请填写用户名" << Probe(users) << accounts;
        // Built by hand, with "neu" and "pw" as the two entries, because request() would repeat
        // the first.
        QTest::newRow("users: add, passwords differ") << Call([] {
            return UserAccounts::add({"李四", "neu", "pw", PowerUser, StatusValid});
        }) << false << refused << "两次输入的密码不相同"
                                                      << Probe(users) << accounts;
        QTest::newRow("users: add a taken name")
            << Call([] { return UserAccounts::add(request("张三", "neu", PowerUser)); }) << false << refused
            << "用户名已存在:张三" << Probe(users) << accounts;
        QTest::newRow("users: add, locked")
            << Call([] { return UserAccounts::add(request("李四", "neu", PowerUser)); }) << true << failed
            << LockHint << Probe(users) << accounts;
        // The trailing "pw" proves that the stored hash was not rewritten, while name, role and
        // status did change.
        QTest::newRow("users: change; empty passwords keep the password")
            << Call([] {
                   return UserAccounts::change(user("张三"), request("张四", "", PowerUser, StatusInactive));
               })
            << false << done << "" << Probe(users)
            << "张四:普通用户:失效:pw|超级管理员:"
               "超级管理员:有效:";
        // Asking for the reserved role does not keep the old one: 张三 goes from 管理员 down to 普通用户,
        // and the new password is stored in the same step.
        QTest::newRow("users: change to the super administrator's role")
            << Call(
                   [] { return UserAccounts::change(user("张三"), request("张三", "neu", PowerSuperAdmin)); })
            << false << done << "" << Probe(users)
            << "张三:普通用户:有效:neu|超级管理员:"
               "超级管理员:有效:";
        // Name and password are taken over, the requested role and status are ignored, and the
        // outcome is still Done. user(PowerSuperAdmin) works because the built-in account has the
        // role's text as its name.
        QTest::newRow("users: the super administrator keeps role and status")
            << Call([] {
                   return UserAccounts::change(user(PowerSuperAdmin),
                                               request("老板", "neu", PowerUser, StatusInactive));
               })
            << false << done << "" << Probe(users)
            << "张三:管理员:有效:pw|老板:超级管"
               "理员:有效:neu";
        // The trimmed name, the role and the default status equal the stored ones and an empty
        // password means no change, so nothing is left to write.
        QTest::newRow("users: change nothing")
            << Call([] { return UserAccounts::change(user("张三"), request(" 张三 ", "", PowerAdmin)); })
            << false << nothing << "" << Probe(users) << accounts;
        QTest::newRow("users: change onto a taken name") << Call([] {
            return UserAccounts::change(user("张三"), request(PowerSuperAdmin, "", PowerAdmin));
        }) << false << refused << "用户名已存在:超级管理员"
                                                         << Probe(users) << accounts;
        QTest::newRow("users: change a gone account")
            << Call([] { return UserAccounts::change(999, request("李四", "", PowerAdmin)); }) << false
            << refused << "" << Probe(users) << accounts;
        QTest::newRow("users: change, locked")
            << Call([] { return UserAccounts::change(user("张三"), request("张四", "", PowerAdmin)); })
            << true << failed << LockHint << Probe(users) << accounts;
        QTest::newRow("users: remove") << Call([] { return UserAccounts::remove(user("张三")); }) << false
                                       << done << "" << Probe(users) << "超级管理员:超级管理员:有效:";
        // The account exists, yet the refusal has no words; an empty message therefore does not by
        // itself mean that the account is gone.
        QTest::newRow("users: remove the super administrator")
            << Call([] { return UserAccounts::remove(user(PowerSuperAdmin)); }) << false << refused << ""
            << Probe(users) << accounts;
        QTest::newRow("users: remove a gone account") << Call([] { return UserAccounts::remove(999); })
                                                      << false << nothing << "" << Probe(users) << accounts;
        // The old password is accepted with spaces around it, so it is trimmed before it is
        // verified.
        QTest::newRow("users: own password")
            << Call([] { return UserAccounts::changeOwnPassword(user("张三"), " pw ", "neu", "neu"); })
            << false << done << "" << Probe(users) << "张三:管理员:有效:neu|超级管理员:超级管理员:有效:";
        QTest::newRow("users: own password, wrong old one")
            << Call([] { return UserAccounts::changeOwnPassword(user("张三"), "neu", "neu", "neu"); })
            << false << refused << "旧密码不正确" << Probe(users) << accounts;
        // The old password is right here, so the refusal can only come from the new pair, "neu"
        // against "new".
        QTest::newRow("users: own password, new ones differ")
            << Call([] { return UserAccounts::changeOwnPassword(user("张三"), "pw", "neu", "new"); }) << false
            << refused << "两次输入的新密码不相同" << Probe(users) << accounts;
        QTest::newRow("users: own password, locked")
            << Call([] { return UserAccounts::changeOwnPassword(user("张三"), "pw", "neu", "neu"); }) << true
            << failed << LockHint << Probe(users) << accounts;

        // Both rows of tb_Translate start with the same wording for Payer.
        const QString texts = QStringLiteral("交款单位|交款单位");
        // "PAYER" finds the column Payer. Unlike names elsewhere, the wording keeps its outer
        // spaces, and the first row stays as it was.
        QTest::newRow("texts: store, any case of the name")
            << Call([] { return InterfaceTexts::storeWanted("PAYER", " 缴款单位 "); }) << false << done << ""
            << Probe(payerTexts) << "交款单位| 缴款单位 ";
        QTest::newRow("texts: store the stored wording")
            << Call([] { return InterfaceTexts::storeWanted("Payer", "交款单位"); }) << false << nothing << ""
            << Probe(payerTexts) << texts;
        // A line break counts as blank too, although spaces around real text are kept.
        QTest::newRow("texts: store a blank wording")
            << Call([] { return InterfaceTexts::storeWanted("Payer", " \n "); }) << false << refused
            << "文字不能为空" << Probe(payerTexts) << texts;
        // Logo is a column of the same table but holds no text, so it is refused by name. The
        // opposite mistake, a picture for a text column, is a failure further down.
        QTest::newRow("texts: store into a picture column")
            << Call([] { return InterfaceTexts::storeWanted("Logo", "x"); }) << false << refused
            << "没有这个文字字段，未保存：Logo" << Probe(payerTexts) << texts;
        // A missing row 2 is not created on the way: the probe finds just the first row.
        QTest::newRow("texts: store without row 2") << Call([] {
            Db::exec("delete from tb_Translate where Id = 2");
            return InterfaceTexts::storeWanted("Payer", "缴款单位");
        }) << false << refused << "" << Probe(payerTexts)
                                                    << "交款单位";
        QTest::newRow("texts: store, locked")
            << Call([] { return InterfaceTexts::storeWanted("Payer", "缴款单位"); }) << true << failed
            << LockHint << Probe(payerTexts) << texts;
        // The overload for several texts returns a larger result, of which the outcome is compared
        // here. Both texts belong to one call, and Payer must still have its old wording.
        QTest::newRow("texts: store several, locked") << Call([] {
            return InterfaceTexts::storeWanted({{"Payer", "缴款单位"}, {"Paytype", "付款方式"}}).outcome;
        }) << true << failed << LockHint << Probe(payerTexts)
                                                      << texts;
        // The literal is six bytes long, two escapes and four letters, and one call writes it to
        // both rows.
        QTest::newRow("pictures: store in every row")
            << Call([] { return InterfaceTexts::storePicture("Logo", "\xFF\xD8jpeg"); }) << false << done
            << "" << Probe(logos) << "6|6";
        QTest::newRow("pictures: store none") << Call([] { return InterfaceTexts::storePicture("Logo", {}); })
                                              << false << refused << "请选择图片" << Probe(logos) << "-|-";
        QTest::newRow("pictures: store without rows") << Call([] {
            Db::exec("delete from tb_Translate");
            return InterfaceTexts::storePicture("Logo", "\xFF\xD8jpeg");
        }) << false << refused << "" << Probe(logos) << "";
        QTest::newRow("pictures: store in a text column")
            << Call([] { return InterfaceTexts::storePicture("Payer", "\xFF\xD8jpeg"); }) << false << failed
            << "无效的表名或字段名" << Probe(payerTexts) << texts;
        QTest::newRow("pictures: store, locked")
            << Call([] { return InterfaceTexts::storePicture("Logo", "\xFF\xD8jpeg"); }) << true << failed
            << LockHint << Probe(logos) << "-|-";
        // The logos start out null, so a picture is put in first; without it the outcome would be
        // NothingToDo, as in the next row.
        QTest::newRow("pictures: remove") << Call([] {
            Db::exec("update tb_Translate set Logo = ?", {QByteArray("\xFF\xD8", 2)});
            return InterfaceTexts::removePicture("Logo");
        }) << false << done << "" << Probe(logos)
                                          << "-|-";
        QTest::newRow("pictures: remove when none is stored")
            << Call([] { return InterfaceTexts::removePicture("Logo"); }) << false << nothing << ""
            << Probe(logos) << "-|-";

        // Prefix and number are trimmed, but the number is text and keeps its leading zeros: "
        // 0042 " becomes "0042", not 42.
        QTest::newRow("number rule: store") << Call([] {
            return SaveReceiptNoRule({" SJ- ", false, " 0042 "});
        }) << false << done << "" << Probe(rule)
                                            << "SJ-|0|0042";
        // This equals the rule a new database holds, "|-1|0001": empty prefix, date on, first
        // number 0001.
        QTest::newRow("number rule: store the stored rule") << Call([] {
            return SaveReceiptNoRule({"", true, "0001"});
        }) << false << nothing << "" << Probe(rule) << "|-1|0001";
        QTest::newRow("number rule: no running number") << Call([] {
            return SaveReceiptNoRule({"SJ-", true, " "});
        }) << false << refused << "起始编号不能为空" << Probe(rule)
                                                        << "|-1|0001";
        // Storing changes an existing rule and does not insert one, so the table is still empty
        // afterwards.
        QTest::newRow("number rule: no rule stored") << Call([] {
            Db::exec("delete from tb_ReceiptNO");
            return SaveReceiptNoRule({"SJ-", true, "0042"});
        }) << false << refused << "" << Probe(rule) << "";
        QTest::newRow("number rule: store, locked") << Call([] {
            return SaveReceiptNoRule({"SJ-", true, "0042"});
        }) << true << failed << LockHint << Probe(rule)
                                                    << "|-1|0001";
    }

    void outcomes() {
        QFETCH(Call, call);
        QFETCH(bool, locked);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(Probe, probe);
        QFETCH(QString, after);
        TestAppFolder app(true); // a plain file opens without deriving a key, which takes long
        // Has to exist before the call, so that a message box shown by a service is recorded and
        // can be counted at the end.
        FakeMessages boxes;
        Db::exec("insert into tb_Payer (Name) values ('甲公司'), ('乙公司')");
        // The existing hash is inserted as it is; hashing "pw" again for this row would cost time
        // and could break the comparison in users().
        Db::exec("insert into tb_User (Realname, Password, Power, Status) values (?, ?, ?, ?)",
                 {"张三", seededHash(), PowerAdmin, StatusValid});
        // Taken after the seeding, which has to write to the database itself. The optional lets a
        // row go without the hold and lets it end before the probe.
        std::optional<HeldDatabase> held;
        if (locked)
            held.emplace();

        const Outcome outcome = call();
        // Released before the checks, so the probe and the audit query read a free database. On an
        // empty optional this does nothing.
        held.reset();

        QVERIFY2(int(outcome.kind) == kind, qPrintable(QStringLiteral("kind %1, expected %2: %3")
                                                           .arg(int(outcome.kind))
                                                           .arg(kind)
                                                           .arg(outcome.message)));
        // A failure is matched by a part of its message, other outcomes by the whole text. An
        // empty expectation thus demands an empty message, except for failures, where it would
        // match anything.
        if (outcome.isFailed())
            QVERIFY2(outcome.message.contains(message), qPrintable(outcome.message));
        else
            QCOMPARE(outcome.message, message);
        QCOMPARE(probe(), after);
        // What was done is in the audit trail; what was not, is not.
        QCOMPARE(ScalarText("select count(*) from tb_Audit").toInt() > 0, outcome.isDone());
        QCOMPARE(boxes.shown.size(), 0);
    }

    void reads() {
        TestAppFolder app;
        FakeMessages boxes;
        // Inserted in name order, so the positions expected below hold whether the list is sorted
        // by name or by id.
        Db::exec("insert into tb_Payer (Name) values ('乙公司'), ('甲公司')");
        // Only row 2 gets a logo, so that reading the picture shows which row it is taken from.
        Db::exec("update tb_Translate set Payer = '缴款单位', Logo = ? where Id = 2",
                 {QByteArray("\xFF\xD8", 2)});
        // The flag is 1 here, whereas storing true writes -1; both must read as true.
        Db::exec("update tb_ReceiptNO set PreCustom = 'SJ-', PreDate = 1, BeginNum = '7'");

        const Read<QList<BaseData::Entry>> entries = BaseData::list(Payer);
        QVERIFY(entries.ok());
        QCOMPARE(entries.value.size(), 2);
        QCOMPARE(entries.value[0].name, QStringLiteral("乙公司"));
        QCOMPARE(entries.value[1].id, payer("甲公司"));
        QCOMPARE(BaseData::exists(Payer, "甲公司").value, true);
        // 甲 is only the beginning of a stored name; the whole name has to match.
        QCOMPARE(BaseData::exists(Payer, "甲").value, false);

        const Read<QList<UserAccounts::Account>> accounts = UserAccounts::list();
        QCOMPARE(accounts.value.size(), 1);
        QCOMPARE(accounts.value[0].power, PowerSuperAdmin);

        const Read<InterfaceTexts::Table> texts = InterfaceTexts::read();
        // Checked before the loop, since columns and standard are read there with the indexes of
        // StandardTexts(). A failing QCOMPARE leaves the function, so the loop cannot run past a
        // shorter list.
        QCOMPARE(texts.value.columns.size(), StandardTexts().size());
        for (qsizetype i = 0; i < StandardTexts().size(); ++i) {
            QCOMPARE(texts.value.columns[i], StandardTexts()[i].first);
            QCOMPARE(texts.value.standard[i], StandardTexts()[i].second);
        }
        // wanted runs parallel to columns, so the position of a name in one is its position in the
        // other.
        QCOMPARE(texts.value.wanted[texts.value.columns.indexOf("Payer")], QStringLiteral("缴款单位"));
        // the pictures are the same in every row: the first one's is read
        QVERIFY(InterfaceTexts::picture("Logo").value.isNull());
        Db::exec("update tb_Translate set Logo = ?", {QByteArray("\xFF\xD8", 2)});
        QCOMPARE(InterfaceTexts::picture("Logo").value, QByteArray("\xFF\xD8"));

        const Read<ReceiptNoRule> stored = ReadReceiptNoRule();
        QCOMPARE(stored.value.preCustom, QStringLiteral("SJ-"));
        QVERIFY(stored.value.preDate);
        QCOMPARE(stored.value.beginNum, QStringLiteral("7"));

        // a read that fails says why, with no value
        Db::exec("drop table tb_Payer");
        // Comes last because the dropped table is not restored; payer() and the other list checks
        // could not run after it.
        const Read<QList<BaseData::Entry>> none = BaseData::list(Payer);
        QVERIFY(none.outcome.isFailed());
        QVERIFY2(none.outcome.message.contains("tb_Payer"), qPrintable(none.outcome.message));
        QVERIFY(none.value.isEmpty());
        QCOMPARE(boxes.shown.size(), 0);
    }
};

// Starts a core application without a GUI. The moc output is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestAdminServices)
#include "tst_adminservices.moc"
