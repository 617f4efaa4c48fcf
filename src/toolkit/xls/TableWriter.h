#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

struct XlsColumn {
    QString caption;
    double widthChars = 12;
    bool number = false;  // amount cell, format "0.00"
    bool integer = false; // whole numbers (a count): number cells in the General format
};

// Writes one table (a bold header row, then data rows) to a spreadsheet file. Rows past what one sheet
// holds continue on a further sheet with the header repeated, so nothing is ever cut off.
class TableWriter {
public:
    virtual ~TableWriter() = default;
    // .xlsx (case-insensitive) gives the xlsx writer, anything else the BIFF8 writer.
    static std::unique_ptr<TableWriter> create(const QString& path);
    virtual void setColumns(const QList<XlsColumn>& columns) = 0; // writes the bold header row
    // One data row; for number columns the cell may be a double or a text such as "12.50"
    // (a text that is not a number is written as text); others are written as text.
    virtual void addRow(const QVariantList& cells) = 0;
    // Writes to a temporary file beside `path`, then renames it over `path`; on any failure no
    // file is left under `path` (an existing one stays as it was) and *error gets a clear Chinese
    // message naming the file with native separators (folder read-only, disk full, file in use...).
    virtual bool finish(QString* error) = 0;

    // Sheets are called "Sheet1", "Sheet2" … unless a name is given here; then "name", "name (2)" ….
    // Call before setColumns(). Not pure, so that a stand-in writer in a test need not bother.
    virtual void setSheetName(const QString& name) { Q_UNUSED(name) }
};
