/*
 * Turns passwords into Argon2id strings with libsodium and checks typed ones against a stored
 * value. Both paths initialise the library first; the stored value's prefix then decides between
 * verifying a hash and comparing an old clear-text value.
 */
#include "storage/Passwords.h"

#include <sodium.h>

#include <stdexcept>

namespace {
void ensureSodium() {
    // Runs sodium_init once, even with several threads. It returns 1 when already initialised, so
    // only a negative result is a failure, and then each later call throws too.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}
} // namespace

QString HashPassword(const QString& password) {
    ensureSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // The string carries its own salt and cost limits: one password hashed twice gives different
    // strings, and changed limits leave stored strings verifiable.
    if (crypto_pwhash_str(out, pw.constData(), static_cast<unsigned long long>(pw.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool IsPasswordHash(const QString& stored) {
    return stored.startsWith(QLatin1String("$argon2id$"));
}

bool VerifyPassword(const QString& stored, const QString& typed) {
    ensureSodium();
    const QByteArray pw = typed.toUtf8();
    if (IsPasswordHash(stored)) {
        const QByteArray hash = stored.toLatin1();
        return crypto_pwhash_str_verify(hash.constData(), pw.constData(),
                                        static_cast<unsigned long long>(pw.size())) == 0;
    }
    // Compare digests, so that neither the content nor the length of the old value shows in the timing.
    unsigned char a[crypto_generichash_BYTES], b[crypto_generichash_BYTES];
    const QByteArray old = stored.toUtf8();
    // Unkeyed digests give both sides the same fixed length, which sodium_memcmp needs.
    crypto_generichash(a, sizeof a, reinterpret_cast<const unsigned char*>(old.constData()),
                       static_cast<unsigned long long>(old.size()), nullptr, 0);
    crypto_generichash(b, sizeof b, reinterpret_cast<const unsigned char*>(pw.constData()),
                       static_cast<unsigned long long>(pw.size()), nullptr, 0);
    return sodium_memcmp(a, b, sizeof a) == 0;
}
