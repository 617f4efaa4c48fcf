#pragma once

#include "receipt/Outcome.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// tb_Translate: row 1 holds the standard wording of every interface text, row 2 the wording wanted
// instead; the columns Logo and QRCode hold the two pictures printed on receipts, the same in every
// row. Each change writes its row in the audit trail with it: the wordings before and after, or which
// picture and its size (never its bytes). Shows nothing; the window shows the outcome. Column names
// reach statements only as the table itself spells them.
namespace InterfaceTexts {

struct Table {
    QStringList columns;  // the text columns (all after the key but the pictures), in the table's order
    QStringList standard; // row 1, one wording per column; empty when the table has no row
    QStringList wanted;   // row 2; empty when the table has no second row
};
Read<Table> read();

// Stores wanted wordings (column, wording), each on its own: a wording that cannot be stored leaves
// the others stored. Columns the table does not have as text columns are not stored.
struct Stored {
    // Failed with the engine's first message when the engine refused any; refused without words
    // when some could not be stored for want of row 2 or of the column; done otherwise.
    Outcome outcome;
    QStringList notStored; // the columns as they were asked for
};
Stored storeWanted(const QList<std::pair<QString, QString>>& texts);

// Stores one wanted wording as typed, the column named in any case; nothing to do when it is stored
// already. Refused "文字不能为空" for a blank wording, "没有这个文字字段，未保存：<field>" for a name that
// is no text column, and without words when row 2 is missing.
Outcome storeWanted(const QString& field, const QString& text);

// The pictures are named by their column, "Logo" or "QRCode"; any other name fails.
// The stored bytes of the first row; a null array when none is stored.
Read<QByteArray> picture(const QString& column);
// Stores the bytes in every row. Refused "请选择图片" for none, and without words when the table has
// no row.
Outcome storePicture(const QString& column, const QByteArray& bytes);
// Clears the picture in every row; nothing to do when none is stored.
Outcome removePicture(const QString& column);

} // namespace InterfaceTexts
