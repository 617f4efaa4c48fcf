/*
 * Maps a receipt's fields to the columns of tb_ReceiptMain, for storing, changing and loading
 * receipts and for handing them on as named values. Two tables of column name and field drive
 * this: the SQL text and its bound values are produced by walking the same table, so the
 * placeholders and values stay in step. The insert and update functions without a receipt argument
 * work on the shared CurrentReceipt, the others on what they are given. Amount boxes from 11 up
 * have no column in these tables and are computed from the total whenever a row is prepared.
 */
#include "receipt/ReceiptMain.h"

#include "receipt/AmountCapital.h"
#include "receipt/AmountInput.h"
#include "storage/AppState.h"
#include "storage/Clock.h"
#include "storage/Database.h"

#include <QStringList>

// Shared by the whole program: it must be filled before InsertReceipt() or UpdateReceipt() is
// called without arguments, as they read it at that moment.
TReceiptMain CurrentReceipt;

namespace {

// Pairs a column name with a pointer to the matching member, read as receipt.*c.field. The name
// goes into the SQL text as it stands, so it must be spelled like the column.
struct Column {
    const char* name;
    QString TReceiptMain::*field;
};

// The order of the insert's column list and of its values.
const Column kInsertColumns[] = {
    {"Selected", &TReceiptMain::Selected},   {"Status", &TReceiptMain::Status},
    {"ReceiptNO", &TReceiptMain::ReceiptNO}, {"ReceiptDate", &TReceiptMain::ReceiptDate},
    {"Payer", &TReceiptMain::Payer},         {"Paytype", &TReceiptMain::Paytype},
    {"Reason1", &TReceiptMain::Reason1},     {"Reason2", &TReceiptMain::Reason2},
    {"Remark", &TReceiptMain::Remark},       {"Creator", &TReceiptMain::Creator},
    {"Payee", &TReceiptMain::Payee},         {"Total", &TReceiptMain::Total},
    {"Total10", &TReceiptMain::Total10},     {"Total9", &TReceiptMain::Total9},
    {"Total8", &TReceiptMain::Total8},       {"Total7", &TReceiptMain::Total7},
    {"Total6", &TReceiptMain::Total6},       {"Total5", &TReceiptMain::Total5},
    {"Total4", &TReceiptMain::Total4},       {"Total3", &TReceiptMain::Total3},
    {"Total2", &TReceiptMain::Total2},       {"Total1", &TReceiptMain::Total1},
    {"TotalBig", &TReceiptMain::TotalBig},   {"TotalBig10", &TReceiptMain::TotalBig10},
    {"TotalBig9", &TReceiptMain::TotalBig9}, {"TotalBig8", &TReceiptMain::TotalBig8},
    {"TotalBig7", &TReceiptMain::TotalBig7}, {"TotalBig6", &TReceiptMain::TotalBig6},
    {"TotalBig5", &TReceiptMain::TotalBig5}, {"TotalBig4", &TReceiptMain::TotalBig4},
    {"TotalBig3", &TReceiptMain::TotalBig3}, {"TotalBig2", &TReceiptMain::TotalBig2},
    {"TotalBig1", &TReceiptMain::TotalBig1}, {"PrintTimes", &TReceiptMain::PrintTimes},
};

// What a change may touch: never the number, the issuer, the status, the tick or the print count.
const Column kUpdateColumns[] = {
    {"ReceiptDate", &TReceiptMain::ReceiptDate},
    {"Payer", &TReceiptMain::Payer},
    {"Paytype", &TReceiptMain::Paytype},
    {"Reason1", &TReceiptMain::Reason1},
    {"Reason2", &TReceiptMain::Reason2},
    {"Remark", &TReceiptMain::Remark},
    {"Payee", &TReceiptMain::Payee},
    {"Total", &TReceiptMain::Total},
    {"Total10", &TReceiptMain::Total10},
    {"Total9", &TReceiptMain::Total9},
    {"Total8", &TReceiptMain::Total8},
    {"Total7", &TReceiptMain::Total7},
    {"Total6", &TReceiptMain::Total6},
    {"Total5", &TReceiptMain::Total5},
    {"Total4", &TReceiptMain::Total4},
    {"Total3", &TReceiptMain::Total3},
    {"Total2", &TReceiptMain::Total2},
    {"Total1", &TReceiptMain::Total1},
    {"TotalBig", &TReceiptMain::TotalBig},
    {"TotalBig10", &TReceiptMain::TotalBig10},
    {"TotalBig9", &TReceiptMain::TotalBig9},
    {"TotalBig8", &TReceiptMain::TotalBig8},
    {"TotalBig7", &TReceiptMain::TotalBig7},
    {"TotalBig6", &TReceiptMain::TotalBig6},
    {"TotalBig5", &TReceiptMain::TotalBig5},
    {"TotalBig4", &TReceiptMain::TotalBig4},
    {"TotalBig3", &TReceiptMain::TotalBig3},
    {"TotalBig2", &TReceiptMain::TotalBig2},
    {"TotalBig1", &TReceiptMain::TotalBig1},
    {"LastEditor", &TReceiptMain::LastEditor},
    {"LastEditTime", &TReceiptMain::LastEditTime},
};

// Keys reach the statement only as integers formatted by us; anything else names no receipt.
bool parseKey(const QString& id, qint64* key) {
    // " 42 " gives 42, while an empty text, "4x" or a number too large for 64 bits gives false.
    bool ok = false;
    *key = id.trimmed().toLongLong(&ok);
    return ok;
}

} // namespace

