#pragma once

#include <QString>

#include <functional>

// Where the program's files live, whatever the working folder is. The data (Data/) lives beside the
// executable when that folder can be written (a copied program folder, a build); an installed
// program keeps it in Kelvane/ in the user's data folder instead, laid out there on the first start.
namespace AppPaths {

// The folder that holds Data, or the folder a test or kelvane-initdb points it at.
QString baseDir();
void setBaseDir(const QString& dir);

// Points baseDir() at a folder while it lives, then puts back exactly what was set before.
class ScopedBaseDir {
public:
    explicit ScopedBaseDir(const QString& dir);
    ~ScopedBaseDir();
    ScopedBaseDir(const ScopedBaseDir&) = delete;
    ScopedBaseDir& operator=(const ScopedBaseDir&) = delete;

private:
    QString m_old;
};

QString dataDir();
QString configFile();
QString databaseFile();
QString templateDir();
QString gridDir();
// Where the program's own backups of the database go (Data/Backup).
QString backupDir();
// The import workbook template, beside Data so that a user finds it next to their receipts.
QString importTemplateFile();

// What the installation ships read-only (help/, Template/, the import workbook): beside the
// executable when help/ is there, else the installed share folder; the folder setBaseDir gave.
QString sharedDir();
QString helpPage();
QString shippedTemplateDir();

// The menu entry an installation put in place for the running program; empty when it does not run
// installed.
QString menuEntryFile();

// The rule baseDir() follows, open to tests: programDir when writable says so; otherwise userDir,
// where a Data folder is laid out with the templates of templateSource unless it has a database.
QString ChooseBaseDir(const QString& programDir, const QString& userDir,
                      const std::function<bool(const QString&)>& writable, const QString& templateSource);

// The program's own spelling of its settings file; only this exact name is moved beside the executable.
inline constexpr const char* ConfigName = "Data\\Config.ini";

// Applies the settings-file path rule: "Data\Config.ini" (case-sensitive) becomes the file in the
// data folder; any other name is used as given.
QString resolve(const QString& fileName);

} // namespace AppPaths
