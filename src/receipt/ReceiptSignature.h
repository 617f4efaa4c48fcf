#pragma once

#include "receipt/AmountInput.h"
#include "receipt/Outcome.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct TReceiptMain;
class SigningKeyPair;

// The signed text a printed receipt carries in its QR code, so that a forged or altered paper receipt
// can be told apart. The text is short and canonical, one field after another separated by '|':
//
//     KVR1|<fingerprint>|<receipt number>|<yyyyMMdd>|<amount in fen>|<status>|<payer>|<signature>
//
// "KVR" names the format and "1" its version; the fingerprint is the first 16 hex digits of the
// installation's fingerprint (see fingerprintOf), which says whose key to check with; the amount is a
// whole number of fen; the signature is Ed25519 over the UTF-8 bytes before its '|', in base64url
// without padding. In the texts '%', '|' and '~' are written %25, %7C and %7E, so a field never holds
// a separator and every receipt has exactly one text.
namespace ReceiptSignature {

// A QR code of this many bytes is still read from paper by a phone at a receipt's size.
inline constexpr int MaxTextBytes = 300;
inline constexpr int FormatVersion = 1;

// What a text says, as it was signed.
struct Fields {
    int version = 0;
    QString fingerprint; // 16 hex digits, upper case
    QString receiptNo;
    QDate date;
    Fen amount;
    QString status;
    // The payer, or, for a payer too long for the text, its beginning; payerHash is then the short hash
    // of the whole name (empty when the payer is whole). payerMatches tells whether a name is it.
    QString payer;
    QString payerHash;
    QByteArray signedText; // the bytes the signature covers
    QByteArray signature;
    bool payerMatches(const QString& name) const;
};

// The QR text of a receipt as it is printed now, signed with this installation's key (made on first
// use when the database has none). Refused, with the reason, for a receipt that cannot be signed (no
// number, an amount that is not one); failed when the key cannot be read or opened. Not to be called
// inside a transaction of the caller's: making the key takes one of its own.
Read<QString> signReceipt(const TReceiptMain& receipt);

// Signs receipt after receipt with the key read once, as a print run of thousands does. Reading the key
// may make it (a database of an earlier version), so open() belongs before any transaction of the
// caller's; sign() reads nothing from the database.
class Signer {
public:
    // Failed, in words a cashier can pass on, when the key cannot be read or opened.
    Outcome open();
    // What signReceipt answers; failed while the key is not open.
    Read<QString> sign(const TReceiptMain& receipt) const;

private:
    std::shared_ptr<const SigningKeyPair> m_key;
};

// A stored amount ("1234.50") in whole fen, as a code signs it: digits with at most two decimals,
// within what a receipt may hold; none for any other text, which would have to be rounded.
std::optional<Fen> amountOf(const QString& total);

// Reads a text from outside (a scanned code, a typed one); refused, with the Chinese reason, when it is
// not one of ours or is damaged.
Read<Fields> parse(const QString& text);

enum class Check { Valid, Invalid, Unreadable };
struct Verdict {
    Check check = Check::Unreadable;
    QString reason; // Chinese, for Invalid and Unreadable
    Fields fields;  // as read, unless Unreadable
};
// Checks a text against a public key (32 bytes), without any database.
Verdict verifyWithKey(const QString& text, const QByteArray& publicKey);

// This installation's public key (made on first use when the database has none) and its fingerprint.
Read<QByteArray> publicKey();
Read<QString> fingerprint();
// What an office publishes of a public key: the first 16 bytes of its SHA-256 in groups of four hex
// digits, upper case ("3F2A-9C01-…", 39 characters).
QString fingerprintOf(const QByteArray& publicKey);
// The part of it a receipt's text carries: its first 16 hex digits, without the dashes.
QString shortFingerprintOf(const QByteArray& publicKey);

// A public key as it is passed around: base64url without padding (43 characters); and read back,
// refused with the reason when it is not one.
QString encodeKey(const QByteArray& publicKey);
Read<QByteArray> decodeKey(const QString& text);

// Whether a text is meant as one of ours, whatever its version or state (a damaged one included).
bool isReceiptCode(const QString& text);

// The receipt codes among the QR codes read from one picture. A photo of a receipt also shows the
// office's own codes (its payment code, its web site); when any code is ours only ours are kept, and
// only when none is are the others kept, to be answered as not ours.
QStringList receiptCodesAmong(const QStringList& codes);

// The codes in a box's text, one per receipt: a line that begins a code of ours starts the next one,
// any other line goes on with the code before it (a payer's name may hold a line break).
QStringList codesInText(const QString& text);

// The fields in the cashier's words, one per line: 收据编号, 日期, 金额, 交款单位, 状态.
QString describe(const Fields& fields);

} // namespace ReceiptSignature
