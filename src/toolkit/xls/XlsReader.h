#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Reads the first worksheet of an Excel workbook into rows of text, each cell as Excel shows it in a
// General cell ("12", "12.5", "1234.57"), dates by their number format as "yyyy-MM-dd" or
// "yyyy-MM-dd HH:mm:ss", booleans as TRUE / FALSE, formulas by their last computed result.
// Rows all have the width of the widest row; trailing empty rows are left out.
// On failure *error gets a Chinese message naming the file (not a workbook, password-protected,
// damaged or incomplete, older than Excel 97) and *rows is left empty.

// How a number cell that is not a date becomes text. General: as Excel shows it in a General cell,
// which keeps about eleven characters ("1.23457E+16"). Exact: the shortest decimal that reads back as
// the cell's stored value, never with an exponent and an integer-valued cell as its integer digits: for
// values that are used rather than looked at, such as an amount or a receipt number.
enum class NumberText { General, Exact };

// Excel 97-2003 (BIFF8) or .xlsx, told apart by the file's content rather than its name.
bool ReadWorkbook(const QString& path, QList<QStringList>* rows, QString* error,
                  NumberText numbers = NumberText::General);

// The same for one format only.
bool ReadXls(const QString& path, QList<QStringList>* rows, QString* error,
             NumberText numbers = NumberText::General);
bool ReadXlsx(const QString& path, QList<QStringList>* rows, QString* error,
              NumberText numbers = NumberText::General);

// An Excel 97-2003 workbook already in memory; `name` names it in messages.
class QByteArray;
bool ReadXlsData(const QByteArray& data, const QString& name, QList<QStringList>* rows, QString* error,
                 NumberText numbers = NumberText::General);
// The same for an .xlsx workbook in memory.
bool ReadXlsxData(const QByteArray& data, const QString& name, QList<QStringList>* rows, QString* error,
                  NumberText numbers = NumberText::General);
