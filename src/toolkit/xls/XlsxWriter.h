#pragma once

#include "toolkit/xls/TableWriter.h"

// .xlsx through libxlsxwriter in its constant-memory mode: each finished row goes to a scratch file,
// so memory does not grow with the row count.
class XlsxWriter : public TableWriter {
public:
    // An xlsx sheet has 1,048,576 rows; one of them is the repeated header.
    static constexpr int MaxDataRowsPerSheet = 1048575;
    static constexpr int MaxColumns = 16384;

    explicit XlsxWriter(const QString& path);
    ~XlsxWriter() override;

    void setSheetName(const QString& name) override;
    void setColumns(const QList<XlsColumn>& columns) override;
    void addRow(const QVariantList& cells) override;
    bool finish(QString* error) override;

private:
    class Impl;
    std::unique_ptr<Impl> d;
};
