#pragma once

#include <QString>
#include <QStringList>

class QApplication;

// Message boxes shown as real modal QMessageBoxes over the active window.
void InstallQtMessageService();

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

// Starts the platform's calculator: calc.exe on Windows, on Linux the first desktop calculator found.
bool StartCalculator();

// With the environment variable set, copies each widget's objectName into its accessible description,
// so that accessibility tools can find controls by name.
void InstallAccessibleIds(QApplication& app, const char* envVar);

class QWidget;
// Gives every input that has a buddy label the label's caption as its accessible name. Screen readers
// find a buddy only in the same parent widget, which a ruled form with captions in cells of their own
// does not have; run again after captions change.
void NameInputsByTheirLabels(QWidget* window);