// The text depends on the column table alone, so a caller storing many receipts can build it once
// and bind new values for each.
QString ReceiptInsertSql() {
    QStringList names;
    QStringList marks;
    for (const Column& c : kInsertColumns) {
        names << QLatin1String(c.name);
        marks << QStringLiteral("?");
    }
    return QStringLiteral("insert into tb_ReceiptMain (") + names.join(QStringLiteral(", ")) +
           QStringLiteral(" ) values (\n") + marks.join(QStringLiteral(",\n")) + QStringLiteral("\n)");
}

// To be bound to ReceiptInsertSql(), whose placeholders follow the same order. Everything but the
// two counts is bound as text.
QVariantList ReceiptInsertValues(const TReceiptMain& receipt) {
    QVariantList values;
    for (const Column& c : kInsertColumns) {
        // The counts are numbers in the table: a blank one is 0, never text.
        if (qstrcmp(c.name, "Selected") == 0 || qstrcmp(c.name, "PrintTimes") == 0)
            values << QVariant(qlonglong((receipt.*c.field).trimmed().toLongLong()));
        else
            values << QVariant(receipt.*c.field);
    }
    return values;
}

// Every value is text here, the counts included, unlike in ReceiptInsertValues. Id, LastEditor and
// LastEditTime are absent because the insert table does not have them.
QVariantMap ReceiptRow(const TReceiptMain& receipt) {
    QVariantMap row;
    for (const Column& c : kInsertColumns)
        row.insert(QLatin1String(c.name), receipt.*c.field);
    AddHighAmountBoxes(row);
    return row;
}

// Lists the names AddHighAmountBoxes inserts, the figures first and then the capitals; the two
// functions must keep to the same range and spelling.
QStringList HighAmountBoxFields() {
    QStringList names;
    for (int box = 11; box <= AmountBoxCount; ++box)
        names << QStringLiteral("Total%1").arg(box);
    for (int box = 11; box <= AmountBoxCount; ++box)
        names << QStringLiteral("TotalBig%1").arg(box);
    return names;
}

void AddHighAmountBoxes(QVariantMap& row) {
    // Derived from the stored amount rather than stored: rows written before these boxes existed print
    // the same as new ones.
    const QString total = row.value(QStringLiteral("Total")).toString().trimmed();
    // Starts at 11 because Total1 to Total10 and their capitals are stored columns. Values already
    // under these names are replaced.
    for (int box = 11; box <= AmountBoxCount; ++box) {
        row.insert(QStringLiteral("Total%1").arg(box), AmountNumberBox(total, box));
        row.insert(QStringLiteral("TotalBig%1").arg(box), AmountCapitalBox(total, box));
    }
}

// Builds a receipt for display without storing it, so it has no key.
TReceiptMain SampleReceipt(int capitalStyle, const QString& issuer) {
    TReceiptMain r;
    r.Selected = QStringLiteral("0");
    r.Status = StatusValid;
    r.ReceiptNO = QStringLiteral("SJ-示例-0001");
    r.ReceiptDate = FormatDateTime(Now());
    r.Payer = QStringLiteral("示例交款单位有限公司");
    r.Paytype = QStringLiteral("现金");
    r.Reason1 = QStringLiteral("物业管理费");
    r.Reason2 = QStringLiteral("2026年第四季度");
    r.Remark = QStringLiteral("示例收据，仅供预览");
    r.Creator = issuer;
    r.Payee = issuer;
    r.PrintTimes = QStringLiteral("0");
    // 123450 fen are 1234.50 yuan, which gives the preview both zero and non-zero boxes. A style
    // outside 0 to 3 falls back to 0.
    FillReceiptAmount(r, Fen{123450}, capitalStyle >= 0 && capitalStyle <= 3 ? capitalStyle : 0);
    return r;
}

qint64 InsertReceipt() {
    return InsertReceipt(CurrentReceipt);
}

qint64 InsertReceipt(const TReceiptMain& receipt) {
    // Returns the key of the new row, which the caller needs to change or load the receipt later;
    // `receipt` itself is const and does not receive it.
    return InsertSQLReturnId(ReceiptInsertSql(), ReceiptInsertValues(receipt));
}

bool UpdateReceipt() {
    return UpdateReceipt(CurrentReceipt, CurrentReceipt.Id);
}

QString ReceiptUpdateSql() {
    QString sql = QStringLiteral("update tb_ReceiptMain set");
    bool first = true;
    for (const Column& c : kUpdateColumns) {
        // The comma leads each assignment except the first, so the list needs no trimming before
        // the where clause.
        sql += (first ? QStringLiteral("\n") : QStringLiteral("\n,")) + QLatin1String(c.name) +
               QStringLiteral(" = ?");
        first = false;
    }
    return sql + QStringLiteral("\n where Id = ?");
}

QVariantList ReceiptUpdateValues(const TReceiptMain& receipt, qint64 key) {
    QVariantList values;
    for (const Column& c : kUpdateColumns)
        values << QVariant(receipt.*c.field);
    // The key goes last because the placeholder of "where Id = ?" follows all the assignments.
    return values << key;
}

bool UpdateReceipt(const TReceiptMain& receipt, const QString& id) {
    qint64 key = 0;
    // An id that is not a number returns false before any statement runs.
    if (!parseKey(id, &key))
        return false;
    return UpdateSQL(ReceiptUpdateSql(), ReceiptUpdateValues(receipt, key));
}

bool LoadReceipt(const QString& id, TQuery& row) {
    // Closed before the id is checked, so that a bad id does not leave the caller with the receipt
    // loaded earlier.
    row.close();
    qint64 key = 0;
    if (!parseKey(id, &key))
        return false;
    // True means a receipt was found; a failed query and an id without a row both give false.
    return GetQuery(row, QStringLiteral("select * from tb_ReceiptMain where Id = ?"), {key}) &&
           !row.isEmpty();
}
