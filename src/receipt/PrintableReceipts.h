#pragma once

#include "receipt/Outcome.h"
#include "receipt/ReceiptSelection.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

// What printing reads and writes: the receipts to lay out ("d" rows), the texts in force ("t") and the
// print counts. Shows nothing.
namespace PrintableReceipts {

// Keys are read this many at a time: one bound value per key, far below the engine's limit of values
// in a statement, whatever the selection's size.
inline constexpr int ChunkSize = 500;
// Above this many receipts the cashier is asked before anything is laid out.
inline constexpr int AskAbove = 500;

// The field of "d" that holds the receipt's signed text for its QR code (see ReceiptSignature), signed
// as the receipt stands when it is read for printing.
inline const QString VerifyCodeField = QStringLiteral("VerifyCode");
// The fields of "d" beyond the stored columns, as the template designer lists them.
QStringList DerivedFields();

// How many of the selected receipts are valid.
Read<int> countValid(const ReceiptSelection& selection);
// The valid receipts of the selection, in its order, as rows of "d" (with the boxes from 亿 up and each
// one's signed text). A receipt that cannot be signed gets an empty text; a signing key that cannot be
// opened fails it all, so that no receipt leaves the printer without the code it should carry. Not to
// be called inside a transaction of the caller's (the key may have to be made).
Read<QList<QVariantMap>> load(const ReceiptSelection& selection);
// The row of "t": every column of the texts in force, pictures as their bytes.
Read<QVariantMap> texts();
// Adds 1 to the print count of each receipt and stamps it with now, all in one transaction.
Outcome count(const QList<qint64>& keys);
// The trail's row for receipts written to a PDF file, once it was written: the keys and the file.
// Nothing to do for no receipts.
Outcome exported(const QList<qint64>& keys, const QString& fileName);
// The trail's row for a receipt template the designer saved, once the file was written.
Outcome templateSaved(const QString& fileName);
// The row the template designer previews with: the receipt with key `current`, else the newest
// valid one, else a made-up sample in `capitalStyle` issued by `issuer`. A stored receipt carries its
// signed text (empty when the key cannot be opened: the designer still shows the rest); the sample
// carries SampleVerifyCode, which no checker takes for a receipt.
QVariantMap previewRow(qint64 current, int capitalStyle, const QString& issuer);
// A text as long as a real receipt's that says it is a sample. Never signed: a PDF of the designer's
// preview must not carry a valid code of a receipt that was never issued.
QString SampleVerifyCode(const QVariantMap& sample);

} // namespace PrintableReceipts
