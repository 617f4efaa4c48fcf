// The signed QR text of a printed receipt: what it holds, that any change to it or another key's
// signature is told apart, that damaged text is refused with a reason, the installation's key and the
// command-line check.
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptSignature.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/Migrations.h"
#include "storage/Schema.h"
#include "storage/SigningKey.h"
#include "support/CodePictures.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace ReceiptSignature;

namespace {

// Starts from SampleReceipt and overwrites only the values that the tests vary or compare. The
// date is fixed and carries a time of day, which signedTextReadsBack expects to be absent from the
// signed text.
TReceiptMain receipt(const QString& payer, const QString& total,
                     const QString& number = QStringLiteral("SJ20240501001"),
                     const QString& status = StatusValid) {
    TReceiptMain r = SampleReceipt(0, QStringLiteral("收款员"));
    r.ReceiptNO = number;
    r.ReceiptDate = QStringLiteral("2024-05-01 08:30:00");
    r.Payer = payer;
    r.Total = total;
    r.Status = status;
    return r;
}

// A failed signing is only logged here, and the value that came with it is returned. Callers
// notice it through their own checks on the text.
QString signedText(const TReceiptMain& r) {
    const Read<QString> text = signReceipt(r);
    if (!text.ok())
        qWarning("%s", qPrintable(text.outcome.message));
    return text.value;
}

// Asks publicKey() on each call and keeps nothing itself, so keyIsMadeOnceAndKept can use it both
// before and after the key is replaced. The outcome is dropped, so a failure shows up as a key
// that verifies nothing.
QByteArray ownKey() {
    return publicKey().value;
}

// The text carries a shortened fingerprint: the dashes are taken out of the full form and the
// first 16 characters are kept.
QString expectedShortFingerprint(const QByteArray& key) {
    return fingerprintOf(key).remove(u'-').left(16);
}

// The text with field `index` (0 the tag … 7 the signature) replaced.
QString withField(const QString& text, int index, const QString& value) {
    // The index must exist, so the text has to be a complete one. The value goes in unescaped: one
    // that contains '|' adds a field, which the "extra" damage below relies on.
    QStringList parts = text.split(u'|');
    parts[index] = value;
    return parts.join(u'|');
}

// A key pair of some other installation.
SigningKeyPair otherKey() {
    // The row's value list holds the public key first and the sealed secret key second. The same
    // phrase has to be given for making and for opening, as the secret half is sealed with it.
    const auto row = NewSigningKeyRow("另一台电脑");
    return OpenSigningKey(row.second[0].toString(), row.second[1].toString(), "另一台电脑");
}

} // namespace

