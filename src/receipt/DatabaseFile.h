#pragma once

// The developer menu's re-keying of the database file (see EncryptSQLite), each with its row in the
// audit trail. The row is written into the re-keyed copy before that copy takes the file's place, so
// the file in place always tells how it got its key. Throws DbError; a failure leaves the old file,
// and its trail, as they were.
namespace DatabaseFile {
void encrypt();
void decrypt();
} // namespace DatabaseFile
