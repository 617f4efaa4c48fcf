/*
 * Judges a receipt code in stages, each reached only when the one before has passed: the text must
 * parse, carry the stored key's fingerprint, have a valid signature, and then agree with the
 * receipt book. The first stage that fails fixes the answer. For a code that is properly signed,
 * the book decides between genuine, voided, deleted and altered, and the audit trail supplies who
 * voided or deleted the receipt and when. The statements here are all selects, so a check leaves
 * the database as it found it.
 */
#include "receipt/ReceiptVerification.h"

#include "receipt/AuditTrail.h"
#include "storage/AppState.h"
#include "storage/Clock.h"
#include "storage/Database.h"
#include "storage/SigningKey.h"

#include <optional>

namespace ReceiptVerification {

namespace {

using ReceiptSignature::Fields;

// The key in use is the oldest row, as signing takes it; none is made here.
std::optional<QByteArray> storedKey() {
    // Ordering by Id makes the choice of row definite should the table hold more than one.
    const TQuery row = Db::query(QStringLiteral("select PublicKey from tb_SigningKey order by Id limit 1"));
    if (row.isEmpty())
        return std::nullopt;
    return StoredPublicKey(row.text(QStringLiteral("PublicKey")));
}

// The fields where the book's receipt says something else than the signed text.
QStringList differences(const Fields& f, const TQuery& row, int r) {
    // Collects the names of the fields that differ, in the words shown to the user; an empty list
    // means the row agrees. fromBook also uses the list's length to choose between rows sharing a
    // number.
    QStringList changed;
    // The book's amount is read by the rule that signed it, in whole fen, never through a double.
    const std::optional<Fen> fen = ReceiptSignature::amountOf(row.text(r, QStringLiteral("Total")));
    // A stored total that is no exact amount counts as a difference. A stored "1234.50" reads as
    // 123450 fen and must equal the signed number exactly.
    if (!fen || *fen != f.amount)
        changed << QStringLiteral("金额");
    // Only the day is signed, so the time of day is cut off: "2024-05-01 00:00:00" is compared as
    // 2024-05-01.
    const QDate date =
        QDate::fromString(row.text(r, QStringLiteral("ReceiptDate")).left(10), QLatin1String(DateFormat));
    if (date != f.date)
        changed << QStringLiteral("日期");
    if (!f.payerMatches(row.text(r, QStringLiteral("Payer"))))
        changed << QStringLiteral("交款单位");
    // A receipt printed while valid and voided since is told as voided, not as changed.
    const QString status = row.text(r, QStringLiteral("Status"));
    // The exception goes one way only: signed valid and now void is passed over, while signed void
    // and now valid is listed as a changed status.
    if (status != f.status && !(status == StatusVoid && f.status == StatusValid))
        changed << QStringLiteral("状态");
    return changed;
}

// The newest trail row of one of `actions` for the receipt: its user and time.
std::optional<std::pair<QString, QString>> lastAction(const QString& column, const QVariant& value,
                                                      const QStringList& actions) {
    // One placeholder per action: two actions give "?, ?" in the statement. Their values go in
    // first and the column's value last, the order in which the placeholders stand.
    QStringList marks;
    SqlParams params;
    for (const QString& a : actions) {
        marks << QStringLiteral("?");
        params << a;
    }
    params << value;
    // `column` is one of our own two names, never outside text.
    const TQuery row =
        Db::query(QStringLiteral("select UserName, ActionTime from tb_Audit where Action in (%1) "
                                 "and %2 = ? order by Id desc limit 1")
                      .arg(marks.join(QStringLiteral(", ")), column),
                  params);
    if (row.isEmpty())
        return std::nullopt;
    return std::make_pair(row.text(QStringLiteral("UserName")), row.text(QStringLiteral("ActionTime")));
}

// Reads user and time from the result, so the caller must fill them in first; with both empty it
// says that the trail has no record.
QString byWhom(const Result& r, const QString& what) {
    if (r.user.isEmpty() && r.time.isEmpty())
        return QStringLiteral("操作日志中没有%1的记录。").arg(what);
    // All three texts go into one arg call, which fills the places in a single pass, so a user
    // name containing something like %3 is left as it is.
    return QStringLiteral("%1人：%2\n%1时间：%3")
        .arg(what, r.user.isEmpty() ? QStringLiteral("（未知）") : r.user, r.time);
}

// Expects fields whose signature has already been verified. Since a number may be shared by
// several rows or by none, it picks the best matching row first and judges the receipt by that.
Result fromBook(const Fields& f) {
    Result result;
    result.fields = f;
    const QString signedPart = QStringLiteral("防伪码中的内容：\n") + ReceiptSignature::describe(f);
    const TQuery rows = Db::query(
        QStringLiteral("select Id, ReceiptNO, ReceiptDate, Payer, Total, Status from tb_ReceiptMain "
                       "where ReceiptNO = ? order by Id"),
        {f.receiptNo});
    if (rows.isEmpty()) {
        // Looked up by number, because the row that would give the receipt's key is gone. Both
        // ways of deleting count, and the newest trail row names the user.
        if (const auto done = lastAction(QStringLiteral("ReceiptNO"), f.receiptNo,
                                         {AuditTrail::DeleteReceipt, AuditTrail::DeleteAllReceipts})) {
            result.answer = Answer::Deleted;
            std::tie(result.user, result.time) = *done;
            result.details = QStringLiteral("这张收据已从收据簿中删除。\n") +
                             byWhom(result, QStringLiteral("删除")) + u'\n' + signedPart;
        } else {
            // Signed by us but never in the book, nor deleted from it: the book is not the one that
            // issued it, or its rows went some way the trail did not see.
            result.answer = Answer::Altered;
            result.details =
                QStringLiteral("签名有效，但收据簿中没有编号为 %1 的收据，操作日志中也没有删除记录。\n")
                    .arg(f.receiptNo) +
                signedPart;
        }
        return result;
    }
    // Of several rows under one number, the one that says what was signed answers.
    int best = 0;
    QStringList changed = differences(f, rows, 0);
    // Stops at the first row without differences. Only a strictly shorter list replaces the best
    // so far, so on a tie the lowest Id stays: with 2, 1 and 1 differences the second row is
    // chosen.
    for (int r = 1; r < rows.recordCount() && !changed.isEmpty(); ++r) {
        const QStringList c = differences(f, rows, r);
        if (c.size() < changed.size()) {
            best = r;
            changed = c;
        }
    }
    const QString bookPart =
        QStringLiteral("收据簿中的收据：\n收据编号：%1\n日期：%2\n金额：%3 元\n交款单位：%4\n状态：%5")
            .arg(rows.text(best, QStringLiteral("ReceiptNO")),
                 rows.text(best, QStringLiteral("ReceiptDate")).left(10),
                 rows.text(best, QStringLiteral("Total")), rows.text(best, QStringLiteral("Payer")),
                 rows.text(best, QStringLiteral("Status")));
    // Tested before the differences, so a voided receipt is answered as voided even when its
    // contents differ too; the differences are then added to the details.
    if (rows.text(best, QStringLiteral("Status")) == StatusVoid) {
        result.answer = Answer::Voided;
        const qint64 id = rows.text(best, QStringLiteral("Id")).toLongLong();
        // Looked up by the row's key and not by its number, so that another receipt under the same
        // number does not lend its user and time.
        if (const auto voided = lastAction(QStringLiteral("ReceiptId"), id, {AuditTrail::VoidReceipt}))
            std::tie(result.user, result.time) = *voided;
        result.changed = changed;
        result.details = QStringLiteral("这张收据已作废。\n") + byWhom(result, QStringLiteral("作废"));
        if (!changed.isEmpty())
            result.details += QStringLiteral("\n此外，收据簿中的%1与防伪码不同。").arg(changed.join(u'、'));
        result.details += u'\n' + bookPart;
        return result;
    }
    // The row is not void here, so any difference left means the book no longer says what was
    // signed.
    if (!changed.isEmpty()) {
        result.answer = Answer::Altered;
        result.changed = changed;
        result.details =
            QStringLiteral("签名有效，但收据簿中这张收据的%1与打印时不同。\n").arg(changed.join(u'、')) +
            signedPart + u'\n' + bookPart;
        return result;
    }
    result.answer = Answer::Genuine;
    result.details =
        QStringLiteral("这张收据由本单位开具，内容与收据簿一致。\n") + ReceiptSignature::describe(f);
    return result;
}

// Runs the stages in order. The fields are put into the result as soon as the text parses, so
// every later answer carries them.
Result checked(const QString& text) {
    Result result;
    const Read<Fields> read = ReceiptSignature::parse(text);
    if (!read.ok()) {
        result.answer = Answer::Unreadable;
        result.details = read.outcome.message;
        return result;
    }
    result.fields = read.value;
    const std::optional<QByteArray> key = storedKey();
    // Compared before the signature, because a code from another installation would fail against
    // this key as well and would be answered as altered instead of not ours. With no stored key
    // every readable code ends here.
    if (!key || ReceiptSignature::shortFingerprintOf(*key) != read.value.fingerprint) {
        result.answer = Answer::NotOurs;
        result.details = QStringLiteral("这张收据的防伪码不是本单位的程序签发的（防伪码中的指纹以 %1 "
                                        "开头）。\n防伪码中写的内容（不可信）：\n")
                             .arg(read.value.fingerprint) +
                         ReceiptSignature::describe(read.value);
        return result;
    }
    const ReceiptSignature::Verdict v = ReceiptSignature::verifyWithKey(text, *key);
    if (v.check != ReceiptSignature::Check::Valid) {
        result.answer = Answer::Altered;
        result.details = v.reason + QStringLiteral("\n防伪码中写的内容（不可信）：\n") +
                         ReceiptSignature::describe(read.value);
        return result;
    }
    // Goes on with the fields the verification returned, so the book is compared with what was
    // signed.
    return fromBook(v.fields);
}

} // namespace

QString answerText(Answer answer) {
    // There is no default case, which lets a compiler that checks enum switches point out an
    // Answer added later. Unreadable, like any value outside the enum, falls to the return below.
    switch (answer) {
    case Answer::Genuine:
        return QStringLiteral("真实");
    case Answer::Voided:
        return QStringLiteral("已作废");
    case Answer::Deleted:
        return QStringLiteral("已删除");
    case Answer::Altered:
        return QStringLiteral("内容被改动");
    case Answer::NotOurs:
        return QStringLiteral("非本单位签发");
    case Answer::Unreadable:
        break;
    }
    return QStringLiteral("无法识别");
}

Read<Result> check(const QString& text) {
    return AttemptRead<Result>([&] { return checked(text); });
}

Read<QString> publishedFingerprint() {
    return AttemptRead<QString>([] {
        // Having no key is a normal state and not an error: it gives an empty string in a
        // successful read.
        const auto key = storedKey();
        return key ? ReceiptSignature::fingerprintOf(*key) : QString();
    });
}

} // namespace ReceiptVerification
