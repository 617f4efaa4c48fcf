/*
 * Creates, seals, opens and uses a libsodium key pair for signatures, with the secret stored
 * encrypted in a database row. A new row holds the public key in clear and the seed sealed under a
 * key derived from DBKey. Opening reverses this, rebuilds the pair from the seed and checks it
 * against the stored public key before handing it out. Secrets are zeroed once used, and the pair
 * object zeroes its own when destroyed or overwritten.
 */
#include "storage/SigningKey.h"

#include "storage/Clock.h"
#include "storage/Database.h"
#include "storage/IniFile.h"

#include <sodium.h>

#include <stdexcept>

namespace {

void ensureSodium() {
    // sodium_init() gives 0 the first time and 1 if already done, so both count as ready. The
    // result is kept: after a failure every later call throws as well.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

const unsigned char* bytes(const QByteArray& a) {
    return reinterpret_cast<const unsigned char*>(a.constData());
}
unsigned char* bytes(QByteArray& a) {
    return reinterpret_cast<unsigned char*>(a.data());
}

// The seal's key: a hash of the DBKey keyed with our own context, so that it is no other use's key.
QByteArray boxKey(const QByteArray& sealKey) {
    // The context is part of the derivation: if its text changes, rows sealed earlier can no
    // longer be opened.
    static const QByteArray context = "Kelvane tb_SigningKey seal v1";
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    crypto_generichash(bytes(key), size_t(key.size()), bytes(sealKey), quint64(sealKey.size()),
                       bytes(context), size_t(context.size()));
    return key;
}

QString damaged() {
    return QStringLiteral("数据库中的收据签名密钥已损坏，无法用于签名。");
}

} // namespace

SigningKeyPair::SigningKeyPair(QByteArray publicKey, QByteArray secretKey)
    : m_public(std::move(publicKey)), m_secret(std::move(secretKey)) {}

SigningKeyPair::~SigningKeyPair() {
    wipe();
}

SigningKeyPair::SigningKeyPair(SigningKeyPair&& other) noexcept
    : m_public(std::move(other.m_public)), m_secret(std::move(other.m_secret)) {}

SigningKeyPair& SigningKeyPair::operator=(SigningKeyPair&& other) noexcept {
    if (this != &other) {
        // The old secret must be zeroed before the assignment lets go of its buffer. The
        // self-check above keeps an object from wiping the secret it is about to take.
        wipe();
        m_public = std::move(other.m_public);
        m_secret = std::move(other.m_secret);
    }
    return *this;
}

void SigningKeyPair::wipe() {
    // data() detaches a shared buffer and would then zero only the fresh copy, so the secret has
    // to be moved into the pair and never shared.
    if (!m_secret.isEmpty())
        sodium_memzero(m_secret.data(), size_t(m_secret.size()));
    m_secret.clear();
}

QByteArray SigningKeyPair::sign(const QByteArray& message) const {
    // Also catches a pair whose secret has been wiped; libsodium reads a fixed length through the
    // bare pointer and cannot check it.
    if (m_secret.size() != crypto_sign_SECRETKEYBYTES)
        throw DbError(damaged());
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(bytes(signature), nullptr, bytes(message), quint64(message.size()), bytes(m_secret));
    return signature;
}

QByteArray SigningSealKey() {
    return ConfigReadString(QStringLiteral("DBKey"), DefaultDatabaseKey()).toUtf8();
}

QPair<QString, QVariantList> NewSigningKeyRow(const QByteArray& sealKey) {
    ensureSodium();
    QByteArray seed(crypto_sign_SEEDBYTES, '\0');
    randombytes_buf(seed.data(), size_t(seed.size()));
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_seed_keypair(bytes(publicKey), bytes(secretKey), bytes(seed));
    // The key pair was expanded only to learn the public key.
    sodium_memzero(secretKey.data(), size_t(secretKey.size()));

    // Only the seed is sealed: the rest of the secret half follows from it.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + seed.size(), '\0');
    // The nonce is random for each row and goes in front of the box, where OpenSigningKey finds
    // it: 24 bytes of nonce, 16 of authentication tag and 32 of seed make 72.
    randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
    QByteArray key = boxKey(sealKey);
    crypto_secretbox_easy(bytes(sealed) + crypto_secretbox_NONCEBYTES, bytes(seed), quint64(seed.size()),
                          bytes(sealed), bytes(key));
    sodium_memzero(seed.data(), size_t(seed.size()));
    sodium_memzero(key.data(), size_t(key.size()));
    return qMakePair(
        QStringLiteral("insert into tb_SigningKey (PublicKey, SecretKey, CreateTime) values (?, ?, ?)"),
        QVariantList{QString::fromLatin1(publicKey.toBase64()), QString::fromLatin1(sealed.toBase64()),
                     FormatDateTime(Now())});
}

QByteArray StoredPublicKey(const QString& stored) {
    // The strict option rejects foreign characters, which the default decoding would skip, so
    // altered text is not quietly accepted.
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        throw DbError(damaged());
    return decoded.decoded;
}

SigningKeyPair OpenSigningKey(const QString& publicKey, const QString& sealedSecret,
                              const QByteArray& sealKey) {
    ensureSodium();
    const QByteArray expected = StoredPublicKey(publicKey);
    const auto sealed =
        QByteArray::fromBase64Encoding(sealedSecret.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The exact length is checked before the pointer arithmetic below, which relies on a full
    // nonce and box.
    if (!sealed || sealed.decoded.size() !=
                       crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + crypto_sign_SEEDBYTES)
        throw DbError(damaged());
    const QByteArray& box = sealed.decoded;
    QByteArray seed(crypto_sign_SEEDBYTES, '\0');
    QByteArray key = boxKey(sealKey);
    const int opened =
        crypto_secretbox_open_easy(bytes(seed), bytes(box) + crypto_secretbox_NONCEBYTES,
                                   quint64(box.size() - crypto_secretbox_NONCEBYTES), bytes(box), bytes(key));
    sodium_memzero(key.data(), size_t(key.size()));
    // The box is authenticated, so a different DBKey and altered bytes both end here, with no seed
    // to use.
    if (opened != 0)
        throw DbError(QStringLiteral("数据库中的收据签名密钥无法用本机的数据库密码（Config.ini 中的 DBKey）"
                                     "解开：同一数据库的各台电脑须使用相同的 DBKey。"));
    QByteArray publicKeyOut(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_seed_keypair(bytes(publicKeyOut), bytes(secretKey), bytes(seed));
    sodium_memzero(seed.data(), size_t(seed.size()));
    // The pair takes over the secret before the comparison, so that its destructor wipes it if the
    // check throws. The check is needed because the seal does not cover the public key column: a
    // key swapped in from another row would decode without error.
    SigningKeyPair pair(publicKeyOut, std::move(secretKey));
    if (publicKeyOut != expected)
        throw DbError(damaged());
    return pair;
}

bool VerifySignature(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey) {
    ensureSodium();
    // Wrong lengths count as an invalid signature, not an error, and must be caught here because
    // libsodium reads 64 and 32 bytes regardless.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(bytes(signature), bytes(message), quint64(message.size()),
                                       bytes(publicKey)) == 0;
}
