#pragma once

// Shared by the writers and the reader; not part of the public interface.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstdio>

namespace xls {

// Excel refuses longer cell texts.
constexpr int MaxCellChars = 32767;

struct CellValue {
    enum Kind { Empty, Text, Number } kind = Empty;
    QString text;
    double number = 0;
};

CellValue classifyCell(const QVariant& value, bool numberColumn);

// `base` empty: "Sheet1", "Sheet2" …; otherwise the base, then "base (2)" …, cleaned of the characters
// Excel forbids in sheet names and kept within its 31 characters.
QString sheetName(const QString& base, int number);

// "无法保存文件“…”：<reason>" with the reason taken from errno.
QString saveErrorMessage(const QString& path, int err);
QString errnoReason(int err);
// The table is wider than the format allows; cutting columns off silently would lose data.
QString tooManyColumnsMessage(const QString& path, int maxColumns, bool xlsx);

// A fresh file beside `path` that later replaces it. The file is removed again unless commit()
// succeeds, so a failed save never leaves anything under or beside `path`.
class ReplacementFile {
public:
    explicit ReplacementFile(const QString& path);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool open(); // creates the file; on failure error() holds errno
    const QByteArray& tempName() const { return m_tempName; }
    int fd() const { return m_fd; }
    void closeFd();
    // fsyncs, closes and renames over the target.
    bool commit();
    int error() const { return m_error; }

private:
    QString m_path;
    QByteArray m_tempName;
    int m_fd = -1;
    int m_error = 0;
    bool m_committed = false;
};

// An unnamed scratch file in `folder` (unlinked right after creation, so a crash leaves nothing behind).
std::FILE* openScratchFile(const QString& folder, int* err);

// Reading: a number as Excel shows it in a General cell.
QString generalNumberText(double value);
// Reading: every digit of the stored value, without exponent (the shortest text that reads back as it).
QString exactNumberText(double value);

// What a number format makes of a number: nothing special, a date (maybe with a time of day), or a time
// of day alone.
enum class DateKind { None, Date, Time };
DateKind builtInFormatKind(int formatId);
DateKind formatStringKind(const QString& format);
bool formatHasTime(const QString& format);
// A format made of quoted texts only, as LibreOffice gives its booleans ("TRUE";"TRUE";"FALSE"): the
// texts of its sections (positive, negative, zero). Empty for a format that shows the number.
QStringList literalFormatSections(const QString& format);
// The section's text that a cell of that value shows.
QString literalFormatText(const QStringList& sections, double value);
// A serial day number in the workbook's date system as "yyyy-MM-dd" (formats without a time of day),
// "yyyy-MM-dd HH:mm:ss", or "HH:mm:ss" for a time of day alone; empty when not a valid date.
QString serialDateText(double serial, bool date1904, DateKind kind, bool withTime);

// "A1", "XFD1048576": a cell's name as Excel writes it, from a zero-based row and column.
QString cellName(qint64 row, qint64 col);

// Thrown by RowCollector when the room a cell needs is out of all proportion to the cells read: one far
// cell on every row would cost a QString per column before it.
struct TooSparse {
    int row;
    int col;
};
// Thrown by a reader for a cell reference beyond Excel's sheet (column XFD, row 1,048,576); the text is
// the reference as written.
struct CellOutOfRange {
    QString reference;
};

// Cells as they come, in any order, into rows of equal width.
class RowCollector {
public:
    explicit RowCollector(int maxColumns) : m_maxColumns(maxColumns) {}
    // What the file says it holds, so that rows are allocated once; a wrong hint costs only time.
    void sizeHint(quint32 rows, quint32 columns);
    void set(int row, int col, QString text);
    // Leaves out trailing empty rows and pads every row to the widest one, unless the sheet is so sparse
    // that padding would cost more than its cells.
    QList<QStringList> take();

private:
    void grow(int row, int col);

    QList<QStringList> m_rows;
    qsizetype m_width = 0;
    qsizetype m_widthHint = 0;
    quint64 m_cells = 0;
    quint64 m_slots = 0; // cells the rows have room for, padding included
    int m_maxColumns;
};

// Inline: it runs once for every cell of a sheet.
inline void RowCollector::set(int row, int col, QString text) {
    if (text.isEmpty() || row < 0 || col < 0 || col >= m_maxColumns)
        return;
    if (row >= m_rows.size())
        m_rows.resize(row + 1);
    QStringList& r = m_rows[row];
    if (col >= r.size()) {
        m_slots += quint64(col + 1 - r.size());
        if (col > r.size())
            grow(row, col);
        // A row's room is made once for the sheet's width, not once per cell.
        if (r.capacity() <= col)
            r.reserve(std::max({std::min<qsizetype>(m_width, 64), m_widthHint, qsizetype(col + 1)}));
        if (col > r.size())
            r.resize(col);
        r.emplaceBack(std::move(text)); // cells mostly come left to right
    } else {
        r[col] = std::move(text);
    }
    ++m_cells;
    m_width = std::max(m_width, qsizetype(col + 1));
}

enum class ReadError { CannotOpen, NotWorkbook, Encrypted, Damaged, TooOld, NoSheet };
QString readErrorMessage(const QString& path, ReadError kind);
QString tooSparseMessage(const QString& path, const TooSparse& where);
QString outOfRangeMessage(const QString& path, const CellOutOfRange& where);
// False with the message when the file is missing, a folder or unreadable.
bool checkReadable(const QString& path, QString* error);

} // namespace xls
