/*
 * Lists, adds, changes and removes the accounts in tb_User. Input is trimmed and checked first and
 * a new password is hashed before the transaction opens; what depends on stored data, such as a
 * name already in use or the account's present role, is tested inside it. Each change is recorded
 * in the audit trail before the commit, with neither a password nor its hash in the record. The
 * super administrator's role cannot be given, taken away or deleted through these calls.
 */
#include "receipt/UserAccounts.h"

#include "receipt/AuditTrail.h"
#include "storage/AppState.h"
#include "storage/Passwords.h"

namespace UserAccounts {

namespace {

// exceptId leaves out the account being edited, so that saving it under its own name is no clash;
// the default 0 serves a new account, which has no ID yet.
bool taken(const QString& realname, qint64 exceptId = 0) {
    return !Db::query(QStringLiteral("select ID from tb_User where Realname = ? and ID <> ? limit 1"),
                      {realname, exceptId})
                .isEmpty();
}

QString takenText(const QString& realname) {
    return QStringLiteral("用户名已存在:") + realname;
}

// The role a request may give: never the super administrator's.
QString grantable(const QString& power) {
    // A request for the super administrator's role is quietly lowered to an ordinary user's, not
    // refused; other values pass unchanged.
    return power == PowerSuperAdmin ? PowerUser : power;
}

// The account as the trail keeps it: every column but the password's hash.
QString accountJson(qint64 id) {
    // Answers for the state at the moment of the call, so callers take it once before and once
    // after a write. remove takes an empty result to mean that there is no such account.
    return AuditTrail::rowJson(Db::query(QStringLiteral("select * from tb_User where ID = ?"), {id}), 0,
                               {QStringLiteral("Password")});
}

// A changed password is said, whose it was, and nothing of it.
void recordPasswordChange(qint64 id, const QString& realname, bool own) {
    // The key is 0 and the receipt number empty because the entry concerns no receipt; before and
    // after stay empty too, and the sentence alone tells what happened. `own` tells a user's own
    // change from one made through change().
    AuditTrail::record({AuditTrail::ChangePassword,
                        0,
                        {},
                        {},
                        {},
                        (own ? QStringLiteral("用户“%1”（ID %2）修改了自己的密码")
                             : QStringLiteral("用户“%1”（ID %2）的密码已修改"))
                            .arg(realname)
                            .arg(id)});
}

} // namespace

Read<QList<Account>> list() {
    return AttemptRead<QList<Account>>([] {
        const TQuery q =
            Db::query(QStringLiteral("select ID, Realname, Power, Status from tb_User order by Realname"));
        QList<Account> accounts;
        accounts.reserve(q.recordCount());
        for (int r = 0; r < q.recordCount(); ++r)
            accounts.append({q.value(r, QStringLiteral("ID")).toLongLong(),
                             q.text(r, QStringLiteral("Realname")), q.text(r, QStringLiteral("Power")),
                             q.text(r, QStringLiteral("Status"))});
        return accounts;
    });
}

Read<std::optional<Account>> find(qint64 id, const QString& realname) {
    // Both the ID and the name must match, so an account renamed since the caller last saw it is
    // not found. That is a successful read holding nullopt, not a failure.
    return AttemptRead<std::optional<Account>>([&]() -> std::optional<Account> {
        const TQuery q = Db::query(
            QStringLiteral("select ID, Realname, Power, Status from tb_User where ID = ? and Realname = ?"),
            {id, realname});
        if (q.isEmpty())
            return std::nullopt;
        return Account{q.value(0, QStringLiteral("ID")).toLongLong(), q.text(0, QStringLiteral("Realname")),
                       q.text(0, QStringLiteral("Power")), q.text(0, QStringLiteral("Status"))};
    });
}

// The tests that need no database come first, so a bad request is refused without hashing or
// locking.
Outcome add(const Request& request) {
    const QString realname = request.realname.trimmed();
    const QString password = request.password.trimmed();
    if (realname.isEmpty())
        return Outcome::refused(QStringLiteral("请填写用户名"));
    if (password != request.confirmation.trimmed())
        return Outcome::refused(QStringLiteral("两次输入的密码不相同"));
    // Hashing takes a moment; it is done before the write lock is taken.
    const QString hash = HashPassword(password);
    return Attempt([&] {
        Db::Transaction transaction;
        // Inside the transaction, so that no other copy can take the name between this test and
        // the insert.
        if (taken(realname))
            return Outcome::refused(takenText(realname));
        const qint64 id = Db::insert(
            QStringLiteral("insert into tb_User (Realname, Password, Power, Status) values (?, ?, ?, ?)"),
            {realname, hash, grantable(request.power.trimmed()), request.status.trimmed()});
        // Read back by the new ID after the insert, so the trail shows the role that was really
        // stored, which may be lower than the one asked for.
        AuditTrail::record({AuditTrail::AddUser, 0, {}, {}, accountJson(id), {}});
        transaction.commit();
        return Outcome::done();
    });
}

// Changes the account's fields and, when one is given, its password. An empty password field means
// "keep the present one", and so does a field of spaces, as both entries are trimmed first.
Outcome change(qint64 id, const Request& request) {
    const QString realname = request.realname.trimmed();
    const QString password = request.password.trimmed();
    const QString confirmation = request.confirmation.trimmed();
    if (password != confirmation)
        return Outcome::refused(QStringLiteral("两次输入的密码不相同"));
    if (realname.isEmpty())
        return Outcome::refused(QStringLiteral("请填写用户名"));
    // Changing a role must not silently empty the password.
    const bool keepPassword = password.isEmpty() && confirmation.isEmpty();
    const QString hash = keepPassword ? QString() : HashPassword(password);
    return Attempt([&] {
        Db::Transaction transaction;
        const TQuery stored =
            Db::query(QStringLiteral("select Realname, Power, Status from tb_User where ID = ?"), {id});
        // The account is gone. The refusal carries an empty message, unlike the others here, which
        // bring their own words.
        if (stored.isEmpty())
            return Outcome::refused(QString());
        if (taken(realname, id))
            return Outcome::refused(takenText(realname));
        // Decided by the stored role, not by what the window shows, which may be out of date.
        const bool super = stored.text(QStringLiteral("Power")) == PowerSuperAdmin;
        const QString power = super ? PowerSuperAdmin : grantable(request.power.trimmed());
        const QString status = super ? stored.text(QStringLiteral("Status")) : request.status.trimmed();
        // Compared with the values about to be written, not with the request: asking only for
        // another role for the super administrator leaves everything equal and ends as nothing to
        // do.
        const bool sameAccount = stored.text(QStringLiteral("Realname")) == realname &&
                                 stored.text(QStringLiteral("Power")) == power &&
                                 stored.text(QStringLiteral("Status")) == status;
        // A new password alone is still a change, so both conditions are needed before the write
        // is skipped.
        if (keepPassword && sameAccount)
            return Outcome::nothingToDo();
        // Taken before either update, as the old values are gone afterwards.
        const QString before = accountJson(id);
        if (keepPassword)
            Db::exec(QStringLiteral("update tb_User set Realname = ?, Power = ?, Status = ? where ID = ?"),
                     {realname, power, status, id});
        else
            Db::exec(QStringLiteral("update tb_User set Realname = ?, Password = ?, Power = ?, Status = ? "
                                    "where ID = ?"),
                     {realname, hash, power, status, id});
        // The account's fields and its password are two facts, each found under its own action.
        if (!sameAccount)
            AuditTrail::record({AuditTrail::ChangeUser, 0, {}, before, accountJson(id), {}});
        if (!keepPassword)
            recordPasswordChange(id, realname, false);
        transaction.commit();
        return Outcome::done();
    });
}

Outcome remove(qint64 id) {
    return Attempt([&] {
        Db::Transaction transaction;
        // Read before the delete, both for the trail and to tell afterwards why nothing was
        // deleted.
        const QString before = accountJson(id);
        // The role is tested in the delete itself, so one statement both decides and acts. Zero
        // rows means either no such account or the super administrator, and the snapshot tells
        // which.
        if (Db::exec(QStringLiteral("delete from tb_User where ID = ? and Power <> ?"),
                     {id, PowerSuperAdmin}) > 0) {
            AuditTrail::record({AuditTrail::RemoveUser, 0, {}, before, {}, {}});
            transaction.commit();
            return Outcome::done();
        }
        // What is left is the super administrator, or nothing: an account gone already is no failure.
        return before.isEmpty() ? Outcome::nothingToDo() : Outcome::refused(QString());
    });
}

// Takes the password in two steps: it verifies the old one outside the transaction, then updates
// only if the stored hash is still the one verified.
Outcome changeOwnPassword(qint64 id, const QString& oldPassword, const QString& newPassword,
                          const QString& confirmation) {
    return Attempt([&] {
        // Verifying and hashing take a moment: both before the write lock is taken.
        const TQuery q =
            Db::query(QStringLiteral("select Realname, Password from tb_User where ID = ?"), {id});
        const QString stored = q.text(QStringLiteral("Password"));
        // The empty result is tested first, so no verification runs for an account that does not
        // exist; the user gets the same words in both cases.
        if (q.isEmpty() || !VerifyPassword(stored, oldPassword.trimmed()))
            return Outcome::refused(QStringLiteral("旧密码不正确"));
        if (newPassword.trimmed() != confirmation.trimmed())
            return Outcome::refused(QStringLiteral("两次输入的新密码不相同"));
        const QString hash = HashPassword(newPassword.trimmed());
        Db::Transaction transaction;
        // Replaces only the password just verified: a change made meanwhile elsewhere is not overwritten
        // by one checked against the old value.
        const int changed = Db::exec(QStringLiteral("update tb_User set Password = ? where ID = ? and ") +
                                         Db::same(QStringLiteral("Password"), QStringLiteral("?")),
                                     {hash, id, q.value(0, QStringLiteral("Password"))});
        // No row matched: the password was changed or the account removed after the check above.
        // Nothing is recorded, and the refusal has an empty message.
        if (changed == 0)
            return Outcome::refused(QString());
        recordPasswordChange(id, q.text(QStringLiteral("Realname")), true);
        transaction.commit();
        return Outcome::done();
    });
}

} // namespace UserAccounts
