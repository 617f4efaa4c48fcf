/*
 * Turns a receipt into a signed one-line code and checks such codes again. Signing gathers the
 * fields, shortens the payer if needed, joins everything with '|' and appends a signature over
 * exactly that text. Checking runs the other way: parse() splits and validates the fields,
 * composes them again to prove the spelling, and verifyWithKey() then compares the key's
 * fingerprint and the signature. Both directions share compose() and escaped(), so a change to
 * either alters what is signed and what is accepted. The remaining functions handle the stored
 * key, its readable forms and the picking of codes out of scanned text.
 */
#include "receipt/ReceiptSignature.h"

#include "receipt/ReceiptMain.h"
#include "storage/Clock.h"
#include "storage/Database.h"
#include "storage/SigningKey.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>

namespace ReceiptSignature {

namespace {

const QString kTag = QStringLiteral("KVR");
// Seven signed fields and the signature; parse() indexes the parts 0 to 7 after checking this
// count.
constexpr int kFieldCount = 8;
constexpr int kShortFingerprint = 16;
constexpr int kPayerHashChars = 8;  // 6 bytes of SHA-256 in base64url
constexpr int kSignatureChars = 86; // 64 bytes in base64url without padding
const char* const kTextDate = "yyyyMMdd";

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QString base64Url(const QByteArray& data) {
    return QString::fromLatin1(data.toBase64(kBase64Url));
}

// Decodes only what base64Url writes, so that one value has one spelling.
std::optional<QByteArray> fromBase64Url(const QString& text, int bytes) {
    const QByteArray latin = text.toLatin1();
    const auto decoded =
        QByteArray::fromBase64Encoding(latin, kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
    // Encoding again catches spare bits: 86 characters carry 516 bits for 64 bytes, so the last
    // character has 4 bits that several spellings could fill differently.
    if (!decoded || decoded.decoded.size() != bytes || decoded.decoded.toBase64(kBase64Url) != latin)
        return std::nullopt;
    return decoded.decoded;
}

// Frees the two separators, '|' between fields and '~' before the payer hash, for use as plain
// text. '%' must be escaped too, or a name holding "%7C" would come back as '|'. For example
// "A|5%" becomes "A%7C5%25".
QString escaped(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'%')
            out += QLatin1String("%25");
        else if (c == u'|')
            out += QLatin1String("%7C");
        else if (c == u'~')
            out += QLatin1String("%7E");
        else
            out += c;
    }
    return out;
}

// The reverse of escaped(); false for an escape it never writes or a bare '~'.
bool unescaped(QStringView text, QString* out) {
    out->clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'~')
            return false;
        if (text[i] != u'%') {
            *out += text[i];
            continue;
        }
        // Near the end of the text this view is shorter than two characters and matches no code,
        // so a cut-off escape is refused. Lower-case "7c" is refused as well.
        const QStringView code = text.mid(i + 1, 2);
        if (code == QLatin1String("25"))
            *out += u'%';
        else if (code == QLatin1String("7C"))
            *out += u'|';
        else if (code == QLatin1String("7E"))
            *out += u'~';
        else
            return false;
        // Skips the two code characters; the loop's own step passes the '%'.
        i += 2;
    }
    return true;
}

QString payerHashOf(const QString& name) {
    return base64Url(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).left(6));
}

// The text the signature covers.
QString compose(const Fields& f) {
    QString payer = escaped(f.payer);
    if (!f.payerHash.isEmpty())
        payer += u'~' + f.payerHash;
    return QStringList{kTag + QString::number(f.version),
                       f.fingerprint,
                       escaped(f.receiptNo),
                       f.date.toString(QLatin1String(kTextDate)),
                       QString::number(f.amount.count),
                       escaped(f.status),
                       payer}
        .join(u'|');
}

// The longest beginning of `payer`, in whole characters, whose escaped form takes at most `room` bytes.
QString payerPrefix(const QString& payer, int room) {
    int used = 0;
    qsizetype end = 0;
    while (end < payer.size()) {
        // A surrogate pair is taken as one unit, because half of it could not be written as UTF-8.
        const qsizetype length = payer[end].isHighSurrogate() && end + 1 < payer.size() ? 2 : 1;
        const int bytes = int(escaped(QStringView(payer).mid(end, length)).toUtf8().size());
        // Stops at the first character that does not fit rather than trying later, shorter ones,
        // so the result stays a true beginning of the name. With room for 11 bytes, Chinese
        // characters of 3 bytes each give three characters.
        if (used + bytes > room)
            break;
        used += bytes;
        end += length;
    }
    return payer.left(end);
}

