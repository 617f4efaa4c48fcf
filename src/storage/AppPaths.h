#pragma once

#include <QString>

// Where the program's files live: everything beside the executable, whatever the working folder is.
namespace AppPaths {

// The executable's folder, or the folder a test or kelvane-initdb points it at.
QString baseDir();
void setBaseDir(const QString& dir);

QString dataDir();
QString configFile();
QString databaseFile();
QString templateDir();
QString gridDir();

// The program's own spelling of its settings file; only this exact name is moved beside the executable.
inline constexpr const char* ConfigName = "Data\\Config.ini";

// Applies the settings-file path rule: "Data\Config.ini" (case-sensitive) becomes the file beside
// the executable; any other name is used as given.
QString resolve(const QString& fileName);

} // namespace AppPaths
