/*
 * Streams a table into an .xlsx workbook through libxlsxwriter, writing under a temporary name
 * that finish() commits to the target path. ready() creates the book when it is first needed, and
 * startSheet() opens each sheet with its header, again whenever the current one is full. The first
 * failure stays in m_error as an errno value: rows after it are dropped and finish() reports it.
 * The sheet name has to be set before the columns, and the columns before the first row, because a
 * sheet takes both when it starts.
 */
#include "toolkit/xls/XlsxWriter.h"

#include "toolkit/xls/XlsCommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

class XlsxWriter::Impl {
public:
    explicit Impl(const QString& path)
        : m_path(path), m_folder(QFileInfo(path).absolutePath()), m_target(path) {}

    // Abandoned without finish() (an export cancelled part-way): drop the book without writing it, which
    // for a large export would take as long as finishing. lxw_workbook_free() leaves the sheets' row
    // scratch files open, holding their disk space until the program ends, so they are closed first.
    ~Impl() {
        if (!m_book)
            return;
        for (lxw_worksheet* sheet : m_sheets) {
            if (sheet->optimize_tmpfile) {
                std::fclose(sheet->optimize_tmpfile);
                sheet->optimize_tmpfile = nullptr;
            }
        }
        lxw_workbook_free(m_book);
    }

    bool ready() {
        // Both outcomes are remembered: after a failure, or while a book exists, a repeated call
        // answers without opening the target again.
        if (m_error || m_book)
            return !m_error;
        if (!m_target.open()) {
            m_error = m_target.error();
            return false;
        }
        m_target.closeFd(); // libxlsxwriter opens the file by name itself when it closes the book
        // Kept in a member so that the pointer handed to the library stays valid after this call
        // returns.
        m_tmpdir = QFile::encodeName(m_folder);
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        // Its row scratch files go beside the target rather than to a /tmp that may live in memory.
        options.tmpdir = m_tmpdir.data();
        // Cleared so that a number left by some earlier call is not taken for the cause. If it is
        // still 0 after a failure, ENOMEM is assumed.
        errno = 0;
        m_book = workbook_new_opt(m_target.tempName().constData(), &options);
        if (!m_book) {
            m_error = errno ? errno : ENOMEM;
            return false;
        }
        // Both formats belong to the book and are freed with it.
        m_bold = workbook_add_format(m_book);
        format_set_bold(m_bold);
        format_set_align(m_bold, LXW_ALIGN_CENTER);
        m_amount = workbook_add_format(m_book);
        format_set_num_format(m_amount, "0.00");
        return true;
    }

    void setColumns(const QList<XlsColumn>& columns) {
        // Surplus columns are cut so that no cell index leaves the sheet, and the flag makes
        // finish() fail rather than deliver a narrower table: of 16385 columns 16384 are kept and
        // m_tooWide is set.
        m_tooWide = columns.size() > MaxColumns;
        m_columns = columns.mid(0, MaxColumns);
        if (ready() && !m_sheet)
            startSheet();
    }

    void addRow(const QVariantList& cells) {
        // Closing the book frees its sheets, so m_sheet must not be used once finish() has run.
        if (m_finished)
            return;
        if (!m_sheet) {
            // Without columns the first row's cell count sets the width, and longer rows after it
            // are cut to that.
            if (m_columns.isEmpty())
                m_columns = QList<XlsColumn>(std::min<qsizetype>(cells.size(), MaxColumns));
            if (!ready())
                return;
            startSheet();
        }
        if (m_error)
            return;
        // Rows count from 0 and row 0 is the header, so data fills rows 1 to 1048575. When m_row
        // reaches 1048576, the row becomes row 1 of a new sheet.
        if (m_row > lxw_row_t(MaxDataRowsPerSheet))
            startSheet();
        // A short row leaves its last cells empty, and cells beyond the columns are dropped.
        const qsizetype n = std::min(cells.size(), m_columns.size());
        for (qsizetype c = 0; c < n && !m_error; ++c) {
            const XlsColumn& column = m_columns.at(c);
            const xls::CellValue v = xls::classifyCell(cells.at(c), column.number || column.integer);
            // Outside integer columns a number gets the two-decimal format, so 12.5 shows as 12.50
            // while the stored value is unchanged. Kinds other than Number and Text write nothing.
            if (v.kind == xls::CellValue::Number)
                check(worksheet_write_number(m_sheet, m_row, lxw_col_t(c), v.number,
                                             column.integer ? nullptr : m_amount));
            else if (v.kind == xls::CellValue::Text)
                check(worksheet_write_string(m_sheet, m_row, lxw_col_t(c), v.text.toUtf8().constData(),
                                             nullptr));
        }
        // Constant-memory mode needs rows in ascending order, so the index only moves forward
        // within a sheet; a row without cells still takes up a line.
        ++m_row;
    }