// The oldest row is the key in use. A database made before receipts were signed gets its key the first
// time one is asked for; the transaction's write lock keeps two desks from both making one.
TQuery keyRow() {
    const QString sql = QStringLiteral("select PublicKey, SecretKey from tb_SigningKey order by Id limit 1");
    // The usual case ends here without opening a transaction.
    TQuery row = Db::query(sql);
    if (!row.isEmpty())
        return row;
    Db::Transaction t;
    // Read again inside the transaction, since another desk may have stored its key after the
    // first read.
    row = Db::query(sql);
    if (row.isEmpty()) {
        const auto [insert, values] = NewSigningKeyRow(SigningSealKey());
        Db::exec(insert, values);
        row = Db::query(sql);
    }
    t.commit();
    if (row.isEmpty())
        throw DbError(QStringLiteral("无法读取收据签名密钥。"));
    return row;
}

Read<Fields> unreadable(const QString& why) {
    return {Outcome::refused(why), {}};
}

QString damagedText() {
    return QStringLiteral("防伪码不完整或已损坏。");
}

} // namespace

// Without a hash the code holds the whole name, which must be equal. With one it holds only a
// beginning, so the full name must start with it and also give the same hash.
bool Fields::payerMatches(const QString& name) const {
    if (payerHash.isEmpty())
        return name == payer;
    return name.startsWith(payer) && payerHashOf(name) == payerHash;
}

namespace {

// The fields of `receipt` but its fingerprint and payer; the reason when it cannot be signed.
QString prepared(const TReceiptMain& receipt, Fields* f) {
    f->version = FormatVersion;
    f->receiptNo = receipt.ReceiptNO;
    if (f->receiptNo.trimmed().isEmpty())
        return QStringLiteral("收据还没有编号，不能生成防伪码。");
    // Only the first ten characters are read, so a time following the date does not matter and
    // does not enter the code.
    f->date = QDate::fromString(receipt.ReceiptDate.left(10), QLatin1String(DateFormat));
    if (!f->date.isValid())
        return QStringLiteral("收据日期“%1”无法识别，不能生成防伪码。").arg(receipt.ReceiptDate);
    const std::optional<Fen> total = amountOf(receipt.Total);
    if (!total)
        return QStringLiteral("收据金额“%1”无法识别，不能生成防伪码。").arg(receipt.Total);
    f->amount = *total;
    f->status = receipt.Status;
    return {};
}

Read<QString> refusedText(const QString& why) {
    return {Outcome::refused(why), {}};
}

} // namespace

Read<QString> signReceipt(const TReceiptMain& receipt) {
    // A receipt that cannot be signed says so whatever the key's state.
    Fields f;
    // Checked here before the key is opened; sign() checks again because it can also be called
    // directly on an opened Signer.
    if (const QString why = prepared(receipt, &f); !why.isEmpty())
        return refusedText(why);
    Signer signer;
    if (const Outcome opened = signer.open(); !opened.ok())
        return {opened, {}};
    return signer.sign(receipt);
}

Outcome Signer::open() {
    return Attempt([this] {
        const TQuery row = keyRow();
        // The opened pair is kept in the Signer, so one open() serves many sign() calls without
        // reading the key again.
        m_key = std::make_shared<const SigningKeyPair>(OpenSigningKey(
            row.text(QStringLiteral("PublicKey")), row.text(QStringLiteral("SecretKey")), SigningSealKey()));
        return Outcome::done();
    });
}

Read<QString> Signer::sign(const TReceiptMain& receipt) const {
    Fields f;
    if (const QString why = prepared(receipt, &f); !why.isEmpty())
        return refusedText(why);
    if (!m_key)
        return {Outcome::failed(QStringLiteral("收据签名密钥没有打开。")), {}};
    f.fingerprint = shortFingerprintOf(m_key->publicKey());

    // The payer goes last so that it alone gives way. A name too long for the code is cut to its
    // beginning followed by '~' and a short hash of the whole name: a checker that has the whole name
    // (the paper, the database) computes the same hash and compares (Fields::payerMatches).
    const int room = MaxTextBytes - int(compose(f).toUtf8().size()) - 1 - kSignatureChars;
    if (int(escaped(receipt.Payer).toUtf8().size()) <= room) {
        f.payer = receipt.Payer;
    } else {
        if (room < 1 + kPayerHashChars)
            return refusedText(
                QStringLiteral("收据编号或状态太长，防伪码放不下（最多 %1 字节）。").arg(MaxTextBytes));
        // The '~' and the 8 hash characters come out of the same room: with 20 bytes left, the
        // beginning of the name may take 11. The hash covers the raw name, not its escaped form.
        f.payer = payerPrefix(receipt.Payer, room - 1 - kPayerHashChars);
        f.payerHash = payerHashOf(receipt.Payer);
    }
    const QString text = compose(f);
    // The signature covers the UTF-8 bytes of the text without the '|' that follows, which is what
    // parse() cuts out as signedText.
    return {Outcome::done(), text + u'|' + base64Url(m_key->sign(text.toUtf8()))};
}

