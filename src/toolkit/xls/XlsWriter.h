#pragma once

#include "toolkit/xls/TableWriter.h"

// Excel 97-2003 workbook (BIFF8 records in an OLE2 container). Cells go to scratch files beside the
// target as rows arrive, so memory holds at most what one sheet needs, whatever the row count.
class XlsWriter : public TableWriter {
public:
    // A BIFF8 sheet has 65,536 rows; one of them is the repeated header.
    static constexpr int MaxDataRowsPerSheet = 65535;
    static constexpr int MaxColumns = 256;

    explicit XlsWriter(const QString& path);
    ~XlsWriter() override;

    void setSheetName(const QString& name) override;
    void setColumns(const QList<XlsColumn>& columns) override;
    void addRow(const QVariantList& cells) override;
    bool finish(QString* error) override;

private:
    class Impl;
    std::unique_ptr<Impl> d;
};
