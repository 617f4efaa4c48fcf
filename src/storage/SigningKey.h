#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVariantList>

// The installation's Ed25519 key pair, with which printed receipts are signed. The secret half lives in
// the database only (tb_SigningKey), sealed with crypto_secretbox under a key hashed from [Main] DBKey:
// the file is encrypted anyway, but a dump of the server's tables or a plain file must not hold it in
// the clear, and with one sealed form on both engines kelvane-initdb copies the row across unchanged.
// All desks of one server therefore need the same DBKey to sign (the built-in key unless an office
// sets its own, which is what makes the seal worth more than a scramble).

inline constexpr int SigningPublicKeyBytes = 32;
inline constexpr int SignatureBytes = 64;

// An opened key pair. The secret half is wiped when it goes; it is never shown, logged or written
// anywhere but its sealed row.
class SigningKeyPair {
public:
    SigningKeyPair() = default;
    SigningKeyPair(QByteArray publicKey, QByteArray secretKey);
    ~SigningKeyPair();
    SigningKeyPair(SigningKeyPair&& other) noexcept;
    SigningKeyPair& operator=(SigningKeyPair&& other) noexcept;
    SigningKeyPair(const SigningKeyPair&) = delete;
    SigningKeyPair& operator=(const SigningKeyPair&) = delete;

    const QByteArray& publicKey() const { return m_public; } // 32 bytes
    // The detached Ed25519 signature of `message`, 64 bytes.
    QByteArray sign(const QByteArray& message) const;

private:
    void wipe();
    QByteArray m_public;
    QByteArray m_secret; // libsodium's 64-byte form
};

// What seals the secret half on this desk: [Main] DBKey, or the built-in key.
QByteArray SigningSealKey();

// The statement and values that store a new key pair in tb_SigningKey, sealed with `sealKey`.
QPair<QString, QVariantList> NewSigningKeyRow(const QByteArray& sealKey);

// A stored row's public key as bytes; throws DbError when the text is not one.
QByteArray StoredPublicKey(const QString& stored);
// Opens a stored row with `sealKey`. Throws DbError, in words a cashier can pass on, when the seal does
// not open (another DBKey, a damaged row) or what it holds is not the public key's secret half.
SigningKeyPair OpenSigningKey(const QString& publicKey, const QString& sealedSecret,
                              const QByteArray& sealKey);

// Whether `signature` is the public key's signature of `message`; false for keys or signatures of the
// wrong length.
bool VerifySignature(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);
