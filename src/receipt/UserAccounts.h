#pragma once

#include "receipt/Outcome.h"

#include <QList>
#include <QString>

#include <optional>

// The user accounts as the administration windows change them. Passwords are stored only as salted
// hashes. There is one super administrator, the one a new database starts with: no change gives that
// role, and its own role and status never change. Each change writes its row in the audit trail with
// it: the account before and after without its password column, and a changed password only as the
// fact and whose. Shows nothing; the window shows the outcome.
// Refusals are in the windows' words; a refusal without words of its own is for the window to say its
// own "…失败".
namespace UserAccounts {

struct Account {
    qint64 id = 0;
    QString realname;
    QString power;
    QString status;
};

// What the user-list window asks for. Names and passwords are taken trimmed.
struct Request {
    QString realname;
    QString password;
    QString confirmation; // the password typed again
    QString power;
    QString status;
};

// Every account, in name order; no passwords.
Read<QList<Account>> list();

// The account with this id and name as the database has it now, for a session whose database was put
// back from a backup; none when there is no such account (an id of another name is another person).
Read<std::optional<Account>> find(qint64 id, const QString& realname);

// Refused: "请填写用户名", "两次输入的密码不相同", "用户名已存在:<name>". A request for the super
// administrator's role adds an ordinary user.
Outcome add(const Request& request);
// The same refusals (the passwords compared first). Both password boxes left empty keep the password;
// nothing to do when nothing else changes either.
Outcome change(qint64 id, const Request& request);
// Refused without words for the super administrator; nothing to do when the account is gone already.
Outcome remove(qint64 id);

// The logged-in user's own password: refused "旧密码不正确" unless `oldPassword` matches what is
// stored, then "两次输入的新密码不相同".
Outcome changeOwnPassword(qint64 id, const QString& oldPassword, const QString& newPassword,
                          const QString& confirmation);

} // namespace UserAccounts
