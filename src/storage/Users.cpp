/*
 * Reads the active accounts of tb_User, either to list their names or to check a login, and
 * replaces a matching clear-text password with its hash on the way.
 */
#include "storage/Users.h"

#include "storage/Database.h"
#include "storage/Passwords.h"

QStringList ActiveUserNames(bool* ok) {
    TQuery q;
    const bool good = GetQuery(q, QStringLiteral("select * from tb_User where Status =?"), {StatusValid});
    // An empty list can mean no active user or a failed query; *ok tells the two apart.
    if (ok)
        *ok = good;
    QStringList names;
    for (int r = 0; r < q.recordCount(); ++r)
        names << q.text(r, QStringLiteral("Realname"));
    return names;
}

bool AuthenticateUser(const QString& realname, const QString& password, TUser* user) {
    TQuery q;
    if (!GetQuery(q, QStringLiteral("select * from tb_User where Realname=? and Status =?"),
                  {realname, StatusValid}))
        return false;
    // Active accounts may share a Realname: a password that does not match one row is tried on the
    // next, and the first match decides Id and Power.
    for (int r = 0; r < q.recordCount(); ++r) {
        const QString stored = q.text(r, QStringLiteral("Password"));
        if (!VerifyPassword(stored, password))
            continue;
        const QString id = q.text(r, QStringLiteral("Id"));
        if (!IsPasswordHash(stored))
            UpdateSQL(QStringLiteral("update tb_User set [Password]=? where Id=?"),
                      {HashPassword(password), q.value(r, QStringLiteral("Id"))});
        user->Id = id;
        user->Realname = q.text(r, QStringLiteral("Realname"));
        user->Power = q.text(r, QStringLiteral("Power"));
        user->Password.clear();
        user->Status = StatusValid;
        return true;
    }
    return false;
}
