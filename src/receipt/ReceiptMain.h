#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// One receipt: the values of a tb_ReceiptMain row plus a few working fields, all text.
struct TReceiptMain {
    QString Selected;
    QString Id;
    QString Ids;       // working: keys of the ticked history rows, comma-separated
    QString BeginDate; // working: filter bounds
    QString EndDate;
    QString Status;
    QString ReceiptNO;
    QString ReceiptDate;
    QString Payer;
    QString Paytype;
    QString Reason1;
    QString Reason2;
    QString Remark;
    QString Creator;
    QString Payee;
    QString Total;
    QString Total10, Total9, Total8, Total7, Total6, Total5, Total4, Total3, Total2, Total1;
    QString Total15, Total14, Total13, Total12, Total11; // working: boxes from 亿 up, never stored
    QString TotalBig;
    QString TotalBig_TD; // working: capital digit string, never stored
    QString TotalBig10, TotalBig9, TotalBig8, TotalBig7, TotalBig6, TotalBig5, TotalBig4, TotalBig3,
        TotalBig2, TotalBig1;
    QString TotalBig15, TotalBig14, TotalBig13, TotalBig12, TotalBig11; // working, never stored
    QString PrintTimes;
    QString LastPrint;
    QString LastEditor;
    QString LastEditTime;
};

extern TReceiptMain CurrentReceipt;

class TQuery;

// Stores CurrentReceipt as a new row; the new key, or 0 when the insert failed.
qint64 InsertReceipt();
qint64 InsertReceipt(const TReceiptMain& receipt);
// Writes the changeable fields of `receipt` into the row whose key is `id` (number, creator, status,
// ticks and print count stay). False when nothing was run or no row changed.
bool UpdateReceipt();
bool UpdateReceipt(const TReceiptMain& receipt, const QString& id);
// Reads the row with that key; false when the key is not an integer, the read failed or no row has it.
bool LoadReceipt(const QString& id, TQuery& row);

// The insert statement of a new receipt and its values, in the order of its "?" placeholders; import
// runs it through InsertSQL for its success only.
QString ReceiptInsertSql();
QVariantList ReceiptInsertValues(const TReceiptMain& receipt);
// The same for a change of the row with key `key`.
QString ReceiptUpdateSql();
QVariantList ReceiptUpdateValues(const TReceiptMain& receipt, qint64 key);

// The stored columns of a receipt by name, with the boxes from 亿 up, as a template's "d" row holds a
// receipt read back.
QVariantMap ReceiptRow(const TReceiptMain& receipt);
// The fields a template's "d" row has beyond the stored columns: Total11 … Total15 and TotalBig11 …
// TotalBig15.
QStringList HighAmountBoxFields();
// Adds those fields to a row read from tb_ReceiptMain, from its Total.
void AddHighAmountBoxes(QVariantMap& row);
// A made-up but complete receipt of 1,234.50 dated now, with capitals in `capitalStyle`: what the
// template designer previews with before any receipt has been issued, so that the cashier sees real
// values — digits in their boxes, capitals at their length — where a receipt's will land.
TReceiptMain SampleReceipt(int capitalStyle, const QString& issuer);
