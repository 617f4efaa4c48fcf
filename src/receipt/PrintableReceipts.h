#pragma once

#include "receipt/Outcome.h"
#include "receipt/ReceiptSelection.h"

#include <QList>
#include <QVariantMap>

// What printing reads and writes: the receipts to lay out ("d" rows), the texts in force ("t") and the
// print counts. Shows nothing.
namespace PrintableReceipts {

// Keys are read this many at a time: one bound value per key, far below the engine's limit of values
// in a statement, whatever the selection's size.
inline constexpr int ChunkSize = 500;
// Above this many receipts the cashier is asked before anything is laid out.
inline constexpr int AskAbove = 500;

// How many of the selected receipts are valid.
Read<int> countValid(const ReceiptSelection& selection);
// The valid receipts of the selection, in its order, as rows of "d" (with the boxes from 亿 up).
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
// valid one, else a made-up sample in `capitalStyle` issued by `issuer`.
QVariantMap previewRow(qint64 current, int capitalStyle, const QString& issuer);

} // namespace PrintableReceipts