// Qt Test runs a slot once for each row of the slot of the same name ending in _data. Tests that
// sign or ask for the own key create a TestAppFolder first, because the key lives in that folder's
// database; it must stay in scope until the last such call.
class TestReceiptSignature : public QObject {
    Q_OBJECT

private slots:
    // fen is the total in hundredths, so "1234.50" is expected back as 123450. payerWhole says
    // whether the payer's name fits into the text or has to be cut and backed by a hash.
    void signedTextReadsBack_data() {
        QTest::addColumn<QString>("payer");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("fen");
        QTest::addColumn<bool>("payerWhole");
        QTest::newRow("chinese payer")
            << QStringLiteral("北京市海淀区某某科技有限公司") << QStringLiteral("1234.50")
            << QStringLiteral("SJ20240501001") << StatusValid << qint64(123450) << true;
        // Each of these characters takes three bytes in UTF-8, so the name alone is 600 bytes and
        // has to be cut.
        QTest::newRow("200 chinese characters")
            << QString(200, QChar(u'款')) << QStringLiteral("88.00") << QStringLiteral("SJ20240501001")
            << StatusValid << qint64(8800) << false;
        // Both the payer and the number contain '|', '~' and '%'. They must come back unchanged,
        // although a bare '|' would end a field and a bare '~' in the number is refused by
        // damagedTextIsUnreadable.
        QTest::newRow("200 characters, separators among them")
            << QStringLiteral("甲|乙~丙%").repeated(50) << QStringLiteral("1.00")
            << QStringLiteral("SJ2024%|~1") << StatusValid << qint64(100) << false;
        // The upper end of the range, 999999999999999 fen. One fen more is refused on signing by
        // unsignableReceiptIsRefused and on reading by damagedTextIsUnreadable.
        QTest::newRow("largest amount")
            << QStringLiteral("某单位") << QStringLiteral("9999999999999.99")
            << QStringLiteral("SJ20240501001") << StatusValid << qint64(999999999999999) << true;
        QTest::newRow("zero") << QStringLiteral("某单位") << QStringLiteral("0.00")
                              << QStringLiteral("SJ20240501001") << StatusValid << qint64(0) << true;
        // A voided receipt can be signed too; its status is part of the signed text.
        QTest::newRow("one fen, voided")
            << QStringLiteral("某单位") << QStringLiteral("0.01") << QStringLiteral("SJ20240501001")
            << StatusVoid << qint64(1) << true;
        // An empty payer counts as whole: no hash is written, and the empty name must match while
        // "X" must not. A single decimal is read as tens of fen, so "5.5" becomes 550.
        QTest::newRow("no payer, one decimal") << QString() << QStringLiteral("5.5") << QStringLiteral("1")
                                               << StatusValid << qint64(550) << true;
        // Each emoji is four bytes in UTF-8, 320 in all, and two UTF-16 units in a QString. A cut
        // by units could leave half a character at the end.
        QTest::newRow("emoji payer cut") << QStringLiteral("😀").repeated(80) << QStringLiteral("1.00")
                                         << QStringLiteral("SJ1") << StatusValid << qint64(100) << false;
    }
    void signedTextReadsBack() {
        QFETCH(QString, payer);
        QFETCH(QString, total);
        QFETCH(QString, number);
        QFETCH(QString, status);
        QFETCH(qint64, fen);
        QFETCH(bool, payerWhole);
        TestAppFolder app;
        QVERIFY(app.ok());
        const QString text = signedText(receipt(payer, total, number, status));
        QVERIFY(!text.isEmpty());
        // The limit counts UTF-8 bytes, not QString characters: a Chinese character is one unit in
        // the string but three bytes here.
        QVERIFY2(text.toUtf8().size() <= MaxTextBytes, qPrintable(QString::number(text.toUtf8().size())));

        const Verdict v = verifyWithKey(text, ownKey());
        QCOMPARE(int(v.check), int(Check::Valid));
        const Fields& f = v.fields;
        QCOMPARE(f.version, FormatVersion);
        QCOMPARE(f.fingerprint, expectedShortFingerprint(ownKey()));
        QCOMPARE(f.receiptNo, number);
        QCOMPARE(f.date, QDate(2024, 5, 1));
        QCOMPARE(f.amount.count, fen);
        QCOMPARE(f.status, status);
        // The hash is present exactly when the name was cut, so a reader can tell a complete name
        // from a shortened one.
        QCOMPARE(f.payerHash.isEmpty(), payerWhole);
        QVERIFY(f.payerMatches(payer));
        // The size check allows at most four unused bytes, so a cut that drops more of the name
        // than it needs to fails here.
        if (!payerWhole) {
            // The cut name fills the text, and only the whole name matches it.
            QVERIFY(text.toUtf8().size() > MaxTextBytes - 5);
            QVERIFY(payer.startsWith(f.payer) && f.payer.size() < payer.size());
            QVERIFY(!f.payerMatches(f.payer));
            // The changed character lies beyond the cut, where the readable part of the name is
            // still the same. Only the hash can tell this name from the right one.
            QVERIFY(!f.payerMatches(payer.left(payer.size() - 1) + u'X'));
            // The emptiness check has to come first, since back() must not be called on an empty
            // string.
            QVERIFY(!f.payer.isEmpty() && !f.payer.back().isHighSurrogate());
        }
        // Holds for whole names as well: a name that merely begins with the signed one is not a
        // match.
        QVERIFY(!f.payerMatches(payer + u'X'));
        // Signing again gives the same text: Ed25519 is deterministic, and the text has one spelling.
        QCOMPARE(signedText(receipt(payer, total, number, status)), text);
    }

