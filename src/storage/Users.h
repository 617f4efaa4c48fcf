#pragma once

#include "storage/AppState.h"

#include <QStringList>

// Realnames of the active users, in the order the database returns them.
QStringList ActiveUserNames(bool* ok = nullptr);

// Checks a login against the active accounts of that name. On success fills *user (Id, Realname,
// Power as stored; Status "有效"; no password) and turns an old clear-text password into its hash.
bool AuthenticateUser(const QString& realname, const QString& password, TUser* user);
