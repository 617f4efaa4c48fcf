#pragma once

#include "toolkit/report/ReportLayout.h"

class QPrinter;
class QWidget;

// Prepares a printer for the document: the template's printer when it is installed, the default
// printer otherwise; the template's copies and paper tray, duplex off unless the template asks for
// it, the document's page size with no margins (the layout already placed everything on the paper).
void SetUpReportPrinter(QPrinter& printer, const ReportDocument& doc);

// Prints the pages the printer's page range selects (all when none), with the print offset.
// False, with *error set, when the printer could not be started.
bool PrintReportDocument(QPrinter& printer, const ReportDocument& doc, QString* error);

// The pages, 0-based, that PrintReportDocument prints on this printer.
QList<int> ReportPagesToPrint(const QPrinter& printer, const ReportDocument& doc);

// The print dialog (through PrintDialogs()), then printing. True once the pages went to the
// printer, with the pages printed in *printedPages when given; false for a cancelled dialog or a
// failure, which is shown in an error box.
bool PrintReportPages(const ReportDocument& doc, QWidget* parent = nullptr,
                      QList<int>* printedPages = nullptr);