    // Each field changed on the paper's code, or a signature of another key, is told apart from a valid
    // code: read, but not valid.
    void changedTextIsInvalid_data() {
        // The field numbers follow the order in the text: 1 fingerprint, 2 number, 3 date as
        // yyyyMMdd, 4 amount in fen, 5 status, 6 payer. Every replacement is well formed, so
        // parsing succeeds and the refusal has to come from checking against the key. A malformed
        // value would give Unreadable instead and belongs in damagedTextIsUnreadable.
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        const QString altered = QStringLiteral("被改动过");
        QTest::newRow("receipt number") << 2 << QStringLiteral("SJ20240501002") << altered;
        QTest::newRow("date") << 3 << QStringLiteral("20240502") << altered;
        // The test signs 123450.00, which is 12345000 fen, so this is a change of a single fen.
        QTest::newRow("amount") << 4 << QStringLiteral("12345001") << altered;
        QTest::newRow("status") << 5 << StatusVoid << altered;
        QTest::newRow("payer") << 6 << QStringLiteral("北京市某某科技有限公司") << altered;
        // With another fingerprint the text claims a different signer, so the expected reason is
        // that this key did not sign it rather than that it was altered.
        QTest::newRow("fingerprint") << 1 << QStringLiteral("0123456789ABCDEF")
                                     << QStringLiteral("不是用这个公钥签名的");
    }
    void changedTextIsInvalid() {
        QFETCH(int, field);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        TestAppFolder app;
        const QString text =
            signedText(receipt(QStringLiteral("北京市海淀区某某科技有限公司"), QStringLiteral("123450.00")));
        const Verdict v = verifyWithKey(withField(text, field, value), ownKey());
        QCOMPARE(int(v.check), int(Check::Invalid));
        QVERIFY2(v.reason.contains(reason), qPrintable(v.reason));
    }

