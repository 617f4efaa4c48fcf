#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

class QWidget;
class ReportData;

// Printing receipts through the current template: the datasets "d" (the receipts, every column of
// tb_ReceiptMain, valid ones only) and "t" (the interface texts in force and the two pictures),
// preview or print, and the print count of exactly the receipts each finished print run printed.

// The keys of a key text such as "12" or "3,7,5", in their order, each once. "" and "0" give an
// empty list. False when a part is not an integer.
bool ReceiptKeysFromText(const QString& text, QList<qint64>* keys);

// The valid receipts among `keys`, in the order of `keys`, as rows of "d". False when the read failed
// (already shown).
bool LoadPrintableReceipts(const QList<qint64>& keys, QList<QVariantMap>* rows);

// The row of "t": every column of the texts in force, pictures as their bytes.
QVariantMap LoadPrintTexts();

// Adds 1 to the print count of each receipt and stamps it with now, all in one transaction. False
// when it failed (already shown); then no count changed.
bool CountPrintedReceipts(const QList<qint64>& keys);

// Prints or previews the current receipt (CurrentReceipt.Id) or, in batch mode, the ticked ones
// (CurrentReceipt.Ids) through the current template; every outcome is shown to the user.
// `afterPrint` runs after each print run has been counted, also for runs started later from the
// preview window, which is shown without blocking and has `parent` as its owner.
void PrintReceipts(bool batch, bool isPreview, QWidget* parent, const std::function<void()>& afterPrint);