Read<Fields> parse(const QString& given) {
    // A scanner may add a line ending; no text of ours begins or ends with a blank.
    const QString text = given.trimmed();
    if (!text.startsWith(kTag))
        return unreadable(QStringLiteral("这不是本程序的收据防伪码。"));
    const QStringList parts = text.split(u'|');
    Fields f;
    // At most four digits, so toInt() cannot overflow.
    static const QRegularExpression version(QStringLiteral("^KVR([1-9][0-9]{0,3})$"));
    const auto tag = version.match(parts[0]);
    if (!tag.hasMatch())
        return unreadable(QStringLiteral("这不是本程序的收据防伪码。"));
    f.version = tag.captured(1).toInt();
    // Decided before the field count and the length, so that a newer format with another layout is
    // reported as newer and not as damaged.
    if (f.version > FormatVersion)
        return unreadable(
            QStringLiteral("这张收据的防伪码由较新版本的程序生成（格式版本 %1），本程序只认识到版本 %2。")
                .arg(f.version)
                .arg(FormatVersion));
    if (parts.size() != kFieldCount || text.toUtf8().size() > MaxTextBytes)
        return unreadable(damagedText());

    static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{%1}$").arg(kShortFingerprint));
    static const QRegularExpression digits(QStringLiteral("^[0-9]{8}$"));
    // Whole fen without leading zeros, so 1234.50 is written 123450. Fifteen digits at most stay
    // well inside a qint64.
    static const QRegularExpression fen(QStringLiteral("^(0|[1-9][0-9]{0,14})$"));
    static const QRegularExpression payerHash(QStringLiteral("^[A-Za-z0-9_-]{%1}$").arg(kPayerHashChars));
    if (!hex.match(parts[1]).hasMatch())
        return unreadable(damagedText());
    f.fingerprint = parts[1];
    if (!unescaped(parts[2], &f.receiptNo) || f.receiptNo.trimmed().isEmpty())
        return unreadable(damagedText());
    f.date =
        digits.match(parts[3]).hasMatch() ? QDate::fromString(parts[3], QLatin1String(kTextDate)) : QDate();
    if (!f.date.isValid())
        return unreadable(damagedText());
    if (!fen.match(parts[4]).hasMatch())
        return unreadable(damagedText());
    f.amount.count = parts[4].toLongLong();
    if (!unescaped(parts[5], &f.status))
        return unreadable(damagedText());
    // A '~' within the name is written as %7E, so a bare one can only introduce the hash, and more
    // than two pieces mean damage.
    const QStringList payer = parts[6].split(u'~');
    if (payer.size() > 2 || !unescaped(payer[0], &f.payer) ||
        (payer.size() == 2 && !payerHash.match(payer[1]).hasMatch()))
        return unreadable(damagedText());
    if (payer.size() == 2)
        f.payerHash = payer[1];
    const auto signature = fromBase64Url(parts[7], SignatureBytes);
    if (parts[7].size() != kSignatureChars || !signature)
        return unreadable(damagedText());
    f.signature = *signature;
    // The signature alphabet has no '|', so the last one in the text ends the signed part.
    const QString signedPart = text.left(text.lastIndexOf(u'|'));
    // Every receipt has one text: one written otherwise (an escape spelt another way) is not ours.
    if (compose(f) != signedPart)
        return unreadable(damagedText());
    f.signedText = signedPart.toUtf8();
    return {Outcome::done(), f};
}

Verdict verifyWithKey(const QString& text, const QByteArray& publicKey) {
    Verdict v;
    const Read<Fields> read = parse(text);
    if (!read.ok()) {
        v.reason = read.outcome.message;
        return v;
    }
    v.fields = read.value;
    // Set ahead of the checks so that each early return below reports Invalid with its reason;
    // only passing all of them reaches Valid.
    v.check = Check::Invalid;
    if (publicKey.size() != SigningPublicKeyBytes) {
        v.reason = QStringLiteral("公钥无法识别。");
        return v;
    }
    const QString own = shortFingerprintOf(publicKey);
    // Compared before the signature so that a receipt signed with another key is told apart from
    // one whose content was changed.
    if (own != v.fields.fingerprint) {
        v.reason =
            QStringLiteral("这张收据不是用这个公钥签名的（收据上的指纹为 %1，这个公钥的指纹以 %2 开头）。")
                .arg(v.fields.fingerprint, own);
        return v;
    }
    if (!VerifySignature(v.fields.signedText, v.fields.signature, publicKey)) {
        v.reason = QStringLiteral("签名与收据内容不符：收据的内容被改动过，或者签名是伪造的。");
        return v;
    }
    v.check = Check::Valid;
    return v;
}

