#pragma once

#include <QString>

// One user account; roles "普通用户", "管理员", "超级管理员"; status "有效" or "失效".
struct TUser {
    QString Id;
    QString Realname;
    QString Password;
    QString Power;
    QString Status;
};

// The logged-in user, filled by the login and read for the issuer's name and every permission check.
extern TUser CurrentUser;

// True while the database file is plain, so it is opened without a key.
extern bool DBPwdEmpty;

inline const QString PowerUser = QStringLiteral("普通用户");
inline const QString PowerAdmin = QStringLiteral("管理员");
inline const QString PowerSuperAdmin = QStringLiteral("超级管理员");
inline const QString StatusValid = QStringLiteral("有效");
inline const QString StatusInactive = QStringLiteral("失效");
inline const QString StatusVoid = QStringLiteral("作废");

inline const QString ProductName = QStringLiteral("Kelvane");
inline const QString VersionText = QStringLiteral("V2018.05.20");
inline QString ProductTitle() {
    return ProductName + QLatin1Char(' ') + VersionText;
}