    void otherKeysSignatureIsInvalid() {
        TestAppFolder app;
        const QString text = signedText(receipt(QStringLiteral("某单位"), QStringLiteral("10.00")));
        const SigningKeyPair other = otherKey();
        // Builds a complete text signed by the other key. The signature covers the UTF-8 bytes of
        // fields 0 to 6 without the '|' that follows them, so the fingerprint has to be put in
        // before signing. It is appended as base64url without padding.
        const auto signedBy = [&](const QString& fingerprint) -> QString {
            const QString body = withField(text, 1, fingerprint).section(u'|', 0, 6);
            return body + u'|' +
                   QString::fromLatin1(
                       other.sign(body.toUtf8())
                           .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        };
        // Signed by another installation under its own fingerprint: valid for its key only.
        const QString theirs = signedBy(expectedShortFingerprint(other.publicKey()));
        // Shows that signedBy builds a proper text, so the refusals that follow are due to the key
        // and not to the form.
        QCOMPARE(int(verifyWithKey(theirs, other.publicKey()).check), int(Check::Valid));
        const Verdict v = verifyWithKey(theirs, ownKey());
        QCOMPARE(int(v.check), int(Check::Invalid));
        QVERIFY2(v.reason.contains(QStringLiteral("不是用这个公钥签名的")), qPrintable(v.reason));
        // A forger who writes our fingerprint beside their own signature.
        const Verdict forged = verifyWithKey(signedBy(expectedShortFingerprint(ownKey())), ownKey());
        // Here the fingerprint agrees with the key, so only the signature itself can give the text
        // away, and the reason has to speak of forgery.
        QCOMPARE(int(forged.check), int(Check::Invalid));
        QVERIFY2(forged.reason.contains(QStringLiteral("伪造")), qPrintable(forged.reason));
        // The opposite direction: our own untouched text does not pass under the other key.
        QCOMPARE(int(verifyWithKey(text, other.publicKey()).check), int(Check::Invalid));
    }

    // The rows carry only the name of a damage, because the text to be damaged exists only once
    // the test has signed it with its folder's key.
    void damagedTextIsUnreadable_data() {
        QTest::addColumn<QString>("change"); // applied to a valid text by unreadable()
        QTest::addColumn<QString>("reason");
        // Two kinds of refusal are kept apart: text that is not recognised as a receipt code at
        // all, and text that is recognised but broken. A later format gets a reason of its own.
        const QString damaged = QStringLiteral("不完整或已损坏");
        const QString notOurs = QStringLiteral("不是本程序的");
        QTest::newRow("empty") << "empty" << notOurs;
        QTest::newRow("garbage") << "garbage" << notOurs;
        QTest::newRow("cut short by 10") << "chop10" << damaged;
        QTest::newRow("cut in half") << "half" << damaged;
        QTest::newRow("signature missing") << "nosig" << damaged;
        QTest::newRow("field added") << "extra" << damaged;
        QTest::newRow("escape we never write") << "escape" << damaged;
        QTest::newRow("escape in lower case") << "lower" << damaged;
        QTest::newRow("no such day") << "day" << damaged;
        QTest::newRow("amount with a leading zero") << "zero" << damaged;
        QTest::newRow("amount beyond the largest") << "large" << damaged;
        QTest::newRow("signature of another length") << "siglen" << damaged;
        QTest::newRow("signature not base64url") << "sigchar" << damaged;
        QTest::newRow("bare tilde in the number") << "tilde" << damaged;
        QTest::newRow("over 300 bytes") << "long" << damaged;
        QTest::newRow("newer format") << "newer" << QStringLiteral("较新版本");
    }
    void damagedTextIsUnreadable() {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        TestAppFolder app;
        const QString text = signedText(receipt(QStringLiteral("某单位"), QStringLiteral("10.00")));
        const QString sig = text.section(u'|', 7);
        // Several entries would still make sense to a lenient reader but are not the one spelling
        // that signing writes: "01000" is 1000 with a leading zero, "%41" escapes a plain letter,
        // "%7c" has lower-case digits. "20240231" is 31 February. "large" is one fen over the
        // maximum. "siglen" leaves 84 of 86 characters, which decode to 63 bytes instead of 64.
        // "sigchar" ends in '+', which base64url does not use. "long" puts 300 bytes into the
        // payer alone.
        const QHash<QString, QString> changed = {
            {"empty", QString()},
            {"garbage", QStringLiteral("https://example.org/收据?id=1")},
            {"chop10", text.chopped(10)},
            {"half", text.left(text.size() / 2)},
            {"nosig", text.section(u'|', 0, 6)},
            {"extra", withField(text, 6, QStringLiteral("某单位|x"))},
            {"escape", withField(text, 6, QStringLiteral("某%41单位"))},
            {"lower", withField(text, 6, QStringLiteral("某%7c单位"))},
            {"day", withField(text, 3, QStringLiteral("20240231"))},
            {"zero", withField(text, 4, QStringLiteral("01000"))},
            {"large", withField(text, 4, QStringLiteral("1000000000000000"))},
            {"siglen", withField(text, 7, sig.chopped(2))},
            {"sigchar", withField(text, 7, sig.chopped(1) + u'+')},
            {"tilde", withField(text, 2, QStringLiteral("SJ~1"))},
            {"long", withField(text, 6, QString(100, QChar(u'款')))},
            {"newer", withField(text, 0, QStringLiteral("KVR2"))},
        };
        // Looking up a missing name in a const QHash gives an empty string, so a misspelt row
        // would quietly test empty text instead of its own damage.
        QVERIFY(changed.contains(change));
        const Verdict v = verifyWithKey(changed[change], ownKey());
        QCOMPARE(int(v.check), int(Check::Unreadable));
        QVERIFY2(v.reason.contains(reason), qPrintable(v.reason));
        // parse() is given no key, so the text must be refused for its form alone.
        QVERIFY(!parse(changed[change]).ok());
    }

    // The fuzz run's seeds and findings: the seeds of this program's texts are valid for the key they
    // were signed with, the rest refused with a reason.
    void fuzzSeedsAndFindings() {
        // Needs no TestAppFolder: the inputs are checked against a fixed public key and not
        // against one from a database.
        const QFileInfoList inputs = FuzzInputs(QStringLiteral("signature"));
        if (inputs.isEmpty())
            QSKIP("KELVANE_SOURCE_DIR not set");
        const QByteArray key = decodeKey(QStringLiteral("vzQaXwwu9Y1OwBpviijbkEgHJWJmFyckvLdXwYVWb4Y")).value;
        // A file not named here is expected to be refused, so a new seed with a valid signature
        // also has to be added to this list.
        const QStringList valid{QStringLiteral("plain.txt"), QStringLiteral("long-payer.txt"),
                                QStringLiteral("escaped.txt")};
        for (const QFileInfo& input : inputs) {
            QFile f(input.filePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The files may hold any bytes. fromUtf8 turns invalid sequences into replacement
            // characters, so the check always receives a proper QString.
            const Verdict v = verifyWithKey(QString::fromUtf8(f.readAll()), key);
            if (valid.contains(input.fileName()))
                QVERIFY2(v.check == Check::Valid, qPrintable(input.fileName() + u' ' + v.reason));
            else
                QVERIFY2(v.check != Check::Valid && !v.reason.isEmpty(), qPrintable(input.fileName()));
        }
    }

    // Each row has one unusable value beside acceptable ones, so the word looked for in the
    // message shows that the right field was blamed.
    void unsignableReceiptIsRefused_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no number") << QString() << QStringLiteral("2024-05-01") << QStringLiteral("1.00")
                                   << QStringLiteral("没有编号");
        QTest::newRow("no date") << QStringLiteral("SJ1") << QString() << QStringLiteral("1.00")
                                 << QStringLiteral("日期");
        // Amounts are signed as whole fen, and 1.005 would be 100.5 of them. It is refused rather
        // than rounded, so the signed amount cannot differ from the receipt's.
        QTest::newRow("three decimals") << QStringLiteral("SJ1") << QStringLiteral("2024-05-01")
                                        << QStringLiteral("1.005") << QStringLiteral("金额");
        QTest::newRow("negative") << QStringLiteral("SJ1") << QStringLiteral("2024-05-01")
                                  << QStringLiteral("-1.00") << QStringLiteral("金额");
        QTest::newRow("beyond the largest") << QStringLiteral("SJ1") << QStringLiteral("2024-05-01")
                                            << QStringLiteral("10000000000000.00") << QStringLiteral("金额");
        // The number alone takes 270 bytes, and the signature needs another 86 characters. Unlike
        // a payer's name, a number is never shortened, so signing has to fail.
        QTest::newRow("number too long") << QString(90, QChar(u'号')) << QStringLiteral("2024-05-01")
                                         << QStringLiteral("1.00") << QStringLiteral("放不下");
    }
    void unsignableReceiptIsRefused() {
        QFETCH(QString, number);
        QFETCH(QString, date);
        QFETCH(QString, total);
        QFETCH(QString, reason);
        TestAppFolder app;
        TReceiptMain r = receipt(QStringLiteral("某单位"), total, number);
        // receipt() sets its own fixed date, so the row's date has to be put in afterwards.
        r.ReceiptDate = date;
        const Read<QString> text = signReceipt(r);
        QVERIFY(text.outcome.isRefused());
        QVERIFY2(text.outcome.message.contains(reason), qPrintable(text.outcome.message));
    }

    // kelvane-initdb makes the key with the first rows; it stays the same across openings, a database
    // without one gets one on first use, and its secret half is found neither in the clear nor in
    // Config.ini.
    void keyIsMadeOnceAndKept() {
        TestAppFolder app;
        // Counted before anything is signed or asked for, so the row can only come from setting up
        // the database.
        QCOMPARE(ScalarText("select count(*) from tb_SigningKey"), QStringLiteral("1"));
        const QString stored = ScalarText("select PublicKey from tb_SigningKey");
        const Read<QString> first = fingerprint();
        QVERIFY(first.ok());
        QCOMPARE(first.value.size(), 39);
        QCOMPARE(first.value, fingerprintOf(StoredPublicKey(stored)));
        const QString text = signedText(receipt(QStringLiteral("某单位"), QStringLiteral("10.00")));
        // Closing makes the next call open the database again, so the same fingerprint afterwards
        // shows that the key was read back from its row.
        CloseDatabase();
        QCOMPARE(fingerprint().value, first.value);
        QCOMPARE(int(verifyWithKey(text, ownKey()).check), int(Check::Valid));
        QCOMPARE(ScalarText("select count(*) from tb_SigningKey"), QStringLiteral("1"));

        const QString sealed = ScalarText("select SecretKey from tb_SigningKey");
        QFile config(app.dataFile("Config.ini"));
        const QByteArray settings = config.open(QIODevice::ReadOnly) ? config.readAll() : QByteArray();
        QVERIFY(!settings.contains(sealed.toLatin1()));
        QVERIFY(!settings.contains("SecretKey"));
        // The seal opens with this desk's DBKey only, and what it holds is the public key's secret half.
        QVERIFY_THROWS_EXCEPTION(DbError, OpenSigningKey(stored, sealed, "另一个 DBKey"));
        // Opening with the right seal key must give the same public key that publicKey() reports,
        // which ties the sealed half to the stored one.
        const SigningKeyPair opened = OpenSigningKey(stored, sealed, SigningSealKey());
        QCOMPARE(opened.publicKey(), ownKey());

        // With the row gone, the next use makes a different key. The text signed earlier then
        // fails at the end of this test, so the row has to be kept for as long as receipts are to
        // be checked with the installation's own key.
        Db::exec("delete from tb_SigningKey");
        CloseDatabase();
        const Read<QString> made = fingerprint();
        QVERIFY(made.ok());
        QVERIFY(made.value != first.value);
        QCOMPARE(fingerprint().value, made.value);
        QCOMPARE(ScalarText("select count(*) from tb_SigningKey"), QStringLiteral("1"));
        QCOMPARE(int(verifyWithKey(text, ownKey()).check), int(Check::Invalid));
    }

    // A database of the version before signing gets the table from its upgrade and the key on first use.
    void olderDatabaseGetsTableAndKey() {
        TestAppFolder app;
        // Both branches remove the table and set the version back to 4, but the version is kept in
        // different places: a table on the server, user_version in SQLite. On the server the
        // upgrade is called explicitly, and its report is checked.
        if (TestingOnServer()) {
            Db::exec("drop table tb_SigningKey");
            Db::exec("update kelvane_schema set version = 4");
            CloseDatabase();
            QString report, error;
            QVERIFY2(CreateServerSchema(CurrentServerSettings(), true, &report, &error), qPrintable(error));
            QVERIFY2(report.contains(QStringLiteral("从版本 4 升级到版本 %1").arg(SchemaVersion)),
                     qPrintable(report));
        } else {
            Db::exec("drop table tb_SigningKey");
            Db::exec("pragma user_version = 4");
            // The upgrade runs when the database is opened, so the connection has to be closed for
            // the old version number to be noticed.
            CloseDatabase();
        }
        // The query works only if the upgrade has created the table, and the zero shows that it
        // does not make a key. The signing below does that.
        QCOMPARE(ScalarText("select count(*) from tb_SigningKey"), QStringLiteral("0"));
        const QString text = signedText(receipt(QStringLiteral("某单位"), QStringLiteral("10.00")));
        QCOMPARE(int(verifyWithKey(text, ownKey()).check), int(Check::Valid));
        QCOMPARE(ScalarText("select count(*) from tb_SigningKey"), QStringLiteral("1"));
    }

    void keyText() {
        TestAppFolder app;
        const QByteArray key = ownKey();
        const QString text = encodeKey(key);
        // A public key of 32 bytes is 256 bits; at six bits a character that takes 43 characters
        // without padding.
        QCOMPARE(text.size(), 43);
        QCOMPARE(decodeKey(text).value, key);
        // Space and line breaks around a pasted key are ignored.
        QCOMPARE(decodeKey(u' ' + text + u'\n').value, key);
        // The bad keys are an empty one, one a character short, one a character long, one starting
        // with '+', which is outside the base64url alphabet, and the key in ordinary base64, whose
        // 32 bytes always end in a '=' padding sign.
        for (const QString& bad :
             QStringList{QString(), text.chopped(1), QString(text + u'A'), QString(text).replace(0, 1, u'+'),
                         QString::fromLatin1(key.toBase64())})
            QVERIFY2(decodeKey(bad).outcome.isRefused(), qPrintable(bad));
    }

    // What a scanner, a paste or a photo gives is split into one code per receipt: a line break in a
    // payer's name stays inside its code, and a photo's other codes give way to ours.
    void codesAreSplitAndPicked() {
        TestAppFolder app;
        const QString a = signedText(receipt(QStringLiteral("甲单位"), QStringLiteral("1.00")));
        const QString b = signedText(receipt(QStringLiteral("乙单位\n财务部"), QStringLiteral("2.00"),
                                             QStringLiteral("SJ20240501002")));
        // Makes sure that the line break really stands in the signed text. Without it the cases
        // below would not show that splitting looks for the start of a code and not just for line
        // ends.
        QVERIFY(b.contains(u'\n'));
        const QString url = QStringLiteral("https://pay.example.com/qr/123");
        const struct {
            const char* name;
            QString typed;
            QStringList codes;
        } cases[] = {
            {"one, as a scanner ends it", a + QStringLiteral("\r\n"), {a}},
            {"two, blank lines around",
             QStringLiteral("\n") + a + QStringLiteral("\n\n") + b + u'\n',
             {a, b}},
            {"payer with a line break", b, {b}},
            {"text before a code", QStringLiteral("收据：\n") + a, {QStringLiteral("收据："), a}},
            {"nothing", QStringLiteral(" \n "), {}},
        };
        for (const auto& c : cases) {
            // Pieces that are not receipt codes are still returned, as "收据：" is in the fourth
            // case. The loop below therefore verifies only those that isReceiptCode accepts.
            QCOMPARE(codesInText(c.typed), c.codes);
            for (const QString& code : codesInText(c.typed))
                QVERIFY2(!isReceiptCode(code) || verifyWithKey(code, ownKey()).check == Check::Valid, c.name);
        }
        QCOMPARE(receiptCodesAmong({url, a, b}), (QStringList{a, b}));
        // With no receipt code in the picture the others are returned as they are, so the caller
        // still has something to report on.
        QCOMPARE(receiptCodesAmong({url}), QStringList{url});
        // A cut-off receipt code is still preferred to a foreign one, although it could not be
        // verified.
        QCOMPARE(receiptCodesAmong({url, a.left(20)}), QStringList{a.left(20)});
    }

    // kelvane-verify as an office runs it: the folder's key, then codes checked with that key alone.
    void commandLine() {
        TestAppFolder app;
        const QString text = signedText(receipt(QStringLiteral("某单位"), QStringLiteral("1234.50")));
        // Gives the exit code, or -1 after a crash, together with both output streams, so a
        // message is found whichever one it went to. The codes expected below are 0 for success, 1
        // for an invalid signature, 2 for text that cannot be read and 3 for a bad key, folder or
        // call.
        const auto run = [](const QStringList& args) {
            QProcess p;
            p.start(QStringLiteral(KELVANE_VERIFY), args);
            p.waitForFinished(60000);
            return qMakePair(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                             QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()));
        };
        const auto shown = run({QStringLiteral("--public-key"), app.path()});
        QCOMPARE(shown.first, 0);
        const QString key = encodeKey(ownKey());
        QVERIFY2(shown.second.contains(QStringLiteral("公钥: ") + key), qPrintable(shown.second));
        QVERIFY2(shown.second.contains(QStringLiteral("指纹: ") + fingerprintOf(ownKey())),
                 qPrintable(shown.second));

        // Only the key and the text are passed, not the folder, as for someone who checks a
        // receipt without having the database.
        const auto valid = run({QStringLiteral("--key"), key, text});
        QCOMPARE(valid.first, 0);
        QVERIFY2(valid.second.contains(QStringLiteral("签名有效")) &&
                     valid.second.contains(QStringLiteral("SJ20240501001")) &&
                     valid.second.contains(QStringLiteral("1234.50 元")) &&
                     valid.second.contains(QStringLiteral("某单位")),
                 qPrintable(valid.second));
        // The argument may also be a picture file. The code is drawn 500 pixels wide in the middle
        // of 700, which leaves a blank margin of 100 on every side.
        const QString photo = app.dataFile("收据.png");
        QFile picture(photo);
        QVERIFY(picture.open(QIODevice::WriteOnly) &&
                picture.write(EncodedPicture(PictureOfCodes({700, 700}, {{text, QRect(100, 100, 500, 500)}}),
                                             "png")) > 0);
        // The file has to be closed before the other process reads it, or part of the picture
        // could still be in this process's buffer.
        picture.close();
        const auto fromPhoto = run({QStringLiteral("--key"), key, photo});
        QCOMPARE(fromPhoto.first, 0);
        QVERIFY2(fromPhoto.second.contains(QStringLiteral("签名有效")), qPrintable(fromPhoto.second));
        // The receipt's 1234.50 is 123450 in the text, so this makes the amount a hundred times
        // larger while the form stays correct.
        const auto invalid =
            run({QStringLiteral("--key"), key, withField(text, 4, QStringLiteral("12345000"))});
        QCOMPARE(invalid.first, 1);
        QVERIFY2(invalid.second.contains(QStringLiteral("签名无效")), qPrintable(invalid.second));
        const auto unreadable = run({QStringLiteral("--key"), key, text.chopped(5)});
        QCOMPARE(unreadable.first, 2);
        QVERIFY2(unreadable.second.contains(QStringLiteral("无法识别")), qPrintable(unreadable.second));

        // The text is valid here, so the exit code 3 can only come from the key, which is one
        // character short.
        const auto badKey = run({QStringLiteral("--key"), key.chopped(1), text});
        QCOMPARE(badKey.first, 3);
        QVERIFY2(badKey.second.contains(QStringLiteral("公钥无法识别")), qPrintable(badKey.second));
        QCOMPARE(run({}).first, 3);
        const auto noFolder = run({QStringLiteral("--public-key"), app.dataFile("nowhere")});
        QCOMPARE(noFolder.first, 3);
        QVERIFY2(noFolder.second.contains(QStringLiteral("不存在")), qPrintable(noFolder.second));
    }
};

// Creates a QCoreApplication, so the tests run without a display. The .moc file has to be included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestReceiptSignature)
#include "tst_receiptsignature.moc"