// Goes through keyRow(), so asking for the public key can be what creates the key in a database
// that has none.
Read<QByteArray> publicKey() {
    return AttemptRead<QByteArray>(
        [] { return StoredPublicKey(keyRow().text(QStringLiteral("PublicKey"))); });
}

Read<QString> fingerprint() {
    const Read<QByteArray> key = publicKey();
    return {key.outcome, key.ok() ? fingerprintOf(key.value) : QString()};
}

QString fingerprintOf(const QByteArray& publicKey) {
    // The first 16 bytes of the hash give 32 hex digits, shown as eight groups of four.
    const QByteArray hex =
        QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256).left(16).toHex().toUpper();
    QStringList groups;
    for (qsizetype i = 0; i < hex.size(); i += 4)
        groups << QString::fromLatin1(hex.mid(i, 4));
    return groups.join(u'-');
}

// The first four groups of the full fingerprint without their dashes, so a person can compare the
// two by eye.
QString shortFingerprintOf(const QByteArray& publicKey) {
    return fingerprintOf(publicKey).remove(u'-').left(kShortFingerprint);
}

QString encodeKey(const QByteArray& publicKey) {
    return base64Url(publicKey);
}

// Blanks around a pasted key are dropped; the rest must be exactly the spelling encodeKey() gives.
Read<QByteArray> decodeKey(const QString& text) {
    const auto key = fromBase64Url(text.trimmed(), SigningPublicKeyBytes);
    if (!key)
        return {Outcome::refused(QStringLiteral("公钥无法识别：应为 43 个字符的 base64url 文字。")), {}};
    return {Outcome::done(), *key};
}

std::optional<Fen> amountOf(const QString& total) {
    // Only an amount written with at most two decimals: anything else would be rounded, and the code
    // would then sign another amount than the one printed beside it.
    static const QRegularExpression amount(QStringLiteral("^[0-9]+(\\.[0-9]{1,2})?$"));
    const AmountInput parsed = ParseAmountInput(total);
    // The pattern decides on the spelling and the parser on the value. "12.5" and "0" fit the
    // pattern, while "12.345", "-5" and "1,234.50" do not. Zero is accepted and can be signed.
    if (!amount.match(total.trimmed()).hasMatch() ||
        (parsed.state != AmountInputState::Ok && parsed.state != AmountInputState::Zero))
        return std::nullopt;
    return parsed.fen;
}

// Looks at the leading tag only; whether the rest is intact is for parse() to say.
bool isReceiptCode(const QString& text) {
    return text.trimmed().startsWith(kTag);
}

QStringList receiptCodesAmong(const QStringList& codes) {
    QStringList ours;
    for (const QString& code : codes)
        if (isReceiptCode(code))
            ours << code;
    // When none carries the tag, all are returned, so that the caller still has something to
    // report on.
    return ours.isEmpty() ? codes : ours;
}

QStringList codesInText(const QString& text) {
    QStringList codes;
    QString current;
    bool started = false;
    for (const QString& line : text.split(u'\n')) {
        QString piece = line;
        if (piece.endsWith(u'\r'))
            piece.chop(1);
        // A line with the tag starts a new code, while any other line continues the current one.
        // "KVR1|a", "b", "KVR1|c" on three lines give two codes, the first holding "KVR1|a" and
        // "b" with the line break between them.
        if (isReceiptCode(piece) || !started) {
            if (started && !current.trimmed().isEmpty())
                codes << current.trimmed();
            current = piece;
            // Stays false on blank lines, so those before the first code are skipped instead of
            // becoming part of it.
            started = !piece.trimmed().isEmpty();
        } else {
            current += u'\n' + piece;
        }
    }
    if (!current.trimmed().isEmpty())
        codes << current.trimmed();
    return codes;
}

QString describe(const Fields& f) {
    QString payer = f.payer;
    if (!f.payerHash.isEmpty())
        payer += QStringLiteral("…（名称较长，防伪码中只有开头，校验码 %1）").arg(f.payerHash);
    // All values go into one arg() call, which replaces the markers in a single pass; with chained
    // calls, a "%2" inside a receipt number would be taken for a marker.
    return QStringLiteral("收据编号：%1\n日期：%2\n金额：%3 元\n交款单位：%4\n状态：%5")
        .arg(f.receiptNo, f.date.toString(QLatin1String(DateFormat)), f.amount.text(), payer, f.status);
}

} // namespace ReceiptSignature
