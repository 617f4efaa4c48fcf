#pragma once

#include <QString>

// Passwords are kept as salted Argon2id hash strings ("$argon2id$..."), never in the clear.
QString HashPassword(const QString& password);
bool IsPasswordHash(const QString& stored);
// Checks a typed password against a stored value: a hash is verified; anything else is an old
// clear-text value and is compared in constant time.
bool VerifyPassword(const QString& stored, const QString& typed);
