#pragma once

#include "receipt/ReceiptSelection.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

class QWidget;
class ReportData;
struct Report;

// Printing receipts through the current template: the datasets "d" (the receipts, every column of
// tb_ReceiptMain, valid ones only) and "t" (the interface texts in force and the two pictures),
// preview or print, and the print count of exactly the receipts each finished print run printed.

// The keys of a key text such as "12" or "3,7,5", in their order, each once. "" and "0" give an
// empty list. False when a part is not an integer.
bool ReceiptKeysFromText(const QString& text, QList<qint64>* keys);

// The valid receipts among `keys`, in the order of `keys`, as rows of "d" (with the boxes from 亿 up).
// False when the read failed (already shown).
bool LoadPrintableReceipts(const QList<qint64>& keys, QList<QVariantMap>* rows);

// The row of "t": every column of the texts in force, pictures as their bytes.
QVariantMap LoadPrintTexts();

// How many digit boxes the template draws: the highest N of its [d.TotalN] and [d.TotalBigN] fields, 0
// when it draws none (then every amount fits, in its figures and capitals).
int TemplateAmountBoxes(const Report& report);
// Why the template `templateName` cannot print the amount text `total` ("123456789.50"): its boxes would
// drop the amount's highest digits. Empty when it fits.
QString AmountBoxesRefusal(const QString& total, int templateBoxes, const QString& templateName);
// The same for the current template, read again only when its file changed; empty when it fits or when
// no template can be read (printing says why then).
QString CurrentTemplateAmountRefusal(const QString& total);

// Adds 1 to the print count of each receipt and stamps it with now, all in one transaction. False
// when it failed (already shown); then no count changed.
bool CountPrintedReceipts(const QList<qint64>& keys);

// Prints or previews the selected receipts through the current template: one receipt, or in batch
// mode the ticked ones; every outcome is shown to the user. `afterPrint` runs after each print run has
// been counted, also for runs started later from the preview window, which is shown without blocking
// and has `parent` as its owner.
void PrintReceipts(const ReceiptSelection& selection, bool batch, bool isPreview, QWidget* parent,
                   const std::function<void()>& afterPrint);
