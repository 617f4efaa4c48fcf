#pragma once

#include "receipt/Outcome.h"
#include "receipt/ReceiptSignature.h"

#include <QString>
#include <QStringList>

// What a scanned or typed receipt code says about the paper it came from, checked against this
// installation's key and its receipt book. The check only reads: a desk that verifies codes all day
// never changes the book, the trail or the key (an installation without a key yet has issued no code).
namespace ReceiptVerification {

enum class Answer {
    Genuine,    // 真实: signed by us, and the book holds exactly that receipt, valid
    Voided,     // 已作废: signed by us, the receipt is voided in the book
    Deleted,    // 已删除: signed by us, the receipt was deleted from the book
    Altered,    // 内容被改动: the text was changed, or the book's receipt no longer says what was signed
    NotOurs,    // 非本单位签发: another installation's fingerprint
    Unreadable, // 无法识别: not a receipt code, or a damaged one
};

// The answer's own words, as the window shows it large: 真实, 已作废 …
QString answerText(Answer answer);

struct Result {
    Answer answer = Answer::Unreadable;
    QString details; // Chinese, several lines, for the window below the answer
    QStringList changed; // for Altered from the book: the fields that differ (金额, 日期, 交款单位, 状态)
    QString user, time;              // for Voided and Deleted: who did it and when, from the trail
    ReceiptSignature::Fields fields; // as read from the text, unless Unreadable
};

// Checks a code. Failed, with the engine's words, only when the database cannot be read.
Read<Result> check(const QString& text);

// This installation's fingerprint as it is published ("3F2A-9C01-…"); empty when no receipt has been
// signed yet, so no key exists (reading it does not make one).
Read<QString> publishedFingerprint();

} // namespace ReceiptVerification
