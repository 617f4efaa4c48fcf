#pragma once

// Fakes of the services windows ask for a file name, the desktop or a printer. Header-only: the
// support library itself links no widgets, and only window tests include this.

#include "toolkit/widgets/WidgetServices.h"

#include <QList>
#include <QPageSize>
#include <QPrinter>
#include <QStringList>
#include <QTemporaryDir>

// Answers every file dialog with `answer` and remembers what it was offered.
class FakeFileDialogs : public FileDialogService {
public:
    QString answer;
    QString proposed; // the path a save dialog offered
    QStringList filters;

    FakeFileDialogs() { SetFileDialogService(this); }
    ~FakeFileDialogs() override { SetFileDialogService(nullptr); }
    QString saveFileName(QWidget*, const QString&, const QString& offered, const QStringList& f) override {
        proposed = offered;
        filters = f;
        return answer;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QStringList& f) override {
        filters = f;
        return answer;
    }
    QString existingFolder(QWidget*, const QString&, const QString& offered) override {
        proposed = offered;
        return answer;
    }
};

// Records what would have been opened or started instead of doing it.
class FakeDesktop : public DesktopService {
public:
    QStringList opened;

    FakeDesktop() { SetDesktopService(this); }
    ~FakeDesktop() override { SetDesktopService(nullptr); }
    bool openUrl(const QString& url) override {
        opened << url;
        return true;
    }
    bool openPath(const QString& path) override {
        opened << path;
        return true;
    }
    bool startProgram(const QString& program, const QStringList&) override {
        opened << program;
        return true;
    }
};

// Answers the print dialog from a script; an accepted dialog prints to a PDF file, optionally only a
// page range, so a test can look at what went to the "printer".
class FakePrintDialogs : public PrintDialogService {
public:
    QList<bool> answers;
    QStringList printerNames; // the printer each dialog was opened with
    QStringList outputs;      // the PDF of each accepted dialog
    int printed = 0;
    int fromPage = 0, toPage = 0; // a page range chosen in the dialog, when set
    bool defaultPaper = false;    // put the printer's default paper in, as the real dialog does

    FakePrintDialogs() { SetPrintDialogService(this); }
    ~FakePrintDialogs() override { SetPrintDialogService(nullptr); }
    bool exec(QWidget*, QPrinter& printer) override {
        printerNames << printer.printerName();
        if (answers.isEmpty() || !answers.takeFirst())
            return false;
        outputs << m_dir.filePath(QStringLiteral("print%1.pdf").arg(++printed));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(outputs.last());
        if (defaultPaper)
            printer.setPageSize(QPageSize(QPageSize::Letter));
        if (fromPage > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(fromPage, toPage);
        }
        return true;
    }

private:
    QTemporaryDir m_dir;
};
