// libFuzzer target for the receipts' signed QR texts, which come from anyone's paper: any bytes must be
// read or refused with a reason; a text that is read says what it signed exactly as it stands, and only
// a text that is read can be valid.
#include "receipt/ReceiptSignature.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace ReceiptSignature;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The key the seeds were signed with, so that mutations of a valid text reach the signature check.
    static const QByteArray key =
        decodeKey(QStringLiteral("vzQaXwwu9Y1OwBpviijbkEgHJWJmFyckvLdXwYVWb4Y")).value;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const Read<Fields> read = parse(text);
    const Verdict verdict = verifyWithKey(text, key);
    if (read.ok() != (verdict.check != Check::Unreadable))
        std::abort();
    if (!read.ok()) {
        if (read.outcome.message.isEmpty() || verdict.reason.isEmpty())
            std::abort();
        return 0;
    }
    const Fields& f = read.value;
    const QString trimmed = text.trimmed();
    if (f.signedText != trimmed.left(trimmed.lastIndexOf(u'|')).toUtf8() ||
        trimmed.toUtf8().size() > MaxTextBytes)
        std::abort();
    if (f.payerHash.isEmpty() && !f.payerMatches(f.payer))
        std::abort();
    if (describe(f).isEmpty())
        std::abort();
    return 0;
}