    bool finish(QString* error) {
        if (m_finished) {
            if (error)
                *error = xls::saveErrorMessage(m_path, EINVAL);
            return false;
        }
        m_finished = true;
        // Returning here leaves m_book set, so the destructor drops the book unwritten.
        if (m_tooWide) {
            if (error)
                *error = xls::tooManyColumnsMessage(m_path, MaxColumns, true);
            return false;
        }
        // An export without rows still gets one sheet, carrying the captions if there are any.
        if (!m_sheet && ready())
            startSheet();
        if (m_error) {
            if (error)
                *error = xls::saveErrorMessage(m_path, m_error);
            return false;
        }
        errno = 0;
        // workbook_close() frees the book even when it fails, so m_book is cleared to keep the
        // destructor from freeing it again. errno is copied at once, before another call can
        // change it.
        const lxw_error result = workbook_close(m_book);
        const int closeErrno = errno;
        m_book = nullptr;
        if (result != LXW_NO_ERROR) {
            // Without an errno value the library's own error text gives the reason.
            if (error) {
                *error = closeErrno ? xls::saveErrorMessage(m_path, closeErrno)
                                    : QStringLiteral("无法保存文件“%1”：%2。")
                                          .arg(QDir::toNativeSeparators(m_path),
                                               QString::fromUtf8(lxw_strerror(result)));
            }
            return false;
        }
        if (!m_target.commit()) {
            if (error)
                *error = xls::saveErrorMessage(m_path, m_target.error());
            return false;
        }
        return true;
    }

    QString m_baseName;

private:
    // Keeps the first failure only, with EIO standing in when errno is 0.
    void check(lxw_error result) {
        if (result != LXW_NO_ERROR && !m_error)
            m_error = errno ? errno : EIO;
    }

    void startSheet() {
        const QByteArray name = xls::sheetName(m_baseName, ++m_sheetCount).toUtf8();
        errno = 0;
        m_sheet = workbook_add_worksheet(m_book, name.constData());
        if (m_sheet)
            m_sheets.append(m_sheet);
        if (!m_sheet) {
            // In constant-memory mode a sheet needs its scratch file at once.
            m_error = errno ? errno : EIO;
            return;
        }
        m_row = 0;
        for (qsizetype c = 0; c < m_columns.size(); ++c) {
            const XlsColumn& col = m_columns.at(c);
            // Widths are held within 0 to 255 characters.
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), std::clamp(col.widthChars, 0.0, 255.0),
                                 nullptr);
            if (!col.caption.isEmpty())
                check(worksheet_write_string(m_sheet, 0, lxw_col_t(c),
                                             col.caption.left(xls::MaxCellChars).toUtf8().constData(),
                                             m_bold));
        }
        m_row = 1;
    }

    QString m_path;
    QString m_folder;
    xls::ReplacementFile m_target;
    QByteArray m_tmpdir;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    // Owned by the book; listed here so that the destructor can close their scratch files.
    QList<lxw_worksheet*> m_sheets;
    lxw_format* m_bold = nullptr;
    lxw_format* m_amount = nullptr;
    QList<XlsColumn> m_columns;
    // Zero-based index of the next row to write in the current sheet.
    lxw_row_t m_row = 0;
    int m_sheetCount = 0;
    bool m_finished = false;
    bool m_tooWide = false;
    int m_error = 0;
};

XlsxWriter::XlsxWriter(const QString& path) : d(std::make_unique<Impl>(path)) {}
XlsxWriter::~XlsxWriter() = default;

// Applies to sheets started afterwards; setColumns() already starts the first one.
void XlsxWriter::setSheetName(const QString& name) {
    d->m_baseName = name;
}

void XlsxWriter::setColumns(const QList<XlsColumn>& columns) {
    d->setColumns(columns);
}

void XlsxWriter::addRow(const QVariantList& cells) {
    d->addRow(cells);
}

bool XlsxWriter::finish(QString* error) {
    return d->finish(error);
}
