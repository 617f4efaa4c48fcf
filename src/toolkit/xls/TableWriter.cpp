/*
 * Chooses the writer by the path's ending alone; a name without an ending also gets the XlsWriter.
 */
#include "toolkit/xls/TableWriter.h"

#include "toolkit/xls/XlsWriter.h"
#include "toolkit/xls/XlsxWriter.h"

std::unique_ptr<TableWriter> TableWriter::create(const QString& path) {
    if (path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        return std::make_unique<XlsxWriter>(path);
    return std::make_unique<XlsWriter>(path);
}
