#pragma once

// Templates for tests that print: header-only, so that only tests that link the report engine use it.

#include "storage/AppPaths.h"
#include "toolkit/report/ReportFile.h"
#include "toolkit/report/ReportModel.h"

#include <QDir>
#include <QTest>

// One receipt per page: its number and payer, so that a printout shows which receipts it holds.
inline Report PlainReceiptTemplate() {
    Report r;
    r.page.paper = ReportPaper::A5;
    ReportBand d;
    d.height = 30;
    d.rowsPerPage = 1;
    ReportItem t;
    t.text = QStringLiteral("[t.Title] [d.ReceiptNO] [d.Payer]");
    t.geometry = QRectF(0, 0, 120, 10);
    d.items << t;
    r.bands << d;
    return r;
}

// Into the test program's template folder.
inline void WriteTemplate(const QString& name, const Report& report = PlainReceiptTemplate()) {
    QString error;
    QVERIFY2(SaveReport(report, QDir(AppPaths::templateDir()).filePath(name), &error), qPrintable(error));
}
