#pragma once

#include <QString>
#include <QStringList>

class QApplication;
class QPrinter;
class QWidget;

// Message boxes shown as real modal QMessageBoxes over the active window.
void InstallQtMessageService();

// Waiting for a database another program holds keeps the windows painting; after a moment a small box
// says "数据库正忙，正在重试…" and offers 取消, which gives up (the usual message follows).
void InstallDatabaseBusyWait();

// Every text of the program is Chinese, whatever the system's locale: call before the application
// object exists, since Qt reads the system locale once and its file dialogs show dates in it.
void UseChineseLocale();
// Qt's own texts in Chinese: its translations, and the few its Chinese catalogue lacks (the file
// dialog's "Folder", "File"). Call once the application object exists.
void InstallChineseQtTexts(QApplication& app);

// What the program asks of the desktop: open an address, a folder or a file with its default
// application, start a program. The real service uses QDesktopServices and QProcess; tests install
// one that records the requests.
class DesktopService {
public:
    virtual ~DesktopService() = default;
    virtual bool openUrl(const QString& url);
    virtual bool openPath(const QString& path);
    virtual bool startProgram(const QString& program, const QStringList& args);
};
void SetDesktopService(DesktopService* service); // nullptr returns to the real one
DesktopService& Desktop();

// File dialogs. The real service shows QFileDialogs; tests install one that answers from a script.
// Each returns the chosen path, or empty when the user cancelled.
class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // `proposed` is the path offered (folder and name); `filters` as in QFileDialog ("Excel|*.xls"
    // style is not used: "Excel (*.xls)"); the chosen filter's first suffix is added to a bare name.
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& proposed,
                                 const QStringList& filters);
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& folder,
                                 const QStringList& filters);
    // A folder that exists, starting in `folder`.
    virtual QString existingFolder(QWidget* parent, const QString& title, const QString& folder);
};
void SetFileDialogService(FileDialogService* service); // nullptr returns to the real one
FileDialogService& FileDialogs();

// The print dialog. The real service shows a QPrintDialog; tests install one that answers from a
// script. Returns true when the user chose to print, with the choices (printer, copies, page range)
// left in `printer`; false when the dialog was cancelled.
class PrintDialogService {
public:
    virtual ~PrintDialogService() = default;
    virtual bool exec(QWidget* parent, QPrinter& printer);
};
void SetPrintDialogService(PrintDialogService* service); // nullptr returns to the real one
PrintDialogService& PrintDialogs();

// The folder a save dialog starts in: the one the user saved into last in this run, else the documents
// folder when it exists, else home (a folder that does not exist would open the working folder).
QString SaveFolder();
// Remembers the folder of a file the user chose to save.
void RememberSaveFolder(const QString& savedFile);

// Starts the platform's calculator: calc.exe on Windows, on Linux the first desktop calculator found.
bool StartCalculator();

// With the environment variable set, copies each widget's objectName into its accessible description,
// so that accessibility tools can find controls by name.
void InstallAccessibleIds(QApplication& app, const char* envVar);

// Gives every input that has a buddy label the label's caption as its accessible name. Screen readers
// find a buddy only in the same parent widget, which a ruled form with captions in cells of their own
// does not have; run again after captions change.
void NameInputsByTheirLabels(QWidget* window);
